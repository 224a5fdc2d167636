/*
 * Carries a talk press from the button to a started session. talk marks the button held and hands
 * the numbers to a thread that runs process, while press, release and endSession act on the
 * calling thread. busy_ lets one processing run at a time, and held_ decides whether that
 * processing may still set the button down. The client is reached only through the Operations
 * functions.
 */
#include "app/headless/HeadlessDriverPress.h"

#include "net/ControlRxTx.h"
#include "net/SessionRequestController.h"
#include "platform/base/Clock.h"
#include "platform/runloop/Thread.h"
#include "session/SessionManager.h"
#include "session/SessionManagerImpl.h"
#include "session/ZuVOSounds.h"

namespace zuvo {

namespace {

// The busy indication a session request asks for after 2 and 6 s.
class EventController final : public SessionRequestController {
public:
  explicit EventController(std::shared_ptr<HeadlessDriverOutput> output) : output_(std::move(output)) {}
  bool respondsToShowResponseWheel() const override { return true; }
  void showResponseWheel() override { output_->event("toast", "Connecting"); }

private:
  std::shared_ptr<HeadlessDriverOutput> output_;
};

}  // namespace

HeadlessDriverPress::Operations HeadlessDriverPress::clientOperations(std::shared_ptr<HeadlessDriverOutput> output) {
  // The requestSession function holds this controller, so it lives as long as the operations do.
  auto controller = std::make_shared<EventController>(std::move(output));
  Operations ops;
  ops.getAllowSession = [] { return SessionManager::getAllowSession(); };
  ops.getMessage = [] { return SessionManager::getMessage(); };
  ops.isInSession = [] { return SessionManager::isInSession(); };
  ops.setButtonDown = [](bool down) { SessionManager::setButtonDown(down); };
  ops.requestSession = [controller](const std::vector<std::string>& numbers) {
    return ControlRxTx::instance().requestSession(numbers, controller);
  };
  ops.startRequestedSession = [](const std::vector<std::string>& numbers) {
    ControlRxTx& control = ControlRxTx::instance();
    // Session id, host and port are read from the control channel at this moment, so the call
    // belongs after a request that was answered with 0.
    SessionManager::startSession(control.getSessionId(), control.getMediaServerHost(), control.getMediaServerPort(),
                                 true, numbers);
  };
  ops.stopSession = [] { SessionManager::stopSession(); };
  ops.waitForSessionEnd = [](double seconds) { return SessionManagerImpl::instance().waitForSessionThreadEnd(seconds); };
  ops.forceRestart = [] { ControlRxTx::instance().forceRestart(); };
  ops.buttonUpSound = [] { ZuVOSounds::instance().buttonUp(); };
  return ops;
}

HeadlessDriverPress::HeadlessDriverPress(Operations operations, std::shared_ptr<HeadlessDriverOutput> output)
    : ops_(std::move(operations)), output_(std::move(output)) {}

HeadlessDriverPress::~HeadlessDriverPress() = default;  // a processing still running keeps its own reference

void HeadlessDriverPress::talk(std::vector<std::string> numbers) {
  {
    std::lock_guard lock(buttonMutex_);
    // Set before the busy test, so that a processing already under way can still find the button
    // held.
    held_ = true;
  }
  // The exchange tests and sets in one step. When a processing runs, the numbers of this talk are
  // dropped.
  if (busy_.exchange(true)) {
    output_->event("talk-busy", "a press is being processed; the button is held");
    return;
  }
  if (thread_) thread_->join();  // the previous processing has ended (busy was clear)
  // The thread's own reference keeps the object alive until the processing ends; it requires that
  // the object is owned by a shared_ptr.
  auto self = shared_from_this();
  thread_ = platform::Thread::start("ptt-press", [self, numbers = std::move(numbers)] {
    self->process(numbers);
    // Cleared here and not in process, so that its early returns are covered too.
    self->requestInProgress_ = false;
    self->busy_ = false;
  });
}

void HeadlessDriverPress::process(const std::vector<std::string>& numbers) {
  if (numbers.empty()) {
    output_->event("toast", "Select contact(s) first");
    return;
  }
  if (!ops_.getAllowSession()) {
    output_->event("alert", ops_.getMessage());
    return;
  }
  // A message can come with an allowed session as well; then it is only shown and the press goes
  // on.
  if (const std::string message = ops_.getMessage(); !message.empty()) output_->event("toast", message);
  buttonDownIfHeld();
  // With a session running, the button alone is enough and no request is made.
  if (requestInProgress_.load() || ops_.isInSession()) return;
  requestInProgress_ = true;
  const std::int32_t result = ops_.requestSession(numbers);
  output_->event("talk-result", std::to_string(result));
  switch (result) {
    case 0: ops_.startRequestedSession(numbers); break;
    case 1: break;  // "ContactsNotOnZuvo" has named the peers
    case 2: {
      output_->event("toast", "Failed to connect - Try again later");
      const double now = platform::currentClock().monotonic();
      const double last = lastForceRestart_.load();
      // At most one restart in 60 s. The initial -1 lets the first one through; after a restart at
      // 100, a failure at 150 causes none and one at 161 does.
      if (last < 0 || now - last > kForceRestartSeconds) {
        lastForceRestart_ = now;
        ops_.forceRestart();
      }
      break;
    }
    // Any other result leaves just its talk-result line.
    default: break;
  }
}

bool HeadlessDriverPress::buttonDownIfHeld() {
  std::lock_guard lock(buttonMutex_);
  if (held_) ops_.setButtonDown(true);
  return held_;
}

bool HeadlessDriverPress::refusedWithoutSession() {
  // A talk being processed counts as a session on its way: its button can still be released.
  if (busy_.load() || ops_.isInSession()) return false;
  output_->event("refused:", "no session");
  return true;
}

void HeadlessDriverPress::press() {
  if (refusedWithoutSession()) return;
  {
    std::lock_guard lock(buttonMutex_);
    held_ = true;
  }
  if (!ops_.getAllowSession()) {
    output_->event("alert", ops_.getMessage());
    // The button stays marked as held until a release, though it was not set down here.
    return;
  }
  buttonDownIfHeld();
}

void HeadlessDriverPress::release() {
  if (refusedWithoutSession()) return;
  {
    std::lock_guard lock(buttonMutex_);
    held_ = false;
    ops_.setButtonDown(false);
  }
  // Played outside the lock, so that a processing waiting for the button is not delayed by the
  // sound.
  ops_.buttonUpSound();
}

void HeadlessDriverPress::endSession() {
  if (refusedWithoutSession()) return;
  ops_.stopSession();
}

bool HeadlessDriverPress::endSessionAndWait(double seconds) {
  // Called without asking whether a session runs, so unlike endSession this writes no refusal.
  ops_.stopSession();
  return ops_.waitForSessionEnd(seconds);
}

bool HeadlessDriverPress::waitIdle(double seconds) {
  if (!thread_) return true;
  // On a timeout the thread is kept and can be waited for again; once ended it is joined and
  // dropped.
  if (!thread_->waitForEnd(seconds)) return false;
  thread_->join();
  thread_.reset();
  return true;
}

}  // namespace zuvo
