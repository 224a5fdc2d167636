#include <utility>

#include "platform/runloop/Thread.h"
#include "platform/runloop/WorkerPool.h"

namespace zuvo::platform {

WorkQueue& WorkQueue::global(Priority priority) {
  // Never destroyed: detached workers keep waiting on them while the process exits.
  static auto* defaultQueue = new WorkerPool("ZuVO queue", 2, false);
  static auto* backgroundQueue = new WorkerPool("ZuVO bg queue", 2, true);
  return priority == Priority::Background ? static_cast<WorkQueue&>(*backgroundQueue) : *defaultQueue;
}

void WorkQueue::async(std::function<void()> work) {
  if (work) enqueue(std::move(work));
}

void WorkQueue::drain() { waitIdle(); }

}  // namespace zuvo::platform
