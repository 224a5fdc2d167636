/*
 * Waits on a given clock until the time is up or a flag guarded by mutex_ is set; the flag stays
 * set until reset().
 */
#include "services/InterruptibleDelay.h"

namespace zuvo::services {

bool InterruptibleDelay::wait(platform::Clock& clock, double seconds) {
  std::unique_lock lock(mutex_);
  if (seconds <= 0) return !interrupted_;
  clock.waitUntil(lock, cv_, clock.monotonic() + seconds, [this] { return interrupted_; });
  return !interrupted_;
}

void InterruptibleDelay::interrupt() {
  std::lock_guard lock(mutex_);
  interrupted_ = true;
  cv_.notify_all();
}

void InterruptibleDelay::reset() {
  std::lock_guard lock(mutex_);
  interrupted_ = false;
}

}  // namespace zuvo::services
