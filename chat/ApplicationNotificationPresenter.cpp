/*
 * Copies a notification into the platform's own type and hands it to the application object,
 * directly on the main thread or through the main run loop from any other.
 */
#include "chat/ApplicationNotificationPresenter.h"

#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"

namespace zuvo {

void ApplicationNotificationPresenter::presentLocalNotificationNow(const ControlLocalNotification& notification) {
  platform::ui::LocalNotification local;
  local.alertBody = notification.alertBody;
  local.soundName = notification.soundName;
  local.applicationIconBadgeNumber = notification.applicationIconBadgeNumber;
  local.userInfo = notification.userInfo;
  // The closure owns its copy, so a queued call does not depend on the caller's notification still
  // existing.
  auto present = [local = std::move(local)] { platform::ui::Application::shared().presentLocalNotificationNow(local); };
  // The application object belongs to the main thread.
  if (platform::RunLoop::isMainThread()) {
    present();
  } else {
    platform::RunLoop::main().perform(std::move(present));
  }
}

}  // namespace zuvo
