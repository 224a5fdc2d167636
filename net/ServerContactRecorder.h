#pragma once
// Records each answer of the control server (registration and keep-alive answers) for the settings
// screen, which shows the time of the last one.

#include <string_view>

namespace zuvo {

class ServerContactRecorder {
public:
  static constexpr std::string_view kServerContactTimeKey = "ServerContactTimePref";

  virtual ~ServerContactRecorder() = default;
  // Called on the control thread.
  virtual void saveServerContactTime() = 0;
};

}  // namespace zuvo
