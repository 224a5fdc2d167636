/*
 * Supplies time and waiting from either the system's clocks or a pair of hand-moved ones, and
 * holds the clock the process uses. Deadlines are on the monotonic scale, so changing the wall
 * time does not move them. A manual wait registers a listener that wakes it after each move. The
 * installed clock sits in a locked slot, mirrored by an atomic pointer for quick reads.
 */
#include "platform/base/Clock.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <vector>

namespace zuvo::platform {

std::int64_t Clock::nowMillis() const { return static_cast<std::int64_t>(now() * 1000.0); }

void Clock::sleepFor(double seconds) {
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock lock(m);
  // A negative duration counts as zero. Nothing else can reach this local condition variable, and
  // the predicate stays false, so only the deadline ends the sleep.
  const double deadline = monotonic() + (seconds > 0 ? seconds : 0);
  waitUntil(lock, cv, deadline, [] { return false; });
}

// --- SystemClock ---

double SystemClock::now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::monotonic() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool SystemClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                            const std::function<bool()>& pred) {
  using namespace std::chrono;
  // monotonic() counts from the steady clock's own epoch, so a deadline converts straight back to
  // a time point.
  const auto until = steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(deadline)));
  return cv.wait_until(lock, until, pred);
}

int SystemClock::pollTimeoutMillis(double deadline) const {
  const double left = deadline - monotonic();
  if (left <= 0) return 0;
  // Rounding up keeps a poller from waking early and spinning on zero: 0.0004 seconds left gives 1
  // ms. The cap keeps the result within int.
  const double ms = std::ceil(left * 1000.0);
  return ms > 2'000'000'000.0 ? 2'000'000'000 : static_cast<int>(ms);
}

// --- ManualClock ---

ManualClock::ManualClock(double wallStart) : wallOffset_(wallStart - 1000.0) {}

// A start of 5000 stores an offset of 4000; after advance(10) the monotonic time is 1010 and this
// returns 5010.
double ManualClock::now() const {
  std::lock_guard l(mutex_);
  return mono_ + wallOffset_;
}

double ManualClock::monotonic() const {
  std::lock_guard l(mutex_);
  return mono_;
}

bool ManualClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                            const std::function<bool()>& pred) {
  // The listener takes the waiter's mutex before notifying, so an advance between the waiter's
  // check and its wait cannot be lost.
  std::mutex* waiterMutex = lock.mutex();
  const ListenerId id = addAdvanceListener([waiterMutex, &cv] {
    { std::lock_guard l(*waiterMutex); }
    cv.notify_all();
  });
  bool result;
  for (;;) {
    if (pred()) {
      result = true;
      break;
    }
    if (monotonic() >= deadline) {
      // The predicate is asked again because it may depend on the time, which can move between the
      // two checks.
      result = pred();
      break;
    }
    cv.wait(lock);
  }
  // Removal waits for a running listener, which may itself be waiting for this mutex, so keeping
  // it locked here could deadlock.
  lock.unlock();
  removeAdvanceListener(id);
  lock.lock();
  return result;
}

int ManualClock::pollTimeoutMillis(double deadline) const { return monotonic() >= deadline ? 0 : -1; }

Clock::ListenerId ManualClock::addAdvanceListener(std::function<void()> listener) {
  std::lock_guard l(listenerMutex_);
  const ListenerId id = nextId_++;
  auto entry = std::make_shared<Listener>();
  entry->fn = std::move(listener);
  listeners_.emplace(id, std::move(entry));
  return id;
}

void ManualClock::removeAdvanceListener(ListenerId id) {
  std::shared_ptr<Listener> entry;
  {
    std::lock_guard l(listenerMutex_);
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    entry = std::move(it->second);
    listeners_.erase(it);
  }
  // Waits for a call in progress on another thread (a listener may also remove itself).
  std::lock_guard call(entry->callMutex);
  // A notifier may have copied this entry before it left the map; the flag makes it skip the call.
  entry->removed = true;
}

void ManualClock::advance(double seconds) {
  if (seconds < 0) seconds = 0;
  {
    std::lock_guard l(mutex_);
    mono_ += seconds;
  }
  // Listeners run after mutex_ is released, so they can read this clock without deadlock.
  notifyListeners();
}

void ManualClock::setWallTime(double secondsSince1970) {
  {
    std::lock_guard l(mutex_);
    wallOffset_ = secondsSince1970 - mono_;
  }
  notifyListeners();
}

void ManualClock::notifyListeners() {
  // Calling from a copy leaves the map unlocked, so a listener may add or remove listeners, and
  // shared ownership keeps a removed entry alive until the loop ends.
  std::vector<std::shared_ptr<Listener>> copy;
  {
    std::lock_guard l(listenerMutex_);
    copy.reserve(listeners_.size());
    for (auto& [id, entry] : listeners_) copy.push_back(entry);
  }
  for (auto& entry : copy) {
    std::lock_guard call(entry->callMutex);
    if (!entry->removed) entry->fn();
  }
}

// --- process-wide clock ---

namespace {
std::mutex gClockMutex;
// The static is built on first use, so a clock is available even during static initialization.
// Callers hold gClockMutex.
std::shared_ptr<Clock>& clockSlot() {
  static std::shared_ptr<Clock> slot = std::make_shared<SystemClock>();
  return slot;
}
// Raw pointer for the hot path; the shared_ptr in the slot keeps it alive.
std::atomic<Clock*> gClockRaw{nullptr};
}  // namespace

// The first call finds no pointer and takes the locked path, which fills it. Hold
// currentClockPtr() instead where the clock may be replaced during use.
Clock& currentClock() {
  Clock* c = gClockRaw.load(std::memory_order_acquire);
  if (c) return *c;
  return *currentClockPtr();
}

std::shared_ptr<Clock> currentClockPtr() {
  std::lock_guard l(gClockMutex);
  gClockRaw.store(clockSlot().get(), std::memory_order_release);
  return clockSlot();
}

void setCurrentClock(std::shared_ptr<Clock> c) {
  if (!c) c = std::make_shared<SystemClock>();
  std::lock_guard l(gClockMutex);
  clockSlot() = std::move(c);
  gClockRaw.store(clockSlot().get(), std::memory_order_release);
}

// previous_ is read before the body installs the new clock, so nested scopes must end in reverse
// order.
ScopedManualClock::ScopedManualClock(double wallStart)
    : clock_(std::make_shared<ManualClock>(wallStart)), previous_(currentClockPtr()) {
  setCurrentClock(clock_);
}

ScopedManualClock::~ScopedManualClock() { setCurrentClock(previous_); }

}  // namespace zuvo::platform
