/*
 * Logs just the alert text, trimming trailing newlines on a copy because the notification is
 * const; sound, user info and badge are not logged.
 */
#include "net/LoggingLocalNotificationPresenter.h"

#include "platform/base/Log.h"

namespace zuvo {

void LoggingLocalNotificationPresenter::presentLocalNotificationNow(const ControlLocalNotification& notification) {
  std::string body = notification.alertBody;
  while (!body.empty() && body.back() == '\n') body.pop_back();
  platform::logInfo("notification", "local notification: " + body);
}

}  // namespace zuvo
