#pragma once
// The push-to-talk front the screens use: class operations only, each forwarding to the process's
// SessionManagerImpl.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

class SessionManager {
public:
  SessionManager() = delete;

  // The message for the user from the server discovery ("Registration in progress" before one).
  static std::string getMessage();
  static bool getAllowSession();
  static bool isInSession();
  // Starts a session with the media server at `host` (dotted IPv4 text) and `port`; while a session
  // is current only the destinations are replaced.
  static void startSession(std::int32_t sessionId, std::string_view host, std::int32_t port,
                           bool userDidInitiateSession, std::vector<std::string> destinations);
  static void stopSession();
  static void setButtonDown(bool buttonDown);
};

}  // namespace zuvo
