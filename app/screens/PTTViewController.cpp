/*
 * Runs the push-to-talk screen: a press on the talk button opens a session or talks in the running
 * one, and session and connection events recolour the background, show toasts or raise a
 * connecting overlay. A press is recorded on the main thread and then worked through on a thread
 * of its own, which touches views only through onMain. The held flag, under buttonMutex_, settles
 * races between that thread and a release. Process-wide flags let one processing run at a time
 * across all screens. Events from the notification centre are also passed to the main thread,
 * through weak references, so a screen that has gone ignores them.
 */
#include "app/screens/PTTViewController.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>

#include "app/screens/ChatViewController.h"
#include "app/screens/ScreenServices.h"
#include "chat/Chat.h"
#include "chat/ChatParticipant.h"
#include "chat/ChatManager.h"
#include "contacts/Localizer.h"
#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Layer.h"
#include "platform/ui/ProgressHud.h"
#include "platform/ui/Window.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;

namespace {

constexpr const char* kTag = "screens";

// Process-wide state of the press processing, shared by every push-to-talk screen.
std::atomic<bool> gButtonDownBusy{false};
// Taken by the processing that asks for a session and cleared at the end of each processing.
std::atomic<bool> gRequestInProgress{false};
// Seconds since 1970 of the last restart after a failed request; 0 before the first.
std::atomic<double> gLastForceRestartTime{0};

// Running processings, so that tests and shutdown can wait for them.
std::mutex gProcessingMutex;
// Signalled after each decrement of the count; waiters test for zero themselves.
std::condition_variable gProcessingEnded;
// Guarded by gProcessingMutex. It goes up before the thread starts, so a wait begun right after a
// press already counts that press.
int gProcessing = 0;

std::mutex gHookMutex;
std::function<void(PTTViewController::ProcessingPoint)> gHook;

// Copies the hook under the lock and calls it outside, so a hook may block or install another hook
// without holding up setProcessingHook.
void atPoint(PTTViewController::ProcessingPoint point) {
  std::function<void(PTTViewController::ProcessingPoint)> hook;
  {
    std::lock_guard lock(gHookMutex);
    hook = gHook;
  }
  if (hook) hook(point);
}

// The talk button's pictures: the bundle's, else a plain disc drawn here.
Image buttonImage(const char* name, const Color& colour) {
  if (auto image = Image::named(name, "png")) return *image;
  constexpr int kSize = 160;
  Image disc(kSize, kSize);
  auto* px = disc.mutablePixels();
  // The middle of 160 pixels is 79.5, between pixels 79 and 80, which keeps the disc symmetrical.
  const double c = (kSize - 1) / 2.0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double dx = x - c, dy = y - c;
      const double d = std::sqrt(dx * dx + dy * dy);
      // Pixels outside the circle are left as the new image has them.
      if (d > c) continue;
      // The outer 6 pixels, beyond 73.5, form a darker rim at 0.55. Inside it the shade falls from
      // 1.0 at the centre to about 0.68 next to the rim.
      const double shade = d > c - 6 ? 0.55 : 1.0 - 0.35 * (d / c);
      // A colour part of 0.85 on the rim gives 0.85 * 0.55 * 255 = 119.2, cut to 119. The clamp
      // keeps each part within its 8 bits.
      auto ch = [&](double v) { return static_cast<std::uint32_t>(std::clamp(v * shade, 0.0, 1.0) * 255); };
      // Packed as alpha, red, green, blue from the top byte down, fully opaque.
      px[y * kSize + x] = (0xFFu << 24) | (ch(colour.r) << 16) | (ch(colour.g) << 8) | ch(colour.b);
    }
  }
  disc.setSourceName(std::string(name) + ".png");
  return disc;
}

}  // namespace

PTTViewController::PTTViewController() = default;

// The timer and the observers hold only weak references, so they do not delay this destructor. The
// observers are keyed by this address and must go before it can be reused.
PTTViewController::~PTTViewController() {
  platform::logDebug(kTag, "-[PTTViewController dealloc]");
  if (HUDTimeoutCounter_) HUDTimeoutCounter_->invalidate();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

bool PTTViewController::buttonDownBusy() { return gButtonDownBusy.load(); }
bool PTTViewController::requestInProgress() { return gRequestInProgress.load(); }

// Returns true as soon as no processing is running, at once if there is none, and false when the
// time runs out first. The limit is real time, not the time of platform::currentClock().
bool PTTViewController::waitForPressProcessing(double realSeconds) {
  std::unique_lock lock(gProcessingMutex);
  return gProcessingEnded.wait_for(lock, std::chrono::duration<double>(realSeconds), [] { return gProcessing == 0; });
}

// Leaves the count and the hook alone. Call it with no processing running, because clearing the
// busy flag would let a second one start beside the first.
void PTTViewController::resetProcessState() {
  gButtonDownBusy = false;
  gRequestInProgress = false;
  gLastForceRestartTime = 0;
}

// An empty function switches the hook off, as atPoint tests it before calling.
void PTTViewController::setProcessingHook(std::function<void(ProcessingPoint)> hook) {
  std::lock_guard lock(gHookMutex);
  gHook = std::move(hook);
}

void PTTViewController::loadView() {
  auto root = View::make(Rect(0, 0, 320, 416));
  root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  root->setBackgroundColor(Color::black());

  pttStateImage = ImageView::create(Rect(80, 118, 160, 160));
  pttStateImage->setAutoresizingMask(kFlexibleLeftMargin | kFlexibleRightMargin | kFlexibleTopMargin |
                                     kFlexibleBottomMargin);
  pttStateImage->setName("pttStateImage");
  root->addSubview(pttStateImage);

  // The talk button lies over the picture of its state; its title is what the driver taps.
  pttButton = Button::create(ButtonType::Custom, Rect(80, 118, 160, 160));
  // The same mask as the picture keeps the two on top of each other when the root view changes
  // size.
  pttButton->setAutoresizingMask(pttStateImage->autoresizingMask());
  pttButton->setName("pttButton");
  pttButton->setTitle(localized("Talk"));
  pttButton->setTitleColor(Color::whiteColor());
  pttButton->setTitleFont(Font::boldSystem(22));
  auto self = sharedAs<PTTViewController>();
  pttButton->addTarget(self, &PTTViewController::pttButtonDepressed, kTouchDown);
  // All three ways a touch can end lead to the same release, so sliding off the button or a
  // cancelled touch cannot leave it held.
  pttButton->addTarget(self, &PTTViewController::pttButtonReleased, kTouchUpInside | kTouchUpOutside | kTouchCancel);
  root->addSubview(pttButton);

  simulToastButton = Button::create(ButtonType::RoundedRect, Rect(20, 330, 280, 44));
  simulToastButton->setAutoresizingMask(kFlexibleWidth | kFlexibleTopMargin);
  simulToastButton->setName("simulToastButton");
  // This button serves only as a text label for toasts and takes no touches.
  simulToastButton->setUserInteractionEnabled(false);
  root->addSubview(simulToastButton);
  setView(root);
}

// The pictures and the gradient are made before the calls that use them: setBgRed and setBgBlue
// skip the colours while gradient_ is null.
void PTTViewController::viewDidLoad() {
  resizeForiPhone5();
  simulToastButton->setHidden(true);
  picPttDown_ = buttonImage("pttbuttonon", Color::rgb(0.85, 0.2, 0.15));
  picPttUp_ = buttonImage("pttbuttonoff", Color::rgb(0.55, 0.6, 0.68));
  setPttButtonImageUp();

  gradient_ = GradientLayer::create();
  gradient_->setFrame(view().bounds());
  // Index 0 puts the gradient beneath the layers of the picture and the buttons.
  view().layer().insertSublayer(gradient_, 0);

  auto services = ScreenServices::current();
  // The session may have begun before this screen was loaded, so its state is read here and the
  // observers follow it from then on.
  if (services->chatManager().isInPTTSession()) {
    setBgRed();
  } else {
    setBgBlue();
  }
  if (!services->isConnected()) showOptimizer();

  observe("SESSION_DID_START", [](PTTViewController& s, const platform::Notification&) { s.setBgRed(); });
  observe("SESSION_DID_END", [](PTTViewController& s, const platform::Notification&) { s.setBgBlue(); });
  observe("SIMUL_TALK_DETECTED", [](PTTViewController& s, const platform::Notification&) { s.showSimulTalkAlert(); });
  observe("ContactsNotOnZuvo", [](PTTViewController& s, const platform::Notification& n) {
    // A missing or non-text entry gives an empty message; the invitation alert is shown all the
    // same.
    const auto* text = n.info("PeerRecommendationMsgKey");
    s.recommendToPeers(text && text->isText() ? *text->asText() : std::string());
  });
  observe("Connecting", [](PTTViewController& s, const platform::Notification&) { s.showOptimizer(); });
  observe("Connected", [](PTTViewController& s, const platform::Notification&) { s.hideOptimizer(); });
}

void PTTViewController::observe(const char* name,
                                std::function<void(PTTViewController&, const platform::Notification&)> handler) {
  // The notification centre keeps the handler, so a strong reference there would keep the screen
  // alive and its destructor would never run to remove it.
  std::weak_ptr<PTTViewController> weak = sharedAs<PTTViewController>();
  platform::NotificationCenter::defaultCenter().addObserver(
      this, name, nullptr, [weak, handler](const platform::Notification& notification) {
        // Posted on the session or control thread: only hand over to the main thread, without waiting.
        platform::RunLoop::main().perform([weak, handler, notification] {
          if (auto self = weak.lock()) handler(*self, notification);
        });
      });
}

// Work is dropped silently if the screen is gone by the time the main loop gets to it. It returns
// without waiting, so the caller must not count on the work being done.
void PTTViewController::onMain(std::function<void(PTTViewController&)> work) {
  std::weak_ptr<PTTViewController> weak = sharedAs<PTTViewController>();
  platform::RunLoop::main().perform([weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void PTTViewController::viewWillAppear(bool) { platform::Analytics::logEvent("PTTScreen Shown"); }

void PTTViewController::viewWillDisappear(bool) {
  // The timer exists from showOptimizer until hideOptimizer, so it tells whether an overlay is
  // still pending.
  if (HUDTimeoutCounter_) hideOptimizer();
}

// viewDidLoad registers the observers again when the view is reloaded; without this removal each
// event would be handled twice.
void PTTViewController::viewDidUnload() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// ---- The talk button ----

bool PTTViewController::isHeld() const {
  std::lock_guard lock(buttonMutex_);
  return held_;
}

// Records the press and starts the processing thread. The held flag and the picture change even
// when a processing is already running, so that one sees the latest state of the finger.
void PTTViewController::pttButtonDepressed() {
  platform::logInfo(kTag, "-[PTTViewController pttButtonDepressed:]");
  {
    std::lock_guard lock(buttonMutex_);
    held_ = true;
  }
  setPttButtonImageDown();
  bool expected = false;
  if (!gButtonDownBusy.compare_exchange_strong(expected, true)) return;  // one processing at a time

  // The conversation and the services are taken here, on the main thread; the thread keeps this
  // screen alive for the calls it makes back.
  std::shared_ptr<Chat> chat;
  // With the chat screen gone, chat stays null and the processing ends in the toast that asks for
  // contacts.
  if (auto owner = chatController.lock()) chat = owner->chat();
  auto services = ScreenServices::current();
  auto self = sharedAs<PTTViewController>();
  {
    std::lock_guard lock(gProcessingMutex);
    ++gProcessing;
  }
  platform::Thread::start(
      "ptt-button",
      [self, chat, services]() mutable {
        self->processButtonDown(chat, services);
        // The screens are let go on the main thread: the last reference may be this one.
        platform::RunLoop::main().perform([self = std::move(self), chat = std::move(chat)] {});
        // The count falls last, so a waiter that sees zero knows the flags are cleared and the
        // references have been handed to the main loop.
        std::lock_guard lock(gProcessingMutex);
        --gProcessing;
        gProcessingEnded.notify_all();
      },
      true);
}

bool PTTViewController::buttonDownIfHeld(const ScreenServices& services) {
  // The test of the held flag and the setting of the button are one step: a release either comes
  // before it (nothing is set) or after it (and sets the button up again).
  std::lock_guard lock(buttonMutex_);
  // After a quick tap the release has already cleared the flag, and setting the button now would
  // leave it down with no finger on it.
  if (!held_) return false;
  services.setButtonDown(true);
  return true;
}

// Works through one press off the main thread: check for recipients, ask whether a session is
// allowed, set the button, then request a session if none is running. The points passed to atPoint
// mark the gaps where a release or another event can fall between two steps.
void PTTViewController::processButtonDown(std::shared_ptr<Chat> chat, std::shared_ptr<const ScreenServices> services) {
  using P = ProcessingPoint;
  try {
    atPoint(P::Start);
    // No chat and a chat without numbers are treated alike.
    const std::vector<std::string> numbers = chat ? chat->participantNumbers() : std::vector<std::string>{};
    atPoint(P::Participants);
    if (numbers.empty()) {
      onMain([](PTTViewController& s) { s.showAlertToast(localized("Select contact(s) first")); });
    } else {
      onMain([](PTTViewController& s) {
        // Only while the button is still held: a highlight after the release would stay on.
        if (s.isHeld()) s.pttButton->setHighlighted(true);
      });
      atPoint(P::Highlighted);
      // A refusal ends the press here: the message comes up as an alert and the button is never
      // set down.
      if (!services->getAllowSession()) {
        const std::string message = Localizer::localize(services->getMessage());
        atPoint(P::AllowChecked);
        onMain([message](PTTViewController&) {
          AlertView::create(localized("Alert"), message, {}, localized("OK"))->show();
        });
      } else {
        atPoint(P::AllowChecked);
        const std::string message = services->getMessage();
        // A message can also come with permission; it is shown as a toast and the press goes on.
        if (!message.empty()) {
          const std::string text = Localizer::localize(message);
          onMain([text](PTTViewController& s) { s.showAlertToast(text); });
        }
        atPoint(P::BeforeButtonDown);
        // The result is not needed: after a quick tap the button stays up, but the session is
        // still requested.
        buttonDownIfHeld(*services);
        atPoint(P::AfterButtonDown);

        bool idle = false;
        // Inside a running session the test stops at isInSession, and the press has done its work
        // by setting the button. The exchange lets only one caller go on to request a session.
        if (!services->isInSession() && gRequestInProgress.compare_exchange_strong(idle, true)) {
          atPoint(P::BeforeRequest);
          const std::int32_t result = services->requestSession(numbers, sharedAs<PTTViewController>());
          atPoint(P::AfterRequest);
          switch (result) {
            case 0: {
              // chat cannot be null here, since the list of numbers would have been empty and the
              // request never reached.
              const auto destinations = chat->participantNumbers();
              services->startSession(services->getSessionId(), services->getMediaServerHost(),
                                     services->getMediaServerPort(), true, destinations);
              platform::Analytics::logEvent("Call Outgoing-Success");
              break;
            }
            case 1:
              platform::Analytics::logEvent("Call Outgoing-Rejected");
              break;
            case 2: {
              onMain([](PTTViewController& s) { s.showAlertToast(localized("Failed to connect - Try again later")); });
              const double now = platform::currentClock().now();
              const double last = gLastForceRestartTime.load();
              // The first failure restarts at once, later ones only when more than the interval
              // has passed since the last restart. A failure exactly at the interval does not
              // restart, and skipped failures leave the stored time as it was.
              if (last == 0 || now - last > kForceRestartIntervalSeconds) {
                gLastForceRestartTime = now;
                services->forceRestart();
              }
              platform::Analytics::logEvent("Call Outgoing-Failed");
              break;
            }
            default:
              platform::Analytics::logEvent("Call Outgoing-Error");
              break;
          }
        }
      }
    }
  } catch (const std::exception& e) {
    // An exception that got past this point would skip the clearing of the flags below, and every
    // later press would be ignored as busy.
    platform::logError(kTag, std::string("press processing failed: ") + e.what());
  }
  // The request flag is cleared before the busy flag. The other way round, a new press could take
  // the request flag and have it cleared by this older processing.
  gRequestInProgress = false;
  gButtonDownBusy = false;
  // The flags are already free here, but the count is not yet down, so a wait for the processing
  // also covers the hook.
  atPoint(P::End);
}

void PTTViewController::pttButtonReleased() {
  platform::logInfo(kTag, "-[PTTViewController pttButtonReleased:]");
  auto services = ScreenServices::current();
  {
    std::lock_guard lock(buttonMutex_);
    held_ = false;
    // Set under the same lock as the flag, so buttonDownIfHeld cannot set the button down after
    // this release.
    services->setButtonDown(false);
  }
  // The processing sets the highlight on the main thread after checking the held flag, so a
  // request for it that runs after this line does nothing.
  pttButton->setHighlighted(false);
  setPttButtonImageUp();
  services->buttonUpSound();
}

void PTTViewController::setPttButtonImageUp() {
  if (pttStateImage) pttStateImage->setImage(picPttUp_);
}

void PTTViewController::setPttButtonImageDown() {
  if (pttStateImage) pttStateImage->setImage(picPttDown_);
}

// ---- Colours ----

void PTTViewController::setBgBlue() {
  red_ = false;
  if (gradient_) gradient_->setColors({Color::rgb(0.16, 0.32, 0.72), Color::black()});
  // Leaving a session also puts the button up in the services. The held flag is untouched, so a
  // finger still resting on the button does not by itself set it down again.
  ScreenServices::current()->setButtonDown(false);
}

void PTTViewController::setBgRed() {
  red_ = true;
  if (gradient_) gradient_->setColors({Color::rgb(0.78, 0.1, 0.08), Color::black()});
  // The time of the talk is noted on the chat when the session starts, and also when the screen
  // loads during a session. Without a chat only the colour changes.
  if (auto owner = chatController.lock(); owner && owner->chat()) owner->chat()->setLastPTTDate(platform::Date{platform::currentClock().now()});
}

// ---- Toasts, alerts, invitation ----

void PTTViewController::showAlertToast(const std::string& text) {
  view().bringSubviewToFront(simulToastButton.get());
  simulToastButton->setTitle(text);
  // The previous toast faded this same button to 0, so it has to be made opaque again. A new toast
  // replaces the text of one still showing.
  simulToastButton->setAlpha(1.0);
  simulToastButton->setHidden(false);
  // The animation may outlive the screen, so it holds the button weakly.
  std::weak_ptr<Button> toast = simulToastButton;
  Animator::animate(
      kToastFadeSeconds, [toast] { if (auto t = toast.lock()) t->setAlpha(0); }, {}, 0, "fadeout");
}

void PTTViewController::showResponseWheel() { showAlertToast(localized("Connecting")); }

void PTTViewController::showSimulTalkAlert() { showAlertToast(localized("Simultaneous Talk Detected")); }

void PTTViewController::recommendToPeers(const std::string& text) {
  auto alert = AlertView::create("", text, sharedAs<PTTViewController>(), localized("Cancel"), {localized("Invite...")});
  // The tag lets alertViewClickedButtonAtIndex tell this alert from others that report to the
  // screen.
  alert->setTag(kInviteAlertTag);
  alert->show();
  ScreenServices::current()->playErrorSound();
}

void PTTViewController::alertViewClickedButtonAtIndex(AlertView& alert, int buttonIndex) {
  // Index 0 is Cancel; the one other button, at index 1, is the invitation.
  if (alert.tag() == kInviteAlertTag && buttonIndex != 0) sendSmsInvite();
}

void PTTViewController::sendSmsInvite() {
  auto owner = chatController.lock();
  if (!owner || !owner->chat()) return;
  // Every participant of the conversation, not only those not on the service.
  std::vector<std::string> numbers;
  for (const auto& participant : owner->chat()->participants()) {
    if (participant) numbers.push_back(participant->phoneNumber());
  }
  // The member keeps the sender alive while the composer is open; SMSSenderDidDismiss lets it go.
  smsSender_ = SmsSender::initWithDelegate(weakAs<platform::ui::InterfaceOwner>());
  smsSender_->composerSmsTo(numbers, *owner);
}

// The sender keeps itself alive until this call has returned.
void PTTViewController::SMSSenderDidDismiss() { smsSender_.reset(); }

// ---- The connecting overlay ----

void PTTViewController::showOptimizer() {
  // Outside the active state nothing happens at all: no overlay, and a timer already running is
  // left as it is.
  if (Application::shared().applicationState() != ApplicationState::Active) return;
  // One overlay per screen: a second show only restarts the time-out.
  if (ProgressHud::countOn(view()) == 0) {
    auto hud = ProgressHud::showOn(view(), true);
    hud->setCenter(view().bounds().center());
    hud->setLabelText(platform::formatString("%@\n\n\n\n", {localized("Optimizing...")}));
  }
  // A hide queued earlier but not yet run reads this flag and leaves the overlay up.
  overlayWanted_ = true;
  if (HUDTimeoutCounter_) HUDTimeoutCounter_->invalidate();
  std::weak_ptr<PTTViewController> weak = sharedAs<PTTViewController>();
  // Fires once and takes the overlay down even if no "Connected" event ever arrives.
  HUDTimeoutCounter_ = platform::RunLoop::main().addTimer(kOptimizerTimeoutSeconds, false, [weak](platform::Timer&) {
    if (auto self = weak.lock()) self->hideOptimizer();
  });
}

// Stops the time-out at once but removes the overlay later. If a show follows in the same turn of
// the loop, overlayWanted_ is true again when the queued work runs, and the overlay stays without
// flicker.
void PTTViewController::hideOptimizer() {
  if (HUDTimeoutCounter_) {
    HUDTimeoutCounter_->invalidate();
    HUDTimeoutCounter_.reset();
  }
  overlayWanted_ = false;
  // Hidden at the next turn of the main loop, unless a show came meanwhile.
  onMain([](PTTViewController& s) {
    if (!s.overlayWanted_ && s.isViewLoaded()) {
      // Repeats until hideOn finds no overlay left on the view.
      while (ProgressHud::hideOn(s.view(), true)) {
      }
    }
  });
}

void PTTViewController::resizeForiPhone5() {
  // Only a view in a window has a bottom edge to compare with the window's.
  auto* window = view().window();
  if (!window) return;
  const double windowHeight = window->bounds().height();
  // Converting to nullptr gives window coordinates, so the two heights can be compared.
  const double bottom = view().convertPointTo(Point{0, view().bounds().height()}, nullptr).y;
  if (windowHeight == bottom) return;
  Rect frame = view().frame();
  // With a window 568 high and a view 416 high that ends at 480, the difference of 88 makes the
  // view 504 high. A view reaching below the window gets a negative difference and shrinks.
  frame.size.height += windowHeight - bottom;
  view().setFrame(frame);
}

}  // namespace zuvo
