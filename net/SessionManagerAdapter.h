#pragma once
// The control channel's session manager: the push-to-talk state object (SessionManagerImpl). The
// channel starts a session on an incoming call, ends it on the server's end, lets a running session
// re-open its media socket after each reconnection, and hands each discovery answer's allow flag
// and message to it.

#include "net/ControlSessionManager.h"

namespace zuvo {

class SessionManagerImpl;

class SessionManagerAdapter final : public ControlSessionManager {
public:
  // `manager` outlives the adapter (the process's one is never destroyed).
  explicit SessionManagerAdapter(SessionManagerImpl& manager);

  bool isInSession() override;
  void startSession(std::int32_t sessionId, const std::string& host, std::int32_t port, bool userDidInitiateSession,
                    const std::vector<std::string>& destinations) override;
  void endSessionById(std::int32_t sessionId) override;
  void setButtonDown(bool down) override;
  void reopenSessionSocket() override;
  bool getAllowSession() override;
  void setAllowSession(bool allow) override;
  void setMessage(const std::string& message) override;

private:
  SessionManagerImpl& manager_;
};

}  // namespace zuvo
