#pragma once
// A push-to-talk session request: writes a SessionReqM and polls, 40 times 250 ms apart on the
// Clock, for the answer the receive path stores. Results: 0 the server proceeds (session id and
// media server stored), 1 some destinations do not use the service, 2 no answer within 10 s (also
// when the connection is down: nothing is written then, and the wait runs all the same). Before the
// polls at 2 and 6 seconds it asks the main thread to show the controller's busy indication.
//
// Answers carry no request id, so they are matched to requests by order on each connection (the
// stream keeps order): requests written and answers received are counted per connection attempt,
// and an answer that belongs to an earlier request (the late answer of a request that timed out) is
// ignored instead of being taken for the next one. Requests are serialised: one at a time.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"
#include "net/ConnectionState.h"

namespace zuvo {

class ControlSender;
class SessionAnswer;
class SessionRequestController;

class SessionRequest {
public:
  static constexpr int kPolls = 40;
  static constexpr double kPollSeconds = 0.25;
  static constexpr int kFirstWheelPoll = 8;    // 2.0 s after the write
  static constexpr int kSecondWheelPoll = 24;  // 6.0 s after the write

  SessionRequest(ConnectionState& state, SessionAnswer& answer, ControlSender& sender);

  // Blocks the caller up to 10 s; never call it on the main thread. `controller` may be null.
  std::int32_t requestSession(const std::vector<std::string>& destinations,
                              std::shared_ptr<SessionRequestController> controller);

  // Asked by the receive path for every envelope before it is dispatched: false for a session
  // answer to leave alone (it belongs to an earlier request on this connection, or came on a
  // connection that has been replaced). Anything else is admitted.
  bool admits(const wire::control::ZuvoMessage& envelope, ConnectionState::Generation generation);

  // Requests begun so far, and the polls made by the one under way (or the last one); for
  // diagnostics and tests.
  std::uint64_t requestCount() const { return requests_.load(std::memory_order_acquire); }
  int polls() const { return polls_.load(std::memory_order_acquire); }

private:
  bool acceptAnswer(ConnectionState::Generation generation);
  void noteRequest(ConnectionState::Generation generation);
  void withdrawRequest(ConnectionState::Generation generation);
  void resetLedgerLocked(ConnectionState::Generation generation);

  ConnectionState& state_;
  SessionAnswer& answer_;
  ControlSender& sender_;
  std::mutex requestMutex_;  // one request at a time
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<int> polls_{0};

  std::mutex ledgerMutex_;
  ConnectionState::Generation ledgerGeneration_ = 0;  // the newest connection seen; guarded
  std::uint64_t requestsWritten_ = 0;                 // on that connection; guarded
  std::uint64_t answersReceived_ = 0;                 // on that connection; guarded
};

}  // namespace zuvo
