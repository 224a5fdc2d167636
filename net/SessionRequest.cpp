#include "net/SessionRequest.h"

#include <condition_variable>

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
  // Cleared before the write, so an answer that arrives before the first poll is not lost.
  answer_.clearReceived();
  {
    wire::control::ZuvoMessage message;
    ControlMessageBuilder::buildSessionRequest(message, destinations);
    // Counted before the write: its answer may be handled before the write returns.
    const ConnectionState::Generation generation = state_.current();
    noteRequest(generation);
    const ControlSender::SendResult sent = sender_.sendControlMessage(message);
    if (sent != ControlSender::SendResult::Sent) {
      withdrawRequest(generation);
      platform::logInfo(kTag, "session request not sent: waiting for nothing");
    }
  }

  platform::Clock& clock = platform::currentClock();
  const double start = clock.monotonic();
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock lock(mutex);
  for (int i = 0; i < kPolls; ++i) {
    if (answer_.received()) return answer_.result();
    if ((i == kFirstWheelPoll || i == kSecondWheelPoll) && controller && controller->respondsToShowResponseWheel()) {
      platform::RunLoop::main().perform([controller] { controller->showResponseWheel(); });
    }
    polls_.store(i + 1, std::memory_order_release);
    // Deadlines from the write, so the polls stay 250 ms apart however long each takes.
    clock.waitUntil(lock, cv, start + (i + 1) * kPollSeconds, [] { return false; });
  }
  platform::logInfo(kTag, "no answer to the session request");
  return 2;
}

bool SessionRequest::admits(const wire::control::ZuvoMessage& envelope, ConnectionState::Generation generation) {
  // The dispatcher takes a registration answer before a session answer in the same envelope.
  if (envelope.has_registerresps() || !envelope.has_sessionresps()) return true;
  if (acceptAnswer(generation)) return true;
  platform::logInfo(kTag, "ignoring a session answer to an earlier request");
  return false;
}

void SessionRequest::resetLedgerLocked(ConnectionState::Generation generation) {
  ledgerGeneration_ = generation;
  requestsWritten_ = 0;
  answersReceived_ = 0;
}

void SessionRequest::noteRequest(ConnectionState::Generation generation) {
  std::lock_guard l(ledgerMutex_);
  if (generation > ledgerGeneration_) resetLedgerLocked(generation);
  if (generation == ledgerGeneration_) ++requestsWritten_;
}

void SessionRequest::withdrawRequest(ConnectionState::Generation generation) {
  std::lock_guard l(ledgerMutex_);
  if (generation == ledgerGeneration_ && requestsWritten_ > 0) --requestsWritten_;
}

bool SessionRequest::acceptAnswer(ConnectionState::Generation generation) {
  std::lock_guard l(ledgerMutex_);
  if (generation < ledgerGeneration_) return false;
  if (generation > ledgerGeneration_) resetLedgerLocked(generation);
  ++answersReceived_;
  // The n-th answer on a connection answers its n-th request; an answer beyond the requests
  // written (one the server sent of its own) is taken, as every answer was before counting.
  return answersReceived_ >= requestsWritten_;
}

}  // namespace zuvo
