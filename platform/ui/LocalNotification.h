#pragma once
// A notification the application shows to the user while it is not in front.

#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace zuvo::platform::ui {

struct LocalNotification {
  std::string alertBody;
  std::string alertAction;
  bool hasAction = true;
  std::string soundName;
  int applicationIconBadgeNumber = 0;  // 0 leaves the badge alone
  ValueDict userInfo;
  std::optional<double> fireDate;  // wall clock; unset presents at once

  bool operator==(const LocalNotification&) const = default;
};

}  // namespace zuvo::platform::ui
