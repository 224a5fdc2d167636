#pragma once
// A global work queue: a FIFO served by a small pool of named worker threads, started on first use.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/runloop/Thread.h"

namespace zuvo::platform {

class WorkerPool final : public WorkQueue {
public:
  // `lowPriority` workers run at a higher nice value.
  WorkerPool(std::string name, int workers, bool lowPriority);

protected:
  void enqueue(std::function<void()> work) override;
  void waitIdle() override;

private:
  struct Item {
    std::uint64_t seq;
    std::function<void()> work;
  };

  void startWorkersLocked();
  void workerMain();

  const std::string name_;
  const int workerCount_;
  const bool lowPriority_;

  std::mutex mutex_;
  std::condition_variable workCv_;
  std::condition_variable idleCv_;
  std::deque<Item> queue_;
  // Items queued and not yet finished, by sequence number.
  std::set<std::uint64_t> outstanding_;
  std::uint64_t nextSeq_ = 1;
  bool started_ = false;
  std::vector<std::shared_ptr<Thread>> workers_;
};

}  // namespace zuvo::platform
