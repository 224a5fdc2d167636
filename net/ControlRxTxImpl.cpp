#include "net/ControlRxTxImpl.h"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>

#include "ProtoBuf/ProtobufLogging.h"
#include "net/ControlMessageBuilder.h"
#include "net/ControlNotifications.h"
#include "net/ControlRxTx.h"
#include "net/ControlServerDiscovery.h"
#include "net/ReachabilityObserver.h"
#include "net/SessionManagerAdapter.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/Thread.h"
#include "session/SessionManagerImpl.h"

namespace zuvo {

using platform::RunLoop;
using platform::StreamEvent;

namespace {
constexpr const char* kTag = "control";
}

ControlRxTxImpl& ControlRxTxImpl::shared() {
  static ControlRxTxImpl* impl = [] {
    ControlHooks::Parts parts;
    parts.discovery = std::make_shared<ControlServerDiscovery>();
    parts.sessionManager = std::make_shared<SessionManagerAdapter>(SessionManagerImpl::instance());
    return new ControlRxTxImpl(std::move(parts));
  }();
  return *impl;
}

ControlRxTxImpl::ControlRxTxImpl(ControlHooks::Parts parts, ReachabilityObserver* observer)
    : hooks_(std::move(parts)),
      observer_(observer ? *observer : ReachabilityObserver::instance()),
      sender_(state_, hooks_),
      dispatcher_(*this),
      timeUtils_(observer_, [this] { markAlive(); }),
      sessionRequest_(state_, answer_, sender_) {
  state_.setChangeListener([this] { wakeServing(); });
  networkListener_ = observer_.addCountListener([this] { wakeServing(); });
}

ControlRxTxImpl::~ControlRxTxImpl() { observer_.removeCountListener(networkListener_); }

void ControlRxTxImpl::markAlive() {
  if (platform::Thread::currentIsCancelled()) return;
  alive_.store(true, std::memory_order_release);
}

void ControlRxTxImpl::logCycle(const std::string& text) const {
  if (!quietCycles()) platform::logInfo(kTag, text);
}

void ControlRxTxImpl::wakeServing() {
  std::shared_ptr<ControlConnection> connection;
  {
    std::lock_guard l(loopMutex_);
    connection = serving_.lock();
  }
  if (!connection || !connection->loop) return;
  // Runs on the control thread inside its run; a run that has not started yet ends at once.
  connection->loop->perform([weak = std::weak_ptr<ControlConnection>(connection)] {
    auto c = weak.lock();
    if (c && c->serving) c->loop->stop();
  });
}

double ControlRxTxImpl::serveWaitSeconds() const {
  // Just past the deadline, so the check at the wake-up finds "more than 1080 s".
  const double untilSilence = lastServerContact() + kInactivitySeconds - platform::currentClock().now() + 0.001;
  return std::clamp(untilSilence, 0.001, kMaxServeWaitSeconds);
}

const char* ControlRxTxImpl::phaseName(Phase phase) {
  switch (phase) {
    case Phase::Idle: return "idle";
    case Phase::Discovering: return "discovering";
    case Phase::Connecting: return "connecting";
    case Phase::Serving: return "serving";
    case Phase::Closing: return "closing";
    case Phase::Waiting: return "waiting";
  }
  return "?";
}

void ControlRxTxImpl::setPhase(Phase phase, ConnectionState::Generation generation) {
  // A cycle that was replaced keeps quiet: the phase is the current cycle's.
  if (state_.isCurrent(generation)) phase_.store(phase, std::memory_order_release);
}

bool ControlRxTxImpl::stopRequested() const { return shuttingDown() || platform::Thread::currentIsCancelled(); }

std::shared_ptr<RunLoop> ControlRxTxImpl::controlRunLoop() const {
  std::lock_guard l(loopMutex_);
  return controlRunLoop_;
}

void ControlRxTxImpl::markServerContact() {
  lastServerContact_.store(platform::currentClock().now(), std::memory_order_release);
}

double ControlRxTxImpl::secondsSinceServerContact() const {
  return platform::currentClock().now() - lastServerContact();
}

void ControlRxTxImpl::dropControlConnection() { state_.clearConnected(); }

void ControlRxTxImpl::requestShutdown() {
  shutdown_.store(true, std::memory_order_release);
  timeUtils_.interrupt();
  state_.clearConnected();
  if (auto loop = controlRunLoop()) {
    // Performed work runs inside the loop's next run, so a run that starts after this call ends too.
    loop->perform([weak = std::weak_ptr<RunLoop>(loop)] {
      if (auto l = weak.lock()) l->stop();
    });
    loop->stop();
  }
}

// --- the control thread ---

void ControlRxTxImpl::runControlThread() {
  int backoff = 1;
  int failures = 0;
  ConnectionState::Generation last = 0;
  while (!stopRequested()) {
    const CycleOutcome outcome = runConnectionCycle(&last);
    if (outcome.held) {
      if (failures > 1)
        platform::logInfo(kTag,
                          "connected and registered again after " + std::to_string(failures) + " failed attempts");
      backoff = 1;
      failures = 0;
      quiet_.store(false, std::memory_order_release);
      continue;
    }
    if (stopRequested()) break;
    // A cycle that ended before its registration was answered, or soon after it: wait before the
    // next, so a refused connect or a server that closes at once (before or after answering) is not
    // retried in a busy loop. The first failure is logged in full; a repeated one once per step of
    // the wait (and every tenth time at its cap).
    ++failures;
    const char* what = outcome.registered  ? "the server ended the connection soon after its registration"
                       : outcome.connected ? "the connection ended before its registration was answered"
                                           : "no connection";
    if (failures == 1) {
      platform::logInfo(kTag, std::string(what) + ": next attempt in " + std::to_string(backoff) + " s");
    } else if (backoff < kMaxCycleBackoffSeconds || failures % 10 == 0) {
      platform::logInfo(kTag, std::string(what) + " again (" + std::to_string(failures) +
                                  " failed attempts in a row): next attempt in " + std::to_string(backoff) + " s");
    }
    quiet_.store(true, std::memory_order_release);
    // The wait is a sign of life and ends early on a network change or when the application comes
    // to the foreground (not merely because it is there: the wait would then never grow).
    setPhase(Phase::Waiting, last);
    timeUtils_.backoffSleep(backoff);
    backoff = std::min(backoff * 2, kMaxCycleBackoffSeconds);
  }
  setPhase(Phase::Idle, last);
}

ControlRxTxImpl::CycleOutcome ControlRxTxImpl::runConnectionCycle(ConnectionState::Generation* attempted) {
  wire::verifyProtobufVersion();
  if (!hooks_.sessionManager()->isInSession()) {
    platform::NotificationCenter::defaultCenter().post(control_notifications::kConnecting);
  }

  std::shared_ptr<ControlConnection> connection;
  for (;;) {
    // A cycle of a cancelled thread that has not opened anything ends here and leaves the shared
    // state to the thread that replaced it.
    if (stopRequested()) return {};
    markAlive();
    const ConnectionState::Generation attempt = state_.beginAttempt();
    if (attempted) *attempted = attempt;
    try {
      connection = openControlStreams(attempt);
      break;
    } catch (const std::exception& e) {
      platform::logWarning(kTag, std::string("cannot open the control connection: ") + e.what());
    }
    setPhase(Phase::Waiting, attempt);
    timeUtils_.bgSleep(kOpenRetrySeconds);
  }

  const ConnectionState::Generation generation = connection->generation;
  {
    std::lock_guard l(loopMutex_);
    controlRunLoop_ = connection->loop;
  }
  setPhase(Phase::Connecting, generation);
  if (!shuttingDown()) connection->loop->runFor(kConnectWaitSeconds);

  const bool current = state_.isCurrent(generation);
  const bool connected = state_.isConnected(generation);
  if (current) {
    markServerContact();
    if (connected) {
      wasConnected_.store(true, std::memory_order_release);
      networkEventsSnapshot_.store(observer_.networkEvents(), std::memory_order_release);
      logCycle("connected");
      platform::NotificationCenter::defaultCenter().post(control_notifications::kConnected);
    } else {
      wasConnected_.store(false, std::memory_order_release);
      logCycle("no connection within the wait");
    }
  }

  const std::int32_t snapshot = networkEventsSnapshot();
  const char* reason = nullptr;  // set when this cycle drops the connection itself
  connection->serving = true;
  while (state_.isConnected(generation) && !stopRequested()) {
    {
      // Set before the checks of the loop condition are acted on: a wake-up from here on ends the run.
      std::lock_guard l(loopMutex_);
      serving_ = connection;
    }
    if (!state_.isConnected(generation) || stopRequested()) break;
    setPhase(Phase::Serving, generation);
    serveRuns_.fetch_add(1, std::memory_order_acq_rel);
    // Until the silence deadline, or until something wakes it (wakeServing, a stream event that
    // stops the loop). The checks below are the same at every wake-up.
    connection->loop->runFor(serveWaitSeconds());
    if (observer_.networkEvents() != snapshot) {
      reason = "the network changed";
    } else {
      markAlive();
      if (secondsSinceServerContact() > kInactivitySeconds) reason = "the server has been silent too long";
    }
    if (reason) {
      platform::logInfo(kTag, std::string("dropping the connection: ") + reason);
      state_.clearConnected(generation);
    }
    serveTicks_.fetch_add(1, std::memory_order_acq_rel);
    if (reason) break;
  }

  connection->serving = false;
  {
    std::lock_guard l(loopMutex_);
    if (serving_.lock() == connection) serving_.reset();
  }
  setPhase(Phase::Closing, generation);
  markAlive();
  const bool registered = connected && state_.wasRegistered(generation);
  // The client's own drops (this cycle's, or one from outside) say nothing about the server.
  const bool clientEnded = reason != nullptr || state_.wasDropped(generation) || stopRequested();
  const bool lasted =
      registered && platform::currentClock().monotonic() - state_.registeredAt(generation) >= kShortConnectionSeconds;
  const CycleOutcome outcome{connected, registered, registered && (lasted || clientEnded)};
  closeConnection(*connection);
  if (connected) logCycle("connection closed");
  return outcome;
}

std::shared_ptr<ControlConnection> ControlRxTxImpl::openControlStreams(ConnectionState::Generation generation) {
  setPhase(Phase::Discovering, generation);
  const ServerAddress address = hooks_.discovery()->discoverControlServer(*this, !wasConnected());
  if (address.host.empty() || address.port < 1 || address.port > 65535) {
    throw std::runtime_error("the discovery named no usable address");
  }
  std::shared_ptr<ControlStream> stream =
      hooks_.streamFactory()(address.host, static_cast<std::uint16_t>(address.port));
  if (!stream) throw std::runtime_error("no stream to " + address.host);

  auto connection = std::make_shared<ControlConnection>(generation, stream, RunLoop::currentPtr());
  stream->setVoipServiceType(true);
  ControlConnection* raw = connection.get();
  // The cycle closes the stream before it lets go of the connection, and a closed stream calls no
  // handler, so the handler's pointer never outlives what it points to.
  if (!stream->open(*connection->loop, [this, raw](StreamEvent event) { onStreamEvent(*raw, event); })) {
    stream->close();
    throw std::runtime_error("cannot open a stream to " + address.host);
  }
  sender_.publish(stream, generation);
  logCycle("connecting to " + address.host + ":" + std::to_string(address.port));
  markAlive();
  return connection;
}

void ControlRxTxImpl::closeConnection(ControlConnection& connection) {
  sender_.unpublish(connection.stream.get());
  connection.stream->close();
}

// --- stream events, on the control thread ---

void ControlRxTxImpl::onStreamEvent(ControlConnection& connection, StreamEvent event) {
  if (!state_.isCurrent(connection.generation)) {
    // The attempt was replaced while it waited: it takes no part in the channel any more.
    connection.stream->close();
    connection.loop->stop();
    return;
  }
  switch (event) {
    case StreamEvent::OpenCompleted: return;
    case StreamEvent::CanAcceptBytes: onControlWriteEvent(connection); return;
    case StreamEvent::HasBytesAvailable: onControlReadEvent(connection); return;
    case StreamEvent::ErrorOccurred:
      logCycle("stream error");
      state_.clearConnected(connection.generation);
      connection.loop->stop();
      return;
    case StreamEvent::EndEncountered:
      logCycle("the server closed the connection");
      connection.stream->close();
      state_.clearConnected(connection.generation);
      connection.loop->stop();
      return;
  }
}

void ControlRxTxImpl::onControlWriteEvent(ControlConnection& connection) {
  // Later can-accept events (one after each write) change nothing: a connection comes up once, and a
  // drop of it is not undone by its next write.
  if (connection.acceptedOnce) return;
  connection.acceptedOnce = true;
  if (!state_.markConnected(connection.generation)) return;
  wire::control::ZuvoMessage registration;
  ControlMessageBuilder::buildRegisterRequest(registration);
  sender_.sendControlMessage(registration);
  connection.loop->stop();
  hooks_.sessionManager()->reopenSessionSocket();
}

void ControlRxTxImpl::onControlReadEvent(ControlConnection& connection) {
  // While frames of an earlier read wait for their turn, the socket keeps the new bytes.
  if (connection.drainScheduled) return;
  std::array<std::uint8_t, ControlFrameLoop::kReadSize> buffer;
  const std::ptrdiff_t n = connection.stream->read(buffer);
  if (n == platform::TcpStreamPair::kWouldBlock) return;
  if (n <= 0) {
    state_.clearConnected(connection.generation);
    connection.loop->stop();
    return;
  }
  receiveBytes(connection, std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
}

void ControlRxTxImpl::receiveBytes(ControlConnection& connection, std::span<const std::uint8_t> bytes) {
  const ConnectionState::Generation generation = connection.generation;
  afterFrames(connection, connection.frames.feed(bytes, [this, generation](wire::control::ZuvoMessage& envelope) {
    if (sessionRequest_.admits(envelope, generation)) dispatcher_.dispatch(envelope, generation);
  }));
}

void ControlRxTxImpl::drainFrames(ControlConnection& connection) {
  const ConnectionState::Generation generation = connection.generation;
  afterFrames(connection, connection.frames.drain([this, generation](wire::control::ZuvoMessage& envelope) {
    if (sessionRequest_.admits(envelope, generation)) dispatcher_.dispatch(envelope, generation);
  }));
}

void ControlRxTxImpl::afterFrames(ControlConnection& connection, ControlFrameLoop::Outcome outcome) {
  switch (outcome) {
    case ControlFrameLoop::Outcome::Drained: return;
    case ControlFrameLoop::Outcome::StreamLost:
      state_.clearConnected(connection.generation);
      if (connection.loop) connection.loop->stop();
      return;
    case ControlFrameLoop::Outcome::MoreFrames: break;
  }
  if (!connection.loop) return;
  connection.drainScheduled = true;
  // The connection lives as long as its cycle; a drain left queued after that finds nothing.
  connection.loop->perform([this, weak = connection.weak_from_this()] {
    auto c = weak.lock();
    if (!c) return;
    c->drainScheduled = false;
    drainFrames(*c);
  });
}

// --- liveness ---

void ControlRxTxImpl::checkConnection() {
  alive_.store(false, std::memory_order_release);
  if (observer_.isOn3g()) {
    platform::logInfo(kTag, "check on cellular: dropping the connection");
    state_.clearConnected();
  } else {
    probeConnection();
  }
  // A serving cycle gives its sign of life when it wakes; it no longer wakes every second by itself.
  wakeServing();
  for (int round = 0; round < 4; ++round) {
    if (isAlive()) return;
    timeUtils_.sleepNoRunLoop(1);
  }
  if (shuttingDown()) return;
  platform::logWarning(kTag, "no sign of life from the control thread: restarting it");
  if (ControlRxTx* front = front_.load(std::memory_order_acquire)) front->restart();
}

void ControlRxTxImpl::probeConnection() {
  if (observer_.networkEvents() != networkEventsSnapshot()) {
    state_.clearConnected();
    return;
  }
  if (state_.isConnected()) sender_.sendKeepAlive();
  if (!state_.isRegistered()) sender_.sendRegistration();
}

}  // namespace zuvo
