#pragma once
// The state of the control channel and its connection cycle, run on the control thread.
//
// A cycle finds the server, opens a stream pair, waits up to 30 s for it to accept bytes (and then
// registers), serves the connection until something ends it (a stream error or end, a failed read or
// send, a network change, 1080 s without a sign of the server, a drop), closes it and returns. A cycle
// that ended before its registration was answered (refused, or accepted and closed at once), or
// whose connection the server ended within 10 s of answering its registration, is followed by a
// growing wait (1 s doubling to 30 s), so a failing server does not turn into a busy loop; repeated
// failures are logged once per step of that wait. A connection the client drops itself (a network
// change, the silence, a drop or a check on cellular) is no failure, however short.
//
// Serving sleeps until its next deadline (the 1080-second silence) and is woken by what can end it:
// the connection cleared, a network change, a liveness check (which wants a sign of life), the
// thread's cancellation or a shutdown. Each wake-up runs the checks one serving tick ran before.
//
// Each cycle owns the stream it opened and closes only that one; the connected and registered flags
// belong to one attempt (ConnectionState), so a cycle left over from a restarted thread cannot close
// or clear the connection of the cycle that replaced it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "net/ConnectionState.h"
#include "net/ControlConnection.h"
#include "net/ControlDispatcher.h"
#include "net/ControlHooks.h"
#include "net/ControlSender.h"
#include "net/ReachabilityObserver.h"
#include "net/SessionAnswer.h"
#include "net/SessionRequest.h"
#include "net/TimeUtils.h"

namespace zuvo {

class ControlRxTx;

class ControlRxTxImpl {
public:
  // Where the control thread is; for diagnostics and for tests that step the clock.
  enum class Phase { Idle, Discovering, Connecting, Serving, Closing, Waiting };

  static constexpr double kConnectWaitSeconds = 30.0;
  static constexpr double kServeTickSeconds = 1.0;
  static constexpr double kInactivitySeconds = 1080.0;
  static constexpr int kOpenRetrySeconds = 30;
  static constexpr int kMaxCycleBackoffSeconds = 30;
  // A registered connection that the server ends sooner than this after its registration answer
  // counts as a failed cycle.
  static constexpr double kShortConnectionSeconds = 10.0;
  // Serving waits at most this long between checks, so a jump of the wall clock (the silence is
  // measured on it) is noticed without a wake-up every second.
  static constexpr double kMaxServeWaitSeconds = 60.0;

  // How a cycle ended, for the back-off.
  struct CycleOutcome {
    bool connected = false;   // the stream accepted bytes
    bool registered = false;  // and the server answered the registration
    bool held = false;        // and it lasted (or the client itself ended it): a good cycle
  };

  // The process-wide state: the discovery service and the push-to-talk session manager, stand-in
  // hooks for the rest until their owners install them, and the process-wide reachability observer.
  // Made on first use; never destroyed.
  static ControlRxTxImpl& shared();

  // `observer` null: the process-wide one.
  explicit ControlRxTxImpl(ControlHooks::Parts parts = {}, ReachabilityObserver* observer = nullptr);
  ~ControlRxTxImpl();
  ControlRxTxImpl(const ControlRxTxImpl&) = delete;
  ControlRxTxImpl& operator=(const ControlRxTxImpl&) = delete;

  // --- the control thread ---
  // Runs connection cycles until the thread is cancelled or a shutdown was asked for.
  void runControlThread();
  // One cycle. `attempted` receives the generation of its last connection attempt.
  CycleOutcome runConnectionCycle(ConnectionState::Generation* attempted = nullptr);

  // --- liveness ---
  // A sign of life; none from a cancelled control thread (it may still be finishing a sleep while
  // the thread that replaced it is stuck).
  void markAlive();
  bool isAlive() const { return alive_.load(std::memory_order_acquire); }
  void markServerContact();
  double lastServerContact() const { return lastServerContact_.load(std::memory_order_acquire); }
  double secondsSinceServerContact() const;
  // Clears "connected": the running cycle closes the connection within a tick and starts anew.
  void dropControlConnection();
  // The liveness check: probes (or drops on cellular), waits up to 4 s for a sign of life, else
  // restarts the control thread through its front. Blocks the caller.
  void checkConnection();
  // Keep-alive, and a registration when not registered, on an unchanged network; else a drop.
  void probeConnection();
  // Wakes a serving cycle to run its checks now (a sign of life, the network, the silence, the flags);
  // does nothing while the cycle is not serving. Any thread.
  void wakeServing();
  // The cycle that failed last is one in a row of failures: its routine lines are not logged again.
  bool quietCycles() const { return quiet_.load(std::memory_order_acquire); }

  // --- flags and answers ---
  bool isConnected() const { return state_.isConnected(); }
  bool isRegistered() const { return state_.isRegistered(); }
  bool wasConnected() const { return wasConnected_.load(std::memory_order_acquire); }
  std::int32_t networkEventsSnapshot() const { return networkEventsSnapshot_.load(std::memory_order_acquire); }
  std::int32_t getSessionId() const { return answer_.sessionId(); }
  std::string getMediaServerHost() const { return answer_.mediaHost(); }
  std::int32_t getMediaServerPort() const { return answer_.mediaPort(); }

  // --- parts ---
  ConnectionState& state() { return state_; }
  SessionAnswer& sessionAnswer() { return answer_; }
  SessionRequest& sessionRequest() { return sessionRequest_; }
  ControlHooks& hooks() { return hooks_; }
  ControlSender& sender() { return sender_; }
  ControlDispatcher& dispatcher() { return dispatcher_; }
  TimeUtils& timeUtils() { return timeUtils_; }
  ReachabilityObserver& observer() { return observer_; }

  // The front whose restart() the liveness check calls.
  void setFront(ControlRxTx* front) { front_.store(front, std::memory_order_release); }

  // Ends every cycle and sleep as soon as it can (application exit, tests); no new cycle starts.
  void requestShutdown();
  bool shuttingDown() const { return shutdown_.load(std::memory_order_acquire); }

  // --- diagnostics and tests ---
  Phase phase() const { return phase_.load(std::memory_order_acquire); }
  static const char* phaseName(Phase phase);
  // The run loop of the current cycle's thread.
  std::shared_ptr<platform::RunLoop> controlRunLoop() const;
  // Serving ticks begun and completed, over all cycles. Begun > completed: a tick is under way.
  std::uint64_t serveRunCount() const { return serveRuns_.load(std::memory_order_acquire); }
  std::uint64_t serveTickCount() const { return serveTicks_.load(std::memory_order_acquire); }

  // The read side of a connection, as the stream's bytes-available event runs it (public for the
  // fuzz target and the benchmark, which feed it without a stream).
  void receiveBytes(ControlConnection& connection, std::span<const std::uint8_t> bytes);

private:
  // Discovery and stream set-up for the attempt `generation` (already begun: flags clear).
  std::shared_ptr<ControlConnection> openControlStreams(ConnectionState::Generation generation);
  void onStreamEvent(ControlConnection& connection, platform::StreamEvent event);
  void onControlWriteEvent(ControlConnection& connection);
  void onControlReadEvent(ControlConnection& connection);
  void drainFrames(ControlConnection& connection);
  void afterFrames(ControlConnection& connection, ControlFrameLoop::Outcome outcome);
  void closeConnection(ControlConnection& connection);
  // The wait of a serving run: until just past the silence deadline, at most kMaxServeWaitSeconds.
  double serveWaitSeconds() const;
  void logCycle(const std::string& text) const;
  void setPhase(Phase phase, ConnectionState::Generation generation);
  bool stopRequested() const;

  ControlHooks hooks_;
  ReachabilityObserver& observer_;
  ConnectionState state_;
  SessionAnswer answer_;
  ControlSender sender_;
  ControlDispatcher dispatcher_;
  TimeUtils timeUtils_;
  SessionRequest sessionRequest_;

  std::atomic<bool> alive_{false};
  std::atomic<bool> wasConnected_{false};
  std::atomic<double> lastServerContact_{0.0};
  std::atomic<std::int32_t> networkEventsSnapshot_{0};
  std::atomic<ControlRxTx*> front_{nullptr};
  std::atomic<bool> shutdown_{false};
  std::atomic<Phase> phase_{Phase::Idle};
  std::atomic<std::uint64_t> serveRuns_{0};
  std::atomic<std::uint64_t> serveTicks_{0};
  std::atomic<bool> quiet_{false};
  ReachabilityObserver::CountListenerId networkListener_ = 0;

  mutable std::mutex loopMutex_;
  std::shared_ptr<platform::RunLoop> controlRunLoop_;  // guarded by loopMutex_
  std::weak_ptr<ControlConnection> serving_;           // guarded by loopMutex_
};

}  // namespace zuvo
