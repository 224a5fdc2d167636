/*
 * Makes the control thread wait in short steps that can be cut off. The three public sleeps differ
 * only in the foreground rule they pass to sleep(), which repeats sleepNoRunLoop() and checks for
 * a reason to stop after each step. interrupt() sets a flag that is never cleared and wakes the
 * step under way.
 */
#include "net/TimeUtils.h"

#include "net/ReachabilityObserver.h"
#include "net/UiState.h"
#include "platform/base/Clock.h"
#include "platform/base/DateFormat.h"

namespace zuvo {

TimeUtils::TimeUtils(const ReachabilityObserver& observer, std::function<void()> markAlive)
    : observer_(observer), markAlive_(std::move(markAlive)) {}

void TimeUtils::realTimeSleep(int seconds) { sleep(seconds, Foreground::Ignored); }

void TimeUtils::bgSleep(int seconds) { sleep(seconds, Foreground::EndsWhileSet); }

void TimeUtils::backoffSleep(int seconds) { sleep(seconds, Foreground::EndsOnArrival); }

void TimeUtils::sleep(int seconds, Foreground foreground) {
  platform::Clock& clock = platform::currentClock();
  const double start = clock.now();
  // Compared as a count, so a change that was undone again within a step still ends the sleep.
  const std::int32_t events = observer_.networkEvents();
  bool wasFg = UiState::isFg();
  // The total is measured on the wall clock while each step waits on the monotonic one, so a jump
  // of the wall clock shortens or lengthens the whole sleep but not a step.
  while (clock.now() - start < seconds) {
    if (markAlive_) markAlive_();
    sleepNoRunLoop(1);
    if (interrupted()) return;
    if (observer_.networkEvents() != events) return;
    const bool fg = UiState::isFg();
    if (foreground == Foreground::EndsWhileSet && fg) return;
    // Foreground at the start does not count as an arrival; going to the background and coming
    // back does, if a step's end saw the background.
    if (foreground == Foreground::EndsOnArrival && fg && !wasFg) return;
    wasFg = fg;
  }
}

void TimeUtils::sleepNoRunLoop(int seconds) {
  platform::Clock& clock = platform::currentClock();
  std::unique_lock lock(mutex_);
  clock.waitUntil(lock, cv_, clock.monotonic() + (seconds > 0 ? seconds : 0), [this] { return interrupted_; });
}

void TimeUtils::interrupt() {
  {
    // Set under the lock, so a waiter cannot miss the wake-up between testing the flag and
    // blocking.
    std::lock_guard l(mutex_);
    interrupted_ = true;
  }
  cv_.notify_all();
}

bool TimeUtils::interrupted() const {
  std::lock_guard l(mutex_);
  return interrupted_;
}

std::string TimeUtils::currentTimeString() {
  // Each thread builds its formatter once and shares it with no other.
  thread_local platform::DateFormatter formatter = [] {
    auto f = platform::DateFormatter::withPattern("HH:mm:ss zzz");
    f.setTimeZone("America/Los_Angeles");
    return f;
  }();
  return formatter.format(platform::Date{platform::currentClock().now()});
}

}  // namespace zuvo
