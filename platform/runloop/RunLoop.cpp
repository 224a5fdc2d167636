#include "platform/runloop/RunLoop.h"

#include <unistd.h>

#include "platform/runloop/RunLoopImpl.h"
#include "platform/runloop/ThreadLoops.h"

namespace zuvo::platform {
namespace {

std::shared_ptr<RunLoopImpl>& mainLoopSlot() {
  // Never destroyed: other threads may still post to the main loop while the process exits.
  static auto* slot = new std::shared_ptr<RunLoopImpl>(std::make_shared<RunLoopImpl>(::getpid()));
  return *slot;
}

// The loop of a thread other than the main one; it is shut down when the thread ends.
struct ThreadLoop {
  std::shared_ptr<RunLoopImpl> loop;
  ~ThreadLoop() {
    if (loop) loop->shutdown();
  }
};
thread_local ThreadLoop tThreadLoop;

}  // namespace

pid_t currentThreadId() {
  thread_local const pid_t tid = ::gettid();
  return tid;
}

void endCurrentThreadLoop() {
  if (RunLoop::isMainThread()) return;
  if (tThreadLoop.loop) tThreadLoop.loop->shutdown();
}

RunLoop& RunLoop::current() { return *currentPtr(); }

std::shared_ptr<RunLoop> RunLoop::currentPtr() {
  if (isMainThread()) return mainLoopSlot();
  if (!tThreadLoop.loop) tThreadLoop.loop = std::make_shared<RunLoopImpl>(currentThreadId());
  return tThreadLoop.loop;
}

RunLoop& RunLoop::main() { return *mainLoopSlot(); }

std::shared_ptr<RunLoop> RunLoop::mainPtr() { return mainLoopSlot(); }

// The process's initial thread is the one whose thread id is the process id.
bool RunLoop::isMainThread() { return currentThreadId() == ::getpid(); }

}  // namespace zuvo::platform
