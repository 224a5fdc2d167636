#pragma once
// What the control channel needs of the push-to-talk session manager: the session flags, starting and
// ending sessions, the talk button, the media socket re-open after a reconnection, and the allow flag
// with the user's message that each discovery answer sets.

#include <cstdint>
#include <string>
#include <vector>

namespace zuvo {

class ControlSessionManager {
public:
  virtual ~ControlSessionManager() = default;

  virtual bool isInSession() = 0;
  virtual void startSession(std::int32_t sessionId, const std::string& host, std::int32_t port,
                            bool userDidInitiateSession, const std::vector<std::string>& destinations) = 0;
  virtual void endSessionById(std::int32_t sessionId) = 0;
  virtual void setButtonDown(bool down) = 0;
  // A running session re-opens its media socket and punches again (after every reconnection).
  virtual void reopenSessionSocket() = 0;

  // Keep-alives go out only while the last discovery allowed sessions.
  virtual bool getAllowSession() = 0;
  virtual void setAllowSession(bool allow) = 0;
  virtual void setMessage(const std::string& message) = 0;
};

}  // namespace zuvo
