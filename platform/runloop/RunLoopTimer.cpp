/*
 * Sets up a timer's state and cancels it: invalidation marks the timer itself first, then has its
 * loop, if that still exists, take it out.
 */
#include "platform/runloop/RunLoopTimer.h"

#include "platform/runloop/RunLoopImpl.h"

namespace zuvo::platform {

RunLoopTimer::RunLoopTimer(std::weak_ptr<RunLoopImpl> loop, double interval, bool repeats, RunLoopMode mode,
                           std::function<void(Timer&)> fn, double fireTime)
    : loop_(std::move(loop)),
      interval_(interval),
      repeats_(repeats),
      mode_(mode),
      fireTime_(fireTime),
      fn_(std::make_shared<std::function<void(Timer&)>>(std::move(fn))) {}

void RunLoopTimer::invalidate() {
  // Cleared before the loop is asked, so isValid() turns false even when the loop is gone.
  valid_.store(false, std::memory_order_release);
  if (auto loop = loop_.lock()) loop->invalidateTimer(*this);
}

}  // namespace zuvo::platform
