#pragma once
// The application object: its state (active, inactive, background) with the delegate told first and
// the matching notification posted after; its windows and key window; the badge; local notifications
// (presented at once, cancelled, listed as delivered); registration for remote notifications giving a
// device token; the background keep-alive handler; opened URLs (recorded); the main interface file;
// and the queue of alerts and action sheets.
//
// One application is current at a time: constructing one makes it current until it is destroyed
// (tests make their own); shared() gives the current one, making a default one when none exists.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/LocalNotification.h"
#include "platform/ui/PopupQueue.h"

namespace zuvo::platform {
class Timer;
}

namespace zuvo::platform::ui {

class Window;

enum class ApplicationState { Active, Inactive, Background };

inline constexpr const char* kApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunchingNotification";
inline constexpr const char* kApplicationWillResignActiveNotification = "ApplicationWillResignActiveNotification";
inline constexpr const char* kApplicationDidEnterBackgroundNotification = "ApplicationDidEnterBackgroundNotification";
inline constexpr const char* kApplicationWillEnterForegroundNotification = "ApplicationWillEnterForegroundNotification";
inline constexpr const char* kApplicationDidBecomeActiveNotification = "ApplicationDidBecomeActiveNotification";
inline constexpr const char* kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
inline constexpr const char* kApplicationDidReceiveMemoryWarningNotification =
    "ApplicationDidReceiveMemoryWarningNotification";

enum RemoteNotificationType : unsigned {
  kRemoteNotificationBadge = 1,
  kRemoteNotificationSound = 2,
  kRemoteNotificationAlert = 4,
};

class Application {
public:
  static constexpr double kScreenWidth = 320;
  static constexpr double kMinimumKeepAlivePeriod = 600;

  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  static Application& shared();
  static bool hasCurrent();

  void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }
  ApplicationDelegate* delegate() const { return delegate_.get(); }

  // Screen: 320 points wide, 480 (or 568) high.
  void setScreenHeight(double height) { screenHeight_ = height; }
  Size screenSize() const { return {kScreenWidth, screenHeight_}; }
  Rect screenBounds() const { return {0, 0, kScreenWidth, screenHeight_}; }
  // The screen below the status bar.
  Rect applicationFrame() const { return {0, 20, kScreenWidth, screenHeight_ - 20}; }

  // Launch: loads the main interface file (its first window becomes key and visible), calls
  // applicationDidFinishLaunchingWithOptions and then makes the application active.
  void setMainInterfaceFile(std::string name) { mainInterfaceFile_ = std::move(name); }
  const std::string& mainInterfaceFile() const { return mainInterfaceFile_; }
  bool launch(const LaunchOptions& options = {});
  bool isLaunched() const { return launched_; }
  void terminate();

  // State changes (system input: the window, the driver). Moving from active to background passes
  // through inactive; each step calls the delegate and then posts its notification.
  ApplicationState applicationState() const { return state_; }
  void setApplicationState(ApplicationState target);

  // Windows.
  Window* keyWindow() const { return keyWindow_.lock().get(); }
  void setKeyWindow(const std::shared_ptr<Window>& window);
  std::vector<std::shared_ptr<Window>> windows() const;
  void addWindow(const std::shared_ptr<Window>& window);

  // Badge.
  int applicationIconBadgeNumber() const { return badge_; }
  void setApplicationIconBadgeNumber(int badge);

  // Local notifications: while active the delegate receives one at once; otherwise it is delivered
  // (listed, badge applied) until opened or cancelled.
  void presentLocalNotificationNow(const LocalNotification& notification);
  void cancelAllLocalNotifications();
  const std::vector<LocalNotification>& deliveredLocalNotifications() const { return delivered_; }
  // User input: opens the delivered notification at `index` (launching the application when it was
  // not running); false when there is none.
  bool openLocalNotification(std::size_t index);

  // Remote notifications: registration answers on the next turn of the main run loop with a device
  // token from the token source (by default 32 random bytes made once per application).
  void registerForRemoteNotificationTypes(unsigned types);
  unsigned enabledRemoteNotificationTypes() const { return remoteTypes_; }
  using TokenSource = std::function<std::optional<Bytes>()>;
  void setDeviceTokenSource(TokenSource source) { tokenSource_ = std::move(source); }
  // System input: a push payload arrives (launching the application when it was not running).
  void deliverRemoteNotification(const ValueDict& payload);

  // The background keep-alive: while in the background the handler runs every `seconds` (at least
  // 600) on the main run loop. False (and nothing installed) for a shorter period.
  bool setKeepAliveTimeout(double seconds, std::function<void()> handler);
  void clearKeepAliveTimeout();
  double keepAlivePeriod() const { return keepAlivePeriod_; }
  bool hasKeepAliveHandler() const { return static_cast<bool>(keepAlive_); }

  // URLs handed to the system: recorded, then given to the system opener when one is installed
  // (the desktop window installs one); true when recorded and, with an opener, accepted by it.
  bool openURL(const std::string& url);
  using URLOpener = std::function<bool(const std::string& url)>;
  void setSystemURLOpener(URLOpener opener) { urlOpener_ = std::move(opener); }
  const std::vector<std::string>& openedURLs() const { return openedURLs_; }

  PopupQueue& popups() { return popups_; }

  // Tells the delegate and every screen reachable from the windows.
  void simulateMemoryWarning();

private:
  void step(ApplicationState to);
  void startKeepAliveTimer();
  void stopKeepAliveTimer();

  Application* previous_ = nullptr;
  std::shared_ptr<ApplicationDelegate> delegate_;
  double screenHeight_ = 480;
  std::string mainInterfaceFile_ = "MainWindow";
  bool launched_ = false;
  ApplicationState state_ = ApplicationState::Inactive;
  std::vector<std::shared_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
  int badge_ = 0;
  std::vector<LocalNotification> delivered_;
  unsigned remoteTypes_ = 0;
  TokenSource tokenSource_;
  std::optional<Bytes> defaultToken_;
  double keepAlivePeriod_ = 0;
  std::function<void()> keepAlive_;
  std::shared_ptr<Timer> keepAliveTimer_;
  std::vector<std::string> openedURLs_;
  URLOpener urlOpener_;
  PopupQueue popups_;
  std::shared_ptr<bool> alive_;
};

}  // namespace zuvo::platform::ui
