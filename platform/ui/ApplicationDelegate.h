#pragma once
// What the application tells its delegate. Every call has an empty default. The delegate also owns
// the main interface file's outlets (it is the file's owner).

#include <string>

#include "platform/base/Value.h"
#include "platform/ui/InterfaceOwner.h"
#include "platform/ui/LocalNotification.h"

namespace zuvo::platform::ui {

class Application;

struct LaunchOptions {
  std::optional<LocalNotification> localNotification;  // launched by opening a local notification
  std::optional<ValueDict> remoteNotification;         // launched by a push payload
  std::optional<std::string> url;
};

class ApplicationDelegate : public InterfaceOwner {
public:
  virtual bool applicationDidFinishLaunchingWithOptions(Application&, const LaunchOptions&) { return true; }
  virtual void applicationWillResignActive(Application&) {}
  virtual void applicationDidEnterBackground(Application&) {}
  virtual void applicationWillEnterForeground(Application&) {}
  virtual void applicationDidBecomeActive(Application&) {}
  virtual void applicationWillTerminate(Application&) {}
  virtual void applicationDidReceiveMemoryWarning(Application&) {}
  virtual void applicationDidReceiveLocalNotification(Application&, const LocalNotification&) {}
  virtual void applicationDidReceiveRemoteNotification(Application&, const ValueDict& /*payload*/) {}
  virtual void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&, const Bytes& /*token*/) {}
  virtual void applicationDidFailToRegisterForRemoteNotificationsWithError(Application&, const std::string&) {}
  virtual bool applicationHandleOpenURL(Application&, const std::string& /*url*/) { return false; }
};

}  // namespace zuvo::platform::ui
