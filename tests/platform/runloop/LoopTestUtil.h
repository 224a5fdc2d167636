#pragma once
// Helpers for the run-loop tests: a bounded wait for another thread, and a thread that keeps its
// run loop turning until the helper goes.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"

namespace zuvo::testing {

// Polls `pred` up to 2000 times, 1 ms apart.
inline bool eventually(const std::function<bool()>& pred) {
  for (int i = 0; i < 2000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

class LoopThread {
public:
  explicit LoopThread(std::string name = "test loop")
      : thread_(platform::Thread::start(std::move(name), [] {
          while (!platform::Thread::currentIsCancelled()) platform::RunLoop::current().runFor(1000);
        })) {}
  ~LoopThread() {
    thread_->cancel();
    thread_->runLoop()->perform([] { platform::RunLoop::current().stop(); });
    thread_->join();
  }
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  platform::RunLoop& loop() const { return *thread_->runLoop(); }

private:
  std::shared_ptr<platform::Thread> thread_;
};

}  // namespace zuvo::testing
