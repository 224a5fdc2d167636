#pragma once
// A session manager without media: it keeps the flags as the real one does (one session at a time,
// ended by its id) and records every call. It serves until the push-to-talk sessions exist, and as the
// tests' fake.

#include <mutex>
#include <string>
#include <vector>

#include "net/ControlSessionManager.h"

namespace zuvo {

class RecordingSessionManager final : public ControlSessionManager {
public:
  struct StartCall {
    std::int32_t sessionId = 0;
    std::string host;
    std::int32_t port = 0;
    bool userDidInitiateSession = false;
    std::vector<std::string> destinations;
  };

  bool isInSession() override;
  void startSession(std::int32_t sessionId, const std::string& host, std::int32_t port, bool userDidInitiateSession,
                    const std::vector<std::string>& destinations) override;
  void endSessionById(std::int32_t sessionId) override;
  void setButtonDown(bool down) override;
  void reopenSessionSocket() override;
  bool getAllowSession() override;
  void setAllowSession(bool allow) override;
  void setMessage(const std::string& message) override;

  // Tests.
  void setInSession(bool inSession);
  std::vector<StartCall> starts() const;
  std::vector<std::int32_t> ends() const;
  std::vector<bool> buttonDowns() const;
  int reopenCount() const;
  std::string message() const;
  std::int32_t sessionId() const;

private:
  mutable std::mutex mutex_;
  bool inSession_ = false;
  bool allowSession_ = false;
  std::int32_t sessionId_ = 0;
  std::string message_;
  std::vector<StartCall> starts_;
  std::vector<std::int32_t> ends_;
  std::vector<bool> buttonDowns_;
  int reopens_ = 0;
};

}  // namespace zuvo
