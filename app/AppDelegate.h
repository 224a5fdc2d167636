#pragma once
// The application delegate: the launch sequence in its fixed order, the life-cycle handlers (the
// reconnect rule on becoming active, the daily usage event), the background keep-alive, and the
// push and local notifications (registration and token text, payloads in each application state,
// the in-application alert, the opening of a notification's conversation over a new chat list).
//
// Everything it reaches beyond the view tree and the preferences goes through Parts, the real
// client's by default; tests give recording fakes. Main thread only, except keepAliveHandler.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationDelegate.h"

namespace zuvo::platform::ui {
class NavigationController;
class Window;
}  // namespace zuvo::platform::ui

namespace zuvo {

class AppDelegate : public platform::ui::ApplicationDelegate, public platform::ui::AlertViewDelegate {
public:
  static constexpr double kReconnectAfterSeconds = 240.0;
  static constexpr double kKeepAlivePeriodSeconds = 600.0;
  static constexpr int kRemoteNotificationAlertTag = 6;
  static constexpr const char* kMainInterfaceFile = "MainWindow";

  struct Parts {
    // Control channel.
    std::function<void()> startControlThread;
    std::function<void()> checkTcpConnection;  // blocks up to 4 s
    std::function<void()> markServerContact;
    std::function<double()> secondsSinceServerContact;
    std::function<void()> dropControlConnection;
    std::function<void(bool)> setIsFg;
    std::function<void()> startReachabilityObserver;
    std::function<void()> sendRegistration;
    std::function<void(std::optional<std::string>)> setPushToken;
    // Session manager and sounds.
    std::function<bool()> isInSession;
    std::function<void(bool)> setButtonDown;
    std::function<void()> setRestartPlayer;
    std::function<void()> forceSpeakersAndBackgroundAudio;
    // Contacts and the object store.
    std::function<void()> startObservingSaves;
    std::function<void(int)> initAddressBookInBackground;
    // Chats.
    std::function<std::string(const std::vector<std::string>&)> chatIdWithParticipantNumbers;
    // Runs `work` off the main thread (the keep-alive's blocking check).
    std::function<void(std::function<void()>)> performInBackground;
    // Analytics and crash reports, each started once with its setting.
    std::function<void(const std::string&)> startAnalytics;
    std::function<void(const std::string&)> startCrashReporter;
  };
  static Parts realParts();

  explicit AppDelegate(Parts parts = realParts());
  ~AppDelegate() override;

  // Registers the main interface file: the window, its root navigation controller and the welcome
  // screen as its first screen (idempotent).
  static void registerMainInterface();

  // Outlets of the main interface file.
  std::shared_ptr<platform::ui::Window> window;
  std::shared_ptr<platform::ui::NavigationController> navigationController;

  bool applicationDidFinishLaunchingWithOptions(platform::ui::Application& app,
                                                const platform::ui::LaunchOptions& options) override;
  void applicationWillResignActive(platform::ui::Application&) override;
  void applicationDidEnterBackground(platform::ui::Application&) override;
  void applicationWillEnterForeground(platform::ui::Application&) override;
  void applicationDidBecomeActive(platform::ui::Application&) override;
  void applicationWillTerminate(platform::ui::Application&) override {}

  void checkAndGenerateDailyUniqueUserEvent();
  // Any thread: checks the control connection of a verified (or grandfathered) number.
  void keepAliveHandler();

  // Push and local notifications.
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(platform::ui::Application&,
                                                                  const platform::Bytes& token) override;
  void applicationDidFailToRegisterForRemoteNotificationsWithError(platform::ui::Application&,
                                                                  const std::string& error) override;
  void applicationDidReceiveRemoteNotification(platform::ui::Application& app,
                                               const platform::ValueDict& payload) override;
  void applicationDidReceiveLocalNotification(platform::ui::Application& app,
                                              const platform::ui::LocalNotification& notification) override;
  void handleRemoteNotificationWhileActive(const platform::ValueDict& payload);
  void handleNotification(const platform::ValueDict& info);
  void sendProviderDeviceToken();
  void alertViewClickedButtonAtIndex(platform::ui::AlertView& alert, int buttonIndex) override;

  // The token bytes as the platform describes them: "<" lower-case hex, a blank after every four
  // bytes but the last, ">".
  static std::string describeDeviceToken(const platform::Bytes& token);

  const std::optional<std::string>& pushToken() const { return pushToken_; }
  const std::optional<platform::ValueDict>& pendingNotificationInfo() const { return pendingNotificationInfo_; }
  // The info of a notification that came while the entered number was not verified yet: opened
  // once the verification screen has reported the number verified (the later one wins).
  const std::optional<platform::ValueDict>& infoAwaitingVerification() const { return infoAwaitingVerification_; }
  bool controlThreadStarted() const { return controlStarted_.load(); }

private:
  void startControlThreadOnce();
  void clearNotificationCenter(platform::ui::Application& app);
  // A number was entered but is neither verified nor grandfathered: the verification screen must
  // stay until it is.
  static bool numberAwaitsVerification();
  void observeVerification();

  Parts parts_;
  std::atomic<bool> controlStarted_{false};
  std::optional<std::string> pushToken_;
  std::optional<platform::ValueDict> pendingNotificationInfo_;
  std::optional<platform::ValueDict> infoAwaitingVerification_;
  // The in-application push alert on show, if any: later pushes fold into it.
  std::weak_ptr<platform::ui::AlertView> pushAlert_;
  bool observingVerification_ = false;
};

}  // namespace zuvo
