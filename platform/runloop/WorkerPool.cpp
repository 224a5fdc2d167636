/*
 * Serves a FIFO of work items with detached threads that the first enqueue() starts. An item's
 * sequence number stays in outstanding_ until the item has run or thrown and its captures are
 * gone, which is what waitIdle() watches. The workers loop forever on a raw this, so the pool must
 * outlive them.
 */
#include "platform/runloop/WorkerPool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <exception>

#include "platform/base/Log.h"
#include "platform/runloop/ThreadLoops.h"

namespace zuvo::platform {

WorkerPool::WorkerPool(std::string name, int workers, bool lowPriority)
    : name_(std::move(name)), workerCount_(workers > 0 ? workers : 1), lowPriority_(lowPriority) {}

void WorkerPool::startWorkersLocked() {
  started_ = true;
  for (int i = 0; i < workerCount_; ++i) {
    // Runs with mutex_ held. This cannot deadlock, because Thread::start() waits only for the new
    // run loop, not for workerMain(), which needs the mutex.
    workers_.push_back(Thread::start(
        name_ + " " + std::to_string(i + 1), [this] { workerMain(); }, true));
  }
}

void WorkerPool::enqueue(std::function<void()> work) {
  {
    std::lock_guard l(mutex_);
    if (!started_) startWorkersLocked();
    const std::uint64_t seq = nextSeq_++;
    queue_.push_back(Item{seq, std::move(work)});
    outstanding_.insert(seq);
  }
  workCv_.notify_one();
}

void WorkerPool::waitIdle() {
  std::unique_lock l(mutex_);
  // Items queued later do not prolong the wait: with 1 to 3 queued, last is 3, and a smallest
  // outstanding number of 4 ends it.
  const std::uint64_t last = nextSeq_ - 1;
  idleCv_.wait(l, [&] { return outstanding_.empty() || *outstanding_.begin() > last; });
}

void WorkerPool::workerMain() {
  // On Linux the nice value belongs to the calling thread.
  if (lowPriority_) setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), 10);
  for (;;) {
    Item item;
    {
      std::unique_lock l(mutex_);
      workCv_.wait(l, [&] { return !queue_.empty(); });
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      item.work();
    } catch (const std::exception& e) {
      logError("WorkQueue", name_ + ": work item threw: " + e.what());
    } catch (...) {
      logError("WorkQueue", name_ + ": work item threw an unknown exception");
    }
    item.work = nullptr;  // captures go before the item counts as done
    {
      std::lock_guard l(mutex_);
      outstanding_.erase(item.seq);
    }
    idleCv_.notify_all();
  }
}

}  // namespace zuvo::platform
