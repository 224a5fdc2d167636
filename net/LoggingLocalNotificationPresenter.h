#pragma once

#include "net/LocalNotificationPresenter.h"

namespace zuvo {

// Writes the notification to the log. Serves until the application installs itself.
class LoggingLocalNotificationPresenter final : public LocalNotificationPresenter {
public:
  void presentLocalNotificationNow(const ControlLocalNotification& notification) override;
};

}  // namespace zuvo
