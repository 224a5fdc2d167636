/*
 * Counts each thread in before it is created and out once its work has ended, in a State guarded
 * by one mutex. start() raises the counts, the new thread lowers `running` and signals `idle`, and
 * waitForIdle() sleeps on that signal. Each thread holds the State through its own shared_ptr, so
 * it can outlive the BackgroundWork object.
 */
#include "contacts/BackgroundWork.h"

#include <sys/resource.h>
#include <unistd.h>

#include "platform/base/Clock.h"
#include "platform/runloop/Thread.h"

namespace zuvo {

BackgroundWork::BackgroundWork() : state_(std::make_shared<State>()) {}

void BackgroundWork::start(std::string name, std::function<void()> work, bool lowPriority) {
  {
    std::lock_guard lock(state_->mutex);
    // Counted before the thread exists, so that a waitForIdle() straight after start() cannot see
    // zero and return early.
    ++state_->running;
    ++state_->started;
  }
  auto state = state_;
  auto thread = platform::Thread::start(
      std::move(name),
      [state, work = std::move(work), lowPriority]() mutable {
        // Linux schedules threads one by one: this lowers only the new thread.
        if (lowPriority) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
        {
          // Moved into this inner scope so that the captured objects are destroyed before the
          // count falls and without the mutex held.
          auto run = std::move(work);
          run();
        }
        std::lock_guard lock(state->mutex);
        --state->running;
        state->idle.notify_all();
      },
      /*detached=*/true);
  if (!thread->runLoop()) {  // no thread could be started (logged): the work never runs
    std::lock_guard lock(state_->mutex);
    // `started` stays raised, so it counts the calls of start(), not the threads that ran.
    --state_->running;
    state_->idle.notify_all();
  }
}

bool BackgroundWork::waitForIdle(double realSeconds) const {
  std::unique_lock lock(state_->mutex);
  platform::SystemClock realTime;
  return realTime.waitUntil(lock, state_->idle, realTime.monotonic() + realSeconds,
                            [this] { return state_->running == 0; });
}

std::size_t BackgroundWork::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running;
}

std::size_t BackgroundWork::started() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

}  // namespace zuvo
