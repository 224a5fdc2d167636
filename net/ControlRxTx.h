#pragma once
// The front of the control channel: the control thread and the operations the rest of the client
// calls. One instance serves the process (instance()); tests make their own over their own state.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zuvo::platform {
class Thread;
}

namespace zuvo {

class ControlRxTxImpl;
class SessionRequestController;

class ControlRxTx {
public:
  static constexpr int kRestartPauseSeconds = 3;

  // The process-wide front over ControlRxTxImpl::shared(); made on first use, safe against
  // concurrent first calls.
  static ControlRxTx& instance();

  explicit ControlRxTx(ControlRxTxImpl& impl);
  // Shuts the control threads down.
  ~ControlRxTx();
  ControlRxTx(const ControlRxTx&) = delete;
  ControlRxTx& operator=(const ControlRxTx&) = delete;

  // Starts a new control thread. A thread started before is cancelled (it ends after its current
  // cycle) and not waited for.
  void start();
  // Cancels the control thread, waits 3 s on the caller's thread, then starts a new one.
  void restart();
  // The control thread's body.
  void threadMain();

  // Asks the server for a push-to-talk session with these numbers and waits up to 10 s: 0 the server
  // proceeds (getSessionId() and the media server tell the session), 1 some destinations do not use
  // the service ("ContactsNotOnZuvo" was posted), 2 no answer. Blocks the caller; not on the main
  // thread. The controller (may be null) gets its busy indication on the main thread after 2 and 6 s.
  std::int32_t requestSession(const std::vector<std::string>& destinations,
                              std::shared_ptr<SessionRequestController> controller);
  void sendEnableReg();
  // The liveness check; blocks the caller up to 4 s, and 3 s more when it restarts the thread.
  void checkTcpConnection();
  void forceRestart();
  std::int32_t getSessionId() const;
  // A copy, valid whatever answer comes next.
  std::string getMediaServerHost() const;
  std::int32_t getMediaServerPort() const;
  bool isConnected() const;

  // Ends every control thread and waits up to `seconds` of real time for them. True when all ended.
  bool shutdown(double seconds = 5.0);

  ControlRxTxImpl& impl() { return impl_; }
  // The current control thread (null before the first start).
  std::shared_ptr<platform::Thread> thread() const;
  // Threads started so far that have not ended (the current one and any still winding down).
  int liveThreadCount() const;

private:
  ControlRxTxImpl& impl_;
  mutable std::mutex mutex_;
  std::shared_ptr<platform::Thread> thread_;
  std::vector<std::shared_ptr<platform::Thread>> retired_;  // replaced, maybe still in their last cycle
  bool shutDown_ = false;
};

}  // namespace zuvo
