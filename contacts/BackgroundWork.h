#pragma once
// The short-lived background threads of the contacts work (import, sync, each lookup answer): one
// detached thread per call, counted so that an owner can wait until all have ended (tests, and the
// application before it exits). A thread's work and everything it captured are released before it
// counts as ended.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zuvo {

class BackgroundWork {
public:
  BackgroundWork();

  // Runs `work` on a new thread; a low-priority thread runs at the lowest scheduling priority.
  void start(std::string name, std::function<void()> work, bool lowPriority = false);
  // Waits up to `realSeconds` of real time until no thread started here is running.
  bool waitForIdle(double realSeconds) const;
  std::size_t running() const;
  std::size_t started() const;

private:
  struct State {
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    std::size_t running = 0;
    std::size_t started = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace zuvo
