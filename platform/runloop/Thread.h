#pragma once
// Named threads with a cooperative cancel flag and a wait for their end, and the global work queues.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace zuvo::platform {

class RunLoop;

class Thread : public std::enable_shared_from_this<Thread> {
public:
  // Starts `body` on a new thread named `name`. A detached thread cannot be joined but can still be
  // waited for with waitForEnd(). The returned handle stays valid after the thread ends.
  static std::shared_ptr<Thread> start(std::string name, std::function<void()> body, bool detached = false);

  // The handle of the calling thread when it was started by start(), else nullptr.
  static std::shared_ptr<Thread> current();
  // Cancel flag of the calling thread (false for threads not started by start()).
  static bool currentIsCancelled();

  const std::string& name() const;
  void cancel();
  bool isCancelled() const;
  bool isFinished() const;
  bool isDetached() const;

  // Waits for the end of a joinable thread and joins it (idempotent; not from the thread itself).
  void join();
  // Waits up to `seconds` of Clock time for the body to return; true when it has.
  bool waitForEnd(double seconds);

  // The thread's run loop (made when the thread starts). Null before the body runs.
  std::shared_ptr<RunLoop> runLoop() const;

  ~Thread();

private:
  struct State;
  explicit Thread(std::shared_ptr<State> state);
  // The new thread's whole life: name, run loop, body, end.
  static void threadMain(const std::shared_ptr<Thread>& self, std::function<void()> body);
  std::shared_ptr<State> state_;
};

// Global work queues: "run this on a global queue". Work runs on a small pool of worker threads,
// in no promised order across workers.
class WorkQueue {
public:
  enum class Priority { Default, Background };
  static WorkQueue& global(Priority priority = Priority::Default);

  void async(std::function<void()> work);
  // Blocks until every item queued so far has run (tests).
  void drain();

  virtual ~WorkQueue() = default;

protected:
  WorkQueue() = default;
  virtual void enqueue(std::function<void()> work) = 0;
  virtual void waitIdle() = 0;
};

}  // namespace zuvo::platform
