#include "platform/runloop/RunLoopImpl.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <string>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runloop/EventFdWaker.h"
#include "platform/runloop/RunLoopFdSource.h"
#include "platform/runloop/RunLoopTimer.h"
#include "platform/runloop/ThreadLoops.h"

namespace zuvo::platform {
namespace {

constexpr const char* kTag = "RunLoop";
constexpr unsigned kAllFdEvents = kFdReadable | kFdWritable | kFdError | kFdHangup;
// A repeating timer fires at most this often, so a zero interval cannot make a turn never end.
constexpr double kMinRepeatInterval = 0.001;
constexpr int kMaxEventsPerWait = 64;

int modeIndex(RunLoopMode mode) { return static_cast<int>(mode); }

// Whether an item registered in `itemMode` is served by a run in `runMode`. A Common item is
// served by every run, and a Common run serves every item.
bool served(RunLoopMode itemMode, RunLoopMode runMode) {
  return runMode == RunLoopMode::Common || itemMode == RunLoopMode::Common || itemMode == runMode;
}

std::uint32_t toEpoll(unsigned events) {
  std::uint32_t e = 0;
  if (events & kFdReadable) e |= EPOLLIN;
  if (events & kFdWritable) e |= EPOLLOUT;
  return e;  // errors and hang-ups are always reported by epoll
}

unsigned fromEpoll(std::uint32_t e) {
  unsigned events = kFdNone;
  if (e & (EPOLLIN | EPOLLPRI)) events |= kFdReadable;
  if (e & EPOLLOUT) events |= kFdWritable;
  if (e & EPOLLERR) events |= kFdError;
  if (e & (EPOLLHUP | EPOLLRDHUP)) events |= kFdHangup;
  return events;
}

// Callbacks never unwind through the loop: an exception is logged and the loop goes on.
template <typename F>
void invokeSafely(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    logError(kTag, std::string(what) + " threw: " + e.what());
  } catch (...) {
    logError(kTag, std::string(what) + " threw an unknown exception");
  }
}

// The next firing of a repeating timer after `now`, keeping its phase; missed periods are skipped.
double nextPeriod(double fire, double interval, double now) {
  double next = fire + interval;
  if (next <= now) {
    next = fire + (std::floor((now - fire) / interval) + 1) * interval;
    while (next <= now) next += interval;
  }
  return next;
}

}  // namespace

// Pushes a run on the loop's stack for its lifetime and, for a waiting run, listens to the clock
// so that a manual clock's advance() wakes the loop out of epoll.
class RunLoopImpl::RunScope {
public:
  RunScope(RunLoopImpl& loop, RunRecord& record, Clock* clock) : loop_(loop), record_(record), clock_(clock) {
    if (clock_) {
      auto waker = loop_.waker_;
      listener_ = clock_->addAdvanceListener([waker] { waker->wake(); });
    }
    std::lock_guard l(loop_.mutex_);
    loop_.runs_.push_back(&record_);
  }
  ~RunScope() {
    {
      std::lock_guard l(loop_.mutex_);
      auto it = std::find(loop_.runs_.begin(), loop_.runs_.end(), &record_);
      if (it != loop_.runs_.end()) loop_.runs_.erase(it);
    }
    if (clock_) clock_->removeAdvanceListener(listener_);
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

private:
  RunLoopImpl& loop_;
  RunRecord& record_;
  Clock* clock_;
  Clock::ListenerId listener_ = 0;
};

RunLoopImpl::RunLoopImpl(pid_t ownerTid) : ownerTid_(ownerTid), waker_(std::make_shared<EventFdWaker>()) {
  for (int& epfd : epollFds_) {
    epfd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epfd < 0) {
      logError(kTag, std::string("epoll_create1 failed: ") + std::strerror(errno));
      continue;
    }
    if (waker_->fd() >= 0) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.u64 = 0;
      ::epoll_ctl(epfd, EPOLL_CTL_ADD, waker_->fd(), &ev);
    }
  }
}

RunLoopImpl::~RunLoopImpl() {
  shutdown();
  for (int epfd : epollFds_) {
    if (epfd >= 0) ::close(epfd);
  }
}

std::shared_ptr<RunLoopImpl> RunLoopImpl::self() { return std::static_pointer_cast<RunLoopImpl>(shared_from_this()); }

void RunLoopImpl::shutdown() {
  // Everything taken out is destroyed after the lock is released: callbacks' captures may call
  // back into the loop from their destructors.
  std::deque<Perform> performs;
  std::map<TimerKey, std::shared_ptr<RunLoopTimer>> timers;
  std::vector<std::shared_ptr<std::function<void(Timer&)>>> timerFns;
  std::unordered_map<int, std::shared_ptr<FdEntry>> entries;
  std::vector<std::shared_ptr<std::function<void(unsigned)>>> sourceFns;
  {
    std::lock_guard l(mutex_);
    dead_ = true;
    performs.swap(performs_);
    timers.swap(timers_);
    for (auto& [key, timer] : timers) {
      timer->valid_ = false;
      timer->scheduled_ = false;
      timerFns.push_back(std::move(timer->fn_));
    }
    entries.swap(entriesByFd_);
    entriesById_.clear();
    for (auto& [fd, entry] : entries) {
      for (auto& source : entry->sources) {
        source->attached_ = false;
        sourceFns.push_back(std::move(source->fn_));
      }
      entry->sources.clear();
      updateRegistrationLocked(*entry, false);
    }
  }
}

// --- running ---

RunLoop::RunResult RunLoopImpl::runFor(double seconds, RunLoopMode mode) {
  if (!isCurrent()) {
    logError(kTag, "runFor called on a loop of another thread; ignored");
    return RunResult::TimedOut;
  }
  const std::shared_ptr<Clock> clock = currentClockPtr();
  if (!(seconds > 0)) seconds = 0;  // also NaN
  const double deadline = clock->monotonic() + seconds;
  RunRecord record(mode);
  RunScope scope(*this, record, clock.get());
  for (;;) {
    turn(record, *clock, deadline);
    if (record.stopped) return RunResult::Stopped;
    if (clock->monotonic() >= deadline) return RunResult::TimedOut;
  }
}

int RunLoopImpl::runUntilIdle(RunLoopMode mode, int maxTurns) {
  if (!isCurrent()) {
    logError(kTag, "runUntilIdle called on a loop of another thread; ignored");
    return 0;
  }
  const std::shared_ptr<Clock> clock = currentClockPtr();
  RunRecord record(mode);
  RunScope scope(*this, record, nullptr);
  int total = 0;
  for (int i = 0; i < maxTurns; ++i) {
    const int n = turn(record, *clock, std::nullopt);
    total += n;
    if (n == 0 || record.stopped) break;
  }
  return total;
}

void RunLoopImpl::stop() {
  {
    std::lock_guard l(mutex_);
    if (runs_.empty()) return;
    runs_.back()->stopped = true;
  }
  waker_->wake();
}

bool RunLoopImpl::isRunning() const {
  std::lock_guard l(mutex_);
  return !runs_.empty();
}

bool RunLoopImpl::isCurrent() const { return currentThreadId() == ownerTid_; }

// One turn: the work performed before it began, the timers due, then the fds (waiting for them,
// the next timer or `waitDeadline` when one is given and nothing else is pending).
int RunLoopImpl::turn(RunRecord& run, Clock& clock, std::optional<double> waitDeadline) {
  int n = runPerforms(run);
  if (run.stopped) return n;
  n += runTimers(run, clock);
  if (run.stopped) return n;
  int timeout = 0;
  if (waitDeadline) {
    double until = *waitDeadline;
    bool pending;
    {
      std::lock_guard l(mutex_);
      pending = !performs_.empty();
      if (auto t = nextServedTimerLocked(run.mode)) until = std::min(until, *t);
    }
    timeout = pending ? 0 : clock.pollTimeoutMillis(until);
  }
  return n + pollFds(run, timeout);
}

int RunLoopImpl::runPerforms(RunRecord& run) {
  // Work queued during this turn waits for the next; popping one item at a time keeps the order
  // first in first out even when an item runs the loop nested.
  std::uint64_t limit;
  {
    std::lock_guard l(mutex_);
    limit = nextPerformSeq_;
  }
  int n = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard l(mutex_);
      if (performs_.empty() || performs_.front().seq >= limit) break;
      fn = std::move(performs_.front().fn);
      performs_.pop_front();
    }
    invokeSafely("performed work", fn);
    fn = nullptr;
    ++n;
    if (run.stopped) break;
  }
  return n;
}

int RunLoopImpl::runTimers(RunRecord& run, Clock& clock) {
  const double now = clock.monotonic();
  std::vector<std::shared_ptr<RunLoopTimer>> due;
  {
    std::lock_guard l(mutex_);
    for (auto& [key, timer] : timers_) {
      if (key.first > now) break;
      if (!timer->firing_ && served(timer->mode_, run.mode)) due.push_back(timer);
    }
  }
  int n = 0;
  for (auto& timer : due) {
    std::shared_ptr<std::function<void(Timer&)>> fn;
    {
      std::lock_guard l(mutex_);
      // An earlier callback of this turn may have invalidated it.
      if (!timer->scheduled_ || timer->firing_ || !timer->valid_ || !timer->fn_) continue;
      const double fire = timer->fireTime_;
      timers_.erase({fire, timer->seq_});
      fn = timer->fn_;
      timer->firing_ = true;
      if (timer->repeats_) {
        const double next = nextPeriod(fire, timer->interval_, now);
        timer->fireTime_ = next;
        timers_.emplace(TimerKey{next, timer->seq_}, timer);
      } else {
        timer->scheduled_ = false;
      }
    }
    invokeSafely("timer", [&] { (*fn)(*timer); });
    std::shared_ptr<std::function<void(Timer&)>> spent;
    {
      std::lock_guard l(mutex_);
      timer->firing_ = false;
      if (!timer->repeats_) {
        timer->valid_ = false;
        spent = std::move(timer->fn_);
      }
    }
    ++n;
    if (run.stopped) break;
  }
  return n;
}

int RunLoopImpl::pollFds(RunRecord& run, int timeoutMillis) {
  const int epfd = epollFds_[modeIndex(run.mode)];
  if (epfd < 0) {
    // No epoll: still honour the wait in short slices so a run does not spin.
    if (timeoutMillis != 0) ::poll(nullptr, 0, timeoutMillis < 0 || timeoutMillis > 10 ? 10 : timeoutMillis);
    return 0;
  }
  epoll_event events[kMaxEventsPerWait];
  const int count = ::epoll_wait(epfd, events, kMaxEventsPerWait, timeoutMillis);
  if (count < 0) {
    if (errno != EINTR) logWarning(kTag, std::string("epoll_wait failed: ") + std::strerror(errno));
    return 0;
  }
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (events[i].data.u64 == 0) {
      waker_->drain();
      continue;
    }
    n += dispatchFdEntry(run, events[i].data.u64, fromEpoll(events[i].events));
    if (run.stopped) break;
  }
  return n;
}

int RunLoopImpl::dispatchFdEntry(RunRecord& run, std::uint64_t id, unsigned ready) {
  std::shared_ptr<FdEntry> entry;
  std::vector<std::shared_ptr<RunLoopFdSource>> sources;
  {
    std::lock_guard l(mutex_);
    auto it = entriesById_.find(id);
    if (it == entriesById_.end()) return 0;  // removed since epoll reported it
    entry = it->second;
    if (entry->busy) {
      // A nested run inside this fd's callback: take the fd out of epoll until the outer call ends.
      entry->suspended = true;
      updateRegistrationLocked(*entry, false);
      return 0;
    }
    entry->busy = true;
    sources = entry->sources;
  }
  int n = 0;
  for (auto& source : sources) {
    std::shared_ptr<std::function<void(unsigned)>> fn;
    unsigned delivered = kFdNone;
    {
      // Checked right before each call: an earlier callback may have removed this source.
      std::lock_guard l(mutex_);
      if (!source->attached_ || source->events_ == kFdNone || !served(source->mode_, run.mode)) continue;
      delivered = ready & (source->events_ | kFdError | kFdHangup);
      if (delivered == kFdNone || !source->fn_) continue;
      fn = source->fn_;
    }
    invokeSafely("fd source", [&] { (*fn)(delivered); });
    ++n;
    if (run.stopped) break;
  }
  {
    std::lock_guard l(mutex_);
    entry->busy = false;
    if (entry->suspended) {
      entry->suspended = false;
      if (entriesById_.count(id)) updateRegistrationLocked(*entry, false);
    }
  }
  return n;
}

// --- performed work ---

bool RunLoopImpl::enqueue(std::function<void()> fn) {
  {
    std::lock_guard l(mutex_);
    if (dead_) return false;
    performs_.push_back(Perform{nextPerformSeq_++, std::move(fn)});
  }
  wakeFromOtherThread();
  return true;
}

void RunLoopImpl::wakeFromOtherThread() {
  if (!isCurrent()) waker_->wake();
}

void RunLoopImpl::perform(std::function<void()> fn) {
  if (!fn) return;
  if (!enqueue(std::move(fn))) logWarning(kTag, "work performed on the loop of an ended thread is dropped");
}

void RunLoopImpl::performAndWait(std::function<void()> fn) {
  if (!fn) return;
  if (isCurrent()) {
    fn();
    return;
  }
  struct Sync {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool ran = false;
    std::exception_ptr error;
  };
  // Signals the waiter when the queued work is destroyed: after it ran, or when the loop dropped
  // it because its thread ended. Either way the waiter never hangs on a dead loop.
  struct Signal {
    explicit Signal(std::shared_ptr<Sync> s) : sync(std::move(s)) {}
    ~Signal() {
      {
        std::lock_guard l(sync->mutex);
        sync->done = true;
      }
      sync->cv.notify_all();
    }
    std::shared_ptr<Sync> sync;
  };
  auto sync = std::make_shared<Sync>();
  enqueue([signal = std::make_shared<Signal>(sync), fn = std::move(fn)] {
    try {
      fn();
    } catch (...) {
      signal->sync->error = std::current_exception();
    }
    signal->sync->ran = true;
  });
  std::unique_lock l(sync->mutex);
  sync->cv.wait(l, [&] { return sync->done; });
  if (!sync->ran) {
    logWarning(kTag, "performAndWait on the loop of an ended thread: work dropped");
    return;
  }
  if (sync->error) std::rethrow_exception(sync->error);
}

// --- timers ---

std::shared_ptr<Timer> RunLoopImpl::addTimer(double interval, bool repeats, std::function<void(Timer&)> fn,
                                             RunLoopMode mode) {
  if (!(interval > 0)) interval = 0;  // also NaN
  if (repeats && interval < kMinRepeatInterval) interval = kMinRepeatInterval;
  const double fire = currentClock().monotonic() + interval;
  const bool hasFn = static_cast<bool>(fn);
  auto timer = std::make_shared<RunLoopTimer>(self(), interval, repeats, mode, std::move(fn), fire);
  std::shared_ptr<std::function<void(Timer&)>> dropped;
  {
    std::lock_guard l(mutex_);
    if (dead_ || !hasFn) {
      timer->valid_ = false;
      dropped = std::move(timer->fn_);
      return timer;
    }
    timer->seq_ = nextTimerSeq_++;
    timer->scheduled_ = true;
    timers_.emplace(TimerKey{fire, timer->seq_}, timer);
  }
  wakeFromOtherThread();
  return timer;
}

void RunLoopImpl::invalidateTimer(RunLoopTimer& timer) {
  std::shared_ptr<std::function<void(Timer&)>> fn;
  std::shared_ptr<RunLoopTimer> scheduled;
  {
    std::lock_guard l(mutex_);
    if (timer.scheduled_) {
      auto it = timers_.find({timer.fireTime_.load(), timer.seq_});
      if (it != timers_.end()) {
        scheduled = std::move(it->second);
        timers_.erase(it);
      }
      timer.scheduled_ = false;
    }
    // A callback running now keeps its own reference; the captures go when it returns.
    fn = std::move(timer.fn_);
  }
}

std::optional<double> RunLoopImpl::nextTimerTime() const {
  std::lock_guard l(mutex_);
  for (auto& [key, timer] : timers_) {
    if (timer->valid_) return key.first;
  }
  return std::nullopt;
}

std::optional<double> RunLoopImpl::nextServedTimerLocked(RunLoopMode mode) const {
  for (auto& [key, timer] : timers_) {
    if (timer->valid_ && !timer->firing_ && served(timer->mode_, mode)) return key.first;
  }
  return std::nullopt;
}

// --- fd sources ---

std::shared_ptr<FdSource> RunLoopImpl::addFdSource(int fd, unsigned events, std::function<void(unsigned)> fn,
                                                   RunLoopMode mode) {
  auto source = std::make_shared<RunLoopFdSource>(self(), fd, mode);
  if (fd < 0 || !fn) {
    logWarning(kTag, "fd source refused: no fd or no callback");
    return source;
  }
  std::shared_ptr<std::function<void(unsigned)>> dropped;
  int error = 0;
  {
    std::lock_guard l(mutex_);
    if (dead_) return source;
    auto& slot = entriesByFd_[fd];
    const bool existing = slot != nullptr;
    if (!existing) {
      slot = std::make_shared<FdEntry>();
      slot->id = nextEntryId_++;
      slot->fd = fd;
      entriesById_[slot->id] = slot;
    }
    const std::shared_ptr<FdEntry> entry = slot;
    source->events_ = events & kAllFdEvents;
    source->fn_ = std::make_shared<std::function<void(unsigned)>>(std::move(fn));
    source->attached_ = true;
    entry->sources.push_back(source);
    error = updateRegistrationLocked(*entry, existing) ? 0 : errno;
    if (error) {
      entry->sources.pop_back();
      source->attached_ = false;
      dropped = std::move(source->fn_);
      updateRegistrationLocked(*entry, false);
      if (entry->sources.empty()) {
        entriesById_.erase(entry->id);
        entriesByFd_.erase(fd);
      }
    }
  }
  if (error) logWarning(kTag, "fd " + std::to_string(fd) + " cannot be watched: " + std::strerror(error));
  return source;
}

void RunLoopImpl::removeSource(RunLoopFdSource& source) {
  std::shared_ptr<std::function<void(unsigned)>> fn;
  std::shared_ptr<RunLoopFdSource> attached;
  std::shared_ptr<FdEntry> entry;
  {
    std::lock_guard l(mutex_);
    if (!source.attached_) return;
    source.attached_ = false;
    fn = std::move(source.fn_);
    auto it = entriesByFd_.find(source.fd_);
    if (it == entriesByFd_.end()) return;
    entry = it->second;
    auto& list = entry->sources;
    auto pos = std::find_if(list.begin(), list.end(), [&](auto& s) { return s.get() == &source; });
    if (pos != list.end()) {
      attached = std::move(*pos);
      list.erase(pos);
    }
    // Out of epoll before returning: the caller may close the fd right away.
    updateRegistrationLocked(*entry, false);
    if (list.empty()) {
      entriesById_.erase(entry->id);
      entriesByFd_.erase(it);
    }
  }
}

void RunLoopImpl::setSourceEvents(RunLoopFdSource& source, unsigned events) {
  int error = 0;
  {
    std::lock_guard l(mutex_);
    if (!source.attached_) return;
    source.events_ = events & kAllFdEvents;
    auto it = entriesByFd_.find(source.fd_);
    if (it != entriesByFd_.end() && !updateRegistrationLocked(*it->second, false)) error = errno;
  }
  if (error) logWarning(kTag, "fd " + std::to_string(source.fd_) + " cannot be watched: " + std::strerror(error));
}

bool RunLoopImpl::updateRegistrationLocked(FdEntry& entry, bool force) {
  int firstError = 0;
  for (int set = 0; set < 3; ++set) {
    const int epfd = epollFds_[set];
    if (epfd < 0) continue;
    int want = -1;
    if (!entry.suspended) {
      for (auto& s : entry.sources) {
        if (!s->attached_ || s->events_ == kFdNone || !served(s->mode_, static_cast<RunLoopMode>(set))) continue;
        want = (want < 0 ? 0 : want) | static_cast<int>(toEpoll(s->events_));
      }
    }
    int& have = entry.registered[set];
    if (want == have && !(force && want >= 0)) continue;
    if (want < 0) {
      ::epoll_ctl(epfd, EPOLL_CTL_DEL, entry.fd, nullptr);  // fails harmlessly when already closed
      have = -1;
      continue;
    }
    epoll_event ev{};
    ev.events = static_cast<std::uint32_t>(want);
    ev.data.u64 = entry.id;
    int rc;
    if (have < 0) {
      rc = ::epoll_ctl(epfd, EPOLL_CTL_ADD, entry.fd, &ev);
      if (rc < 0 && errno == EEXIST) rc = ::epoll_ctl(epfd, EPOLL_CTL_MOD, entry.fd, &ev);
    } else {
      // ENOENT: the fd was closed and its number reused since it was registered.
      rc = ::epoll_ctl(epfd, EPOLL_CTL_MOD, entry.fd, &ev);
      if (rc < 0 && errno == ENOENT) rc = ::epoll_ctl(epfd, EPOLL_CTL_ADD, entry.fd, &ev);
    }
    if (rc == 0) {
      have = want;
    } else {
      if (!firstError) firstError = errno;
      have = -1;
    }
  }
  errno = firstError;
  return firstError == 0;
}

}  // namespace zuvo::platform
