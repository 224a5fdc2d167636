#pragma once
// A push-to-talk session request: writes a SessionReqM and polls, 40 times 250 ms apart on the
// Clock, for the answer the receive path stores. Results: 0 the server proceeds (session id and
// media server stored), 1 some destinations do not use the service, 2 no answer within 10 s (also
// when the connection is down: nothing is written then, and the wait runs all the same). Before the
// polls at 2 and 6 seconds it asks the main thread to show the controller's busy indication.
//
// Answers carry no request id, so they are matched to requests by order on each connection (the
// stream keeps order). Each written request expects one answer; an answer is taken by the request
// that waits only when every earlier request's expected answer is accounted for, so the late answer
// of a request that timed out is refused instead of being taken for the next one. Recovery:
// - a request that timed out is written off: its answer is still expected (and refused) for one
//   more wait, then forgotten, so one lost answer does not poison every later request;
// - when a waiting request refused an answer as an earlier one's and then timed out itself, the
//   refused one may well have been its own (the earlier answer was lost): it expects nothing more;
// - an answer that arrives while no request waits is dropped.
// Opening a request (clearing the answer flag, counting it) is one step under the ledger's lock, so
// no answer can land between the two. Requests are serialised: one at a time.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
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

  // How long after its time-out the answer of a written-off request is still expected.
  static constexpr double kLateAnswerSeconds = 10.0;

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

  // Tests: called on the requesting thread before the request is opened, between the clearing of
  // the answer flag and the counting of the request, and after (before it is written): where a late
  // answer may land.
  enum class Step { BeforeOpen, FlagCleared, Opened };
  void setStepHookForTest(std::function<void(Step)> hook) { stepHook_ = std::move(hook); }

private:
  // One written request whose answer is still expected.
  struct Expected {
    std::uint64_t token = 0;
    double forgetAt = 0;  // monotonic; infinity while the request waits
  };

  bool acceptAnswer(ConnectionState::Generation generation);
  // Opens request `token` on the current connection: it waits and expects its answer.
  ConnectionState::Generation openRequest(std::uint64_t token);
  void withdrawRequest(std::uint64_t token);
  // The request stops waiting; a timed-out one is written off.
  void finish(std::uint64_t token, bool timedOut);
  bool answeredFor(std::uint64_t token) const;
  void resetLedgerLocked(ConnectionState::Generation generation);
  void forgetExpiredLocked(double now);

  ConnectionState& state_;
  SessionAnswer& answer_;
  ControlSender& sender_;
  std::mutex requestMutex_;  // one request at a time
  std::atomic<std::uint64_t> requests_{0};
  std::atomic<int> polls_{0};

  std::function<void(Step)> stepHook_;

  mutable std::mutex ledgerMutex_;
  ConnectionState::Generation ledgerGeneration_ = 0;  // the newest connection seen; guarded
  std::deque<Expected> expected_;                     // on that connection, oldest first; guarded
  std::uint64_t waiting_ = 0;                         // the request that waits, 0: none; guarded
  bool waitingWritten_ = false;  // the waiting request's write went out; guarded
  bool waitRefused_ = false;     // since then it refused an answer as an earlier one's; guarded
  std::uint64_t accepted_ = 0;  // the request the last admitted answer was for; guarded
  std::uint64_t nextToken_ = 0;  // guarded by requestMutex_
};

}  // namespace zuvo
