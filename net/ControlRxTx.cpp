/*
 * Owns the control threads and passes the other operations on to the implementation. At most one
 * thread is current; a replaced one is cancelled and kept in a retired list until it is seen to
 * have finished. The mutex guards the current thread, that list and the shutdown flag, and is not
 * held during the long waits. Once shutdown has begun, no thread can be started again.
 */
#include "net/ControlRxTx.h"

#include <algorithm>

#include "net/ControlRxTxImpl.h"
#include "net/SessionRequestController.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"

namespace zuvo {

using platform::Thread;

ControlRxTx& ControlRxTx::instance() {
  // Allocated once and never deleted, so no destructor runs at process exit while the control
  // thread may still be using it.
  static ControlRxTx* front = new ControlRxTx(ControlRxTxImpl::shared());
  return *front;
}

// Registering with the implementation lets its liveness check call restart() on this object.
ControlRxTx::ControlRxTx(ControlRxTxImpl& impl) : impl_(impl) { impl_.setFront(this); }

ControlRxTx::~ControlRxTx() {
  shutdown();
  impl_.setFront(nullptr);
}

void ControlRxTx::start() {
  std::lock_guard l(mutex_);
  if (shutDown_) return;
  // Finished threads are dropped here, so the list does not grow with each restart.
  retired_.erase(std::remove_if(retired_.begin(), retired_.end(), [](const auto& t) { return t->isFinished(); }),
                 retired_.end());
  if (thread_) {
    thread_->cancel();
    retired_.push_back(thread_);
    impl_.wakeServing();  // a serving cycle notices the cancellation now
  }
  thread_ = Thread::start("control", [this] { threadMain(); });
  platform::logInfo("control", "control thread started");
}

// The cancelled thread stays current during the pause, and start() then retires it. The lock is
// released before the pause, so a shutdown can come in between; start() then sees the flag and
// does nothing.
void ControlRxTx::restart() {
  {
    std::lock_guard l(mutex_);
    if (shutDown_) return;
    if (thread_) thread_->cancel();
  }
  impl_.wakeServing();  // a serving cycle notices the cancellation now
  impl_.timeUtils().sleepNoRunLoop(kRestartPauseSeconds);
  start();
}

void ControlRxTx::threadMain() { impl_.runControlThread(); }

std::int32_t ControlRxTx::requestSession(const std::vector<std::string>& destinations,
                                         std::shared_ptr<SessionRequestController> controller) {
  return impl_.sessionRequest().requestSession(destinations, std::move(controller));
}

void ControlRxTx::sendEnableReg() { impl_.sender().sendRegistration(); }

void ControlRxTx::checkTcpConnection() { impl_.checkConnection(); }

// Keeps the thread: only the connected state is cleared, which ends the serving loop and leads to
// a new cycle.
void ControlRxTx::forceRestart() { impl_.dropControlConnection(); }

std::int32_t ControlRxTx::getSessionId() const { return impl_.getSessionId(); }

std::string ControlRxTx::getMediaServerHost() const { return impl_.getMediaServerHost(); }

std::int32_t ControlRxTx::getMediaServerPort() const { return impl_.getMediaServerPort(); }

bool ControlRxTx::isConnected() const { return impl_.isConnected(); }

std::shared_ptr<Thread> ControlRxTx::thread() const {
  std::lock_guard l(mutex_);
  return thread_;
}

int ControlRxTx::liveThreadCount() const {
  std::lock_guard l(mutex_);
  int live = 0;
  if (thread_ && !thread_->isFinished()) ++live;
  for (const auto& t : retired_) live += t->isFinished() ? 0 : 1;
  return live;
}

bool ControlRxTx::shutdown(double seconds) {
  std::vector<std::shared_ptr<Thread>> threads;
  {
    std::lock_guard l(mutex_);
    // Set under the same lock as the copy of the list, so no start can slip in a thread that this
    // call would miss.
    shutDown_ = true;
    threads = retired_;
    if (thread_) threads.push_back(thread_);
  }
  impl_.requestShutdown();
  for (const auto& t : threads) {
    t->cancel();
    if (auto loop = t->runLoop()) {
      // Queued work runs in the loop's next run: a run that starts after this ends at once too.
      loop->perform([weak = std::weak_ptr<platform::RunLoop>(loop)] {
        if (auto l = weak.lock()) l->stop();
      });
      loop->stop();
    }
  }
  bool all = true;
  for (const auto& t : threads) {
    // The limit applies to each thread in turn: two stuck threads at 5 s can take 10 s. A thread
    // that times out is not joined, since that could block without limit, and the rest are still
    // waited for.
    if (!t->waitForEnd(seconds)) {
      platform::logWarning("control", "a control thread did not end in time");
      all = false;
      continue;
    }
    t->join();
  }
  return all;
}

}  // namespace zuvo
