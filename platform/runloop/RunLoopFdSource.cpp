/*
 * Forwards event changes and removal to the loop, held weakly so that a source does not own it.
 */
#include "platform/runloop/RunLoopFdSource.h"

#include "platform/runloop/RunLoopImpl.h"

namespace zuvo::platform {

RunLoopFdSource::RunLoopFdSource(std::weak_ptr<RunLoopImpl> loop, int fd, RunLoopMode mode)
    : loop_(std::move(loop)), fd_(fd), mode_(mode) {}

void RunLoopFdSource::setEvents(unsigned events) {
  if (auto loop = loop_.lock()) loop->setSourceEvents(*this, events);
}

void RunLoopFdSource::remove() {
  if (auto loop = loop_.lock()) {
    loop->removeSource(*this);
  } else {
    // No loop is left to clear the flag, so it is cleared here.
    attached_.store(false, std::memory_order_release);
  }
}

}  // namespace zuvo::platform
