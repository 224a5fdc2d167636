#pragma once
// The push-to-talk mode of a conversation: the talk button, the session state as the background
// colour (blue to black without a session, red to black with one), short messages that fade out
// (toasts), the "Optimizing..." overlay while the control channel connects, and the SMS invitation
// offered when the called peers do not use the service.
//
// Pressing the talk button starts the press processing on a thread of its own (at most one runs in
// the process): it requests a session for the conversation's participants when none runs, and sets
// the session manager's button down while the talk button is still held. The held flag and the
// session manager's button change together under one lock, so a release always leaves the button
// up, whenever it comes during the processing.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/SmsSender.h"
#include "net/SessionRequestController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform {
class Thread;
class Timer;
struct Notification;
}  // namespace zuvo::platform

namespace zuvo::platform::ui {
class Button;
class GradientLayer;
class ImageView;
class Control;
}  // namespace zuvo::platform::ui

namespace zuvo {

class Chat;
class ChatViewController;
struct ScreenServices;

class PTTViewController : public platform::ui::ViewController,
                          public platform::ui::AlertViewDelegate,
                          public SessionRequestController,
                          public SmsSenderDelegate {
public:
  static constexpr double kToastFadeSeconds = 5.0;
  static constexpr double kOptimizerTimeoutSeconds = 10.0;
  static constexpr double kForceRestartIntervalSeconds = 60.0;
  static constexpr int kInviteAlertTag = 5;

  PTTViewController();
  ~PTTViewController() override;
  const char* className() const override { return "PTTViewController"; }

  // The owning conversation screen (not owned); its chat is the conversation.
  std::weak_ptr<ChatViewController> chatController;
  // Outlets.
  std::shared_ptr<platform::ui::Button> pttButton;
  std::shared_ptr<platform::ui::ImageView> pttStateImage;
  std::shared_ptr<platform::ui::Button> simulToastButton;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;

  // The talk button's touch down, and its release (up inside, up outside, cancel).
  void pttButtonDepressed();
  void pttButtonReleased();

  void setPttButtonImageUp();
  void setPttButtonImageDown();
  void setBgBlue();
  void setBgRed();
  void showAlertToast(const std::string& text);
  void showSimulTalkAlert();
  void recommendToPeers(const std::string& text);
  void sendSmsInvite();
  void SMSSenderDidDismiss() override;
  // The sender of a running SMS invitation, or nullptr.
  const std::shared_ptr<SmsSender>& smsSender() const { return smsSender_; }
  void showOptimizer();
  void hideOptimizer();
  void resizeForiPhone5();

  // SessionRequestController.
  bool respondsToShowResponseWheel() const override { return true; }
  void showResponseWheel() override;

  void alertViewClickedButtonAtIndex(platform::ui::AlertView& alert, int buttonIndex) override;

  // Whether the background shows a running session (red) or none (blue).
  bool showsSessionColours() const { return red_; }
  bool isHeld() const;
  const std::shared_ptr<platform::ui::GradientLayer>& gradient() const { return gradient_; }

  // Process-wide state of the press processing.
  static bool buttonDownBusy();
  static bool requestInProgress();
  // Waits up to `realSeconds` for a running press processing to end (tests, shutdown).
  static bool waitForPressProcessing(double realSeconds);
  // Clears the process-wide values (tests): nothing may be processing.
  static void resetProcessState();
  // Points in the press processing where tests may act (a release, for instance).
  enum class ProcessingPoint { Start, Participants, Highlighted, AllowChecked, BeforeButtonDown, AfterButtonDown,
                               BeforeRequest, AfterRequest, End };
  static void setProcessingHook(std::function<void(ProcessingPoint)> hook);

private:
  std::shared_ptr<SmsSender> smsSender_;
  void processButtonDown(std::shared_ptr<Chat> chat, std::shared_ptr<const ScreenServices> services);
  // Sets the session manager's button down when the talk button is still held; true when it did.
  bool buttonDownIfHeld(const ScreenServices& services);
  void observe(const char* name, std::function<void(PTTViewController&, const platform::Notification&)> handler);
  void onMain(std::function<void(PTTViewController&)> work);

  std::optional<platform::ui::Image> picPttDown_;
  std::optional<platform::ui::Image> picPttUp_;
  std::shared_ptr<platform::ui::GradientLayer> gradient_;
  std::shared_ptr<platform::Timer> HUDTimeoutCounter_;
  bool red_ = false;
  bool overlayWanted_ = false;
  // The talk button is held; guarded by buttonMutex_ together with the session manager's button.
  mutable std::mutex buttonMutex_;
  bool held_ = false;
};

}  // namespace zuvo
