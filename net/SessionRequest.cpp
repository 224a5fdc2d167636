#include "net/SessionRequest.h"

#include <condition_variable>
#include <limits>

#include "net/ControlMessageBuilder.h"
#include "net/ControlSender.h"
#include "net/SessionAnswer.h"
#include "net/SessionRequestController.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo {
namespace {
constexpr const char* kTag = "control";
}

SessionRequest::SessionRequest(ConnectionState& state, SessionAnswer& answer, ControlSender& sender)
    : state_(state), answer_(answer), sender_(sender) {}

std::int32_t SessionRequest::requestSession(const std::vector<std::string>& destinations,
                                            std::shared_ptr<SessionRequestController> controller) {
  std::lock_guard request(requestMutex_);
  polls_.store(0, std::memory_order_release);
  requests_.fetch_add(1, std::memory_order_acq_rel);
  const std::uint64_t token = ++nextToken_;
  if (stepHook_) stepHook_(Step::BeforeOpen);
  // Opened before the write, so an answer that arrives before the first poll is not lost. An
  // answer is taken only when admitted for this request's token, so one that lands between the
  // clearing of the flag and the opening is never taken for this request.
  answer_.clearReceived();
  if (stepHook_) stepHook_(Step::FlagCleared);
  openRequest(token);
  if (stepHook_) stepHook_(Step::Opened);
  {
    wire::control::ZuvoMessage message;
    ControlMessageBuilder::buildSessionRequest(message, destinations);
    const ControlSender::SendResult sent = sender_.sendControlMessage(message);
    if (sent == ControlSender::SendResult::Sent) {
      std::lock_guard l(ledgerMutex_);
      if (waiting_ == token) waitingWritten_ = true;
    } else {
      withdrawRequest(token);
      platform::logInfo(kTag, "session request not sent: waiting for nothing");
    }
  }

  platform::Clock& clock = platform::currentClock();
  const double start = clock.monotonic();
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  for (int i = 0; i < kPolls; ++i) {
    if (answeredFor(token)) {
      finish(token, /*timedOut=*/false);
      return answer_.result();
    }
    if ((i == kFirstWheelPoll || i == kSecondWheelPoll) && controller && controller->respondsToShowResponseWheel()) {
      platform::RunLoop::main().perform([controller] { controller->showResponseWheel(); });
    }
    polls_.store(i + 1, std::memory_order_release);
    // Deadlines from the write, so the polls stay 250 ms apart however long each takes.
    clock.waitUntil(lock, cv, start + (i + 1) * kPollSeconds, [] { return false; });
  }
  finish(token, /*timedOut=*/true);
  platform::logInfo(kTag, "no answer to the session request");
  return 2;
}

bool SessionRequest::admits(const wire::control::ZuvoMessage& envelope, ConnectionState::Generation generation) {
  // The dispatcher takes a registration answer before a session answer in the same envelope.
  if (envelope.has_registerresps() || !envelope.has_sessionresps()) return true;
  return acceptAnswer(generation);
}

void SessionRequest::resetLedgerLocked(ConnectionState::Generation generation) {
  // The requests of an earlier connection were lost with it; none of their answers can come here.
  ledgerGeneration_ = generation;
  expected_.clear();
}

void SessionRequest::forgetExpiredLocked(double now) {
  std::erase_if(expected_, [now](const Expected& e) { return e.forgetAt <= now; });
}

ConnectionState::Generation SessionRequest::openRequest(std::uint64_t token) {
  const ConnectionState::Generation generation = state_.current();
  std::lock_guard l(ledgerMutex_);
  if (generation > ledgerGeneration_) resetLedgerLocked(generation);
  forgetExpiredLocked(platform::currentClock().monotonic());
  if (generation == ledgerGeneration_) expected_.push_back({token, std::numeric_limits<double>::infinity()});
  waiting_ = token;
  waitingWritten_ = false;
  waitRefused_ = false;
  return generation;
}

void SessionRequest::withdrawRequest(std::uint64_t token) {
  std::lock_guard l(ledgerMutex_);
  std::erase_if(expected_, [token](const Expected& e) { return e.token == token; });
}

void SessionRequest::finish(std::uint64_t token, bool timedOut) {
  std::lock_guard l(ledgerMutex_);
  if (waiting_ == token) waiting_ = 0;
  if (!timedOut) return;
  // Written off. Its answer may still come: refuse it for a while, then forget it. When this wait
  // refused an answer as an earlier request's, that answer may have been this one's: expect nothing.
  const double forgetAt = platform::currentClock().monotonic() + kLateAnswerSeconds;
  for (auto it = expected_.begin(); it != expected_.end(); ++it) {
    if (it->token != token) continue;
    if (waitRefused_) {
      expected_.erase(it);
    } else {
      it->forgetAt = forgetAt;
    }
    break;
  }
  waitRefused_ = false;
}

bool SessionRequest::answeredFor(std::uint64_t token) const {
  {
    std::lock_guard l(ledgerMutex_);
    if (accepted_ != token) return false;
  }
  return answer_.received();
}

bool SessionRequest::acceptAnswer(ConnectionState::Generation generation) {
  std::lock_guard l(ledgerMutex_);
  if (generation < ledgerGeneration_) {
    platform::logInfo(kTag, "ignoring a session answer from a replaced connection");
    return false;
  }
  if (generation > ledgerGeneration_) resetLedgerLocked(generation);
  forgetExpiredLocked(platform::currentClock().monotonic());
  if (expected_.empty()) {
    platform::logInfo(kTag, "ignoring a session answer while no request waits for one");
    return false;
  }
  const Expected answered = expected_.front();
  expected_.pop_front();
  if (waiting_ != 0 && answered.token == waiting_) {
    accepted_ = answered.token;
    // Set again by the dispatcher once the answer's fields are stored.
    answer_.clearReceived();
    return true;
  }
  // The late answer of a request that timed out. Arriving after the waiting request went out, it
  // could also be that request's own (the earlier answer lost): noted for the write-off.
  if (waiting_ != 0 && waitingWritten_) waitRefused_ = true;
  platform::logInfo(kTag, "ignoring a session answer to an earlier request");
  return false;
}

}  // namespace zuvo
