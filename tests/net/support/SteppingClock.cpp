/*
 * Keeps a monotonic time and a wall offset, and lets waits advance the first instead of blocking.
 * The wall time is their sum, so a wait moves both clocks while jumpWall() moves one.
 */
#include "tests/net/support/SteppingClock.h"

#include <algorithm>

namespace zuvo::testing {

double SteppingClock::now() const {
  std::lock_guard l(mutex_);
  return mono_ + wallOffset_;
}

double SteppingClock::monotonic() const {
  std::lock_guard l(mutex_);
  return mono_;
}

bool SteppingClock::waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, double deadline,
                              const std::function<bool()>& pred) {
  if (pred()) return true;
  {
    std::lock_guard l(mutex_);
    // A deadline already past leaves the time unchanged: at 1000, waiting until 900 stays at 1000.
    mono_ = std::max(mono_, deadline);
  }
  return pred();
}

void SteppingClock::jumpWall(double seconds) {
  std::lock_guard l(mutex_);
  wallOffset_ += seconds;
}

ScopedSteppingClock::ScopedSteppingClock()
    : clock_(std::make_shared<SteppingClock>()), previous_(platform::currentClockPtr()) {
  platform::setCurrentClock(clock_);
}

ScopedSteppingClock::~ScopedSteppingClock() { platform::setCurrentClock(previous_); }

}  // namespace zuvo::testing
