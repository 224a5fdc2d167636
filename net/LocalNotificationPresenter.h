#pragma once
// Local notifications the control channel presents at once (an incoming call), through the
// application, which lives above it.

#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace zuvo {

struct ControlLocalNotification {
  std::string alertBody;
  std::string soundName;  // "default": the platform's default notification sound
  platform::ValueDict userInfo;
  int applicationIconBadgeNumber = 0;  // 0 leaves the badge alone (an incoming chat sets it)
};

class LocalNotificationPresenter {
public:
  static constexpr std::string_view kDefaultSoundName = "default";

  virtual ~LocalNotificationPresenter() = default;
  virtual void presentLocalNotificationNow(const ControlLocalNotification& notification) = 0;
};

}  // namespace zuvo
