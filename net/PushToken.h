#pragma once
// The device's push token as text, written by the application on the main thread when the platform
// hands it over and read by the control thread for each registration. Guarded by a lock. It is a
// credential of the push service: never logged.

#include <optional>
#include <string>

namespace zuvo {

class PushToken {
public:
  static void set(std::optional<std::string> token);
  static std::optional<std::string> get();
};

}  // namespace zuvo
