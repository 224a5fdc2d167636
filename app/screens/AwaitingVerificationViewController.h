#pragma once
// The verification of the own number. The screen opens a verification transaction (its id and the
// attempts left live in the preferences across launches), polls the verification service every 5 s
// over HTTPS until it answers, and checks the 3-digit code the user received locally against a code
// derived from the seed the service names, the verification constant (a setting) and the
// transaction id. Answers: "0" or nothing: poll again; "1": verified; "2": the country is not
// served; anything else: the seed. "Call me with the code" asks for the code by phone call, at most
// once in 10 s after the first. On success the number is marked verified, the control channel is
// checked (which starts it) and the chat list replaces the whole stack.
//
// Polling stops when the screen leaves the navigation stack or goes; an answer for a transaction
// that is no longer the pending one is ignored, and an answer with a status other than 2xx counts as
// a failed poll. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Clock.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform {
class Timer;
struct Notification;
}  // namespace zuvo::platform

namespace zuvo::platform::ui {
class Button;
class Label;
class TextField;
}  // namespace zuvo::platform::ui

namespace zuvo {

class AwaitingVerificationViewController : public platform::ui::ViewController,
                                           public platform::ui::AlertViewDelegate {
public:
  static constexpr double kPollSeconds = 5.0;
  // The longest one poll may take, however its answer trickles in.
  static constexpr double kPollDeadlineSeconds = 20.0;
  static constexpr double kCallRequestSpacingSeconds = 10.0;
  static constexpr double kChatListDelaySeconds = 0.1;
  // Posted on the main thread once the number is verified and the chat list has replaced this
  // screen (no object, no user info): a notification kept back meanwhile may open now.
  static constexpr const char* kDidVerifyNumberNotification = "DID_VERIFY_NUMBER_NOTIFICATION";
  static constexpr int kCodeLength = 3;
  static constexpr std::int64_t kAttemptsPerTransaction = 5;
  static constexpr const char* kTransactionIdKey = "pendingSMSConfirmationTransactionIdPref";
  static constexpr const char* kRetryKey = "pendingSMSConfirmationRetryPref";

  // What the screen reaches beyond the view tree; the real parts unless a test sets others.
  struct Services {
    // Starts one poll; exactly one of the handlers runs later on the main loop, unless cancelled.
    std::function<platform::HttpClient::RequestId(platform::HttpRequest, platform::HttpClient::Handler,
                                                  platform::HttpClient::Handler)>
        startRequest;
    std::function<void(platform::HttpClient::RequestId)> cancelRequest;
    // Checks (and so starts) the control channel, off the main thread.
    std::function<void()> verifiedConnectionCheck;
    std::function<std::shared_ptr<platform::ui::ViewController>()> makeChatList;
    std::function<std::uint32_t()> random;
  };
  static Services realServices();
  // Services that later screens of this kind are made with (tests); empty restores the real ones.
  static void setDefaultServices(std::optional<Services> services);

  // The pending transaction goes on (or one opens when none is pending); a poll follows 5 s later.
  static std::shared_ptr<AwaitingVerificationViewController> create();
  // A new transaction: the pending one is dropped first.
  static std::shared_ptr<AwaitingVerificationViewController> initWithChangedNumber();

  AwaitingVerificationViewController();
  ~AwaitingVerificationViewController() override;
  const char* className() const override { return "AwaitingVerificationViewController"; }

  static void registerInterfaces();

  // Outlets.
  std::shared_ptr<platform::ui::Label> messageLabel;
  std::shared_ptr<platform::ui::Button> button;
  std::shared_ptr<platform::ui::TextField> codeField;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidUnload() override;
  void viewDidDisappear(bool animated) override;

  void generateNewVerificationRequest();
  void generatePhoneVerificationRequest();
  std::string generateJSONDataForRequest(bool byPhoneCall);
  void pollForVerification();
  void textDidChange(const platform::Notification& notification);
  void phoneButtonTapped();
  void completeVerification();
  bool checkAgainstVerificationCode();
  // True when attempts remain.
  bool decrementRetryCount();
  void proceedToMainView();
  void loadChatListViewController();
  void alertViewClickedButtonAtIndex(platform::ui::AlertView& alert, int buttonIndex) override;

  // The expected code for a seed, constant and transaction id.
  static std::string expectedCode(const std::string& seed, const std::string& constant, const std::string& txn);
  // The first three decimal digits of a digest's text, in order, padded with "0".
  static std::string codeFromDigest(std::string_view hex);

  const std::optional<std::string>& code() const { return code_; }
  bool isPolling() const;
  int pollsSent() const { return pollsSent_; }

private:
  void schedulePoll(double seconds);
  void stopPolling();
  void verificationPollCompleted(const std::string& transaction, const platform::HttpResponse& response);
  void verificationPollFailed(const std::string& transaction, const platform::HttpResponse& response);
  void showAlert(const std::string& title, const std::string& message);

  Services services_;
  std::string requestData_;
  std::optional<std::string> code_ = std::string("@");
  bool firstCallAttempt_ = true;
  std::shared_ptr<platform::Timer> pollTimer_;
  std::optional<platform::HttpClient::RequestId> currentRequest_;
  bool observing_ = false;
  int pollsSent_ = 0;
};

}  // namespace zuvo
