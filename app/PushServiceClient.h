#pragma once
// The device's side of the push stand-in (plain HTTP at the settings' push host): the device token,
// registered once and kept in the home folder ("push-token", readable by the owner only, it is a
// credential), the pushes that waited while the client was not running (handed to the launch), and,
// while the client runs, one held connection on a thread of its own that takes each push as it
// comes and hands it to the main loop.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"

namespace zuvo::platform {
class Thread;
}

namespace zuvo {

class PushServiceClient {
public:
  static constexpr double kRequestTimeoutSeconds = 3;
  static constexpr int kHoldSeconds = 1;  // each held request waits this long for a push

  PushServiceClient(std::string host, std::filesystem::path tokenFile);
  ~PushServiceClient();

  // The token's bytes, registering the device first when no token is kept; nullopt when the push
  // service cannot be reached (the application then reports a failed registration).
  std::optional<platform::Bytes> deviceToken();
  // The pushes that waited for this device (empty without a token).
  std::vector<platform::ValueDict> takePending();
  // Holds the connection; `deliver` runs on the main loop for each push.
  void start(std::function<void(const platform::ValueDict&)> deliver);
  // Ends the held connection and waits for its thread (at most a request's time).
  void stop();

  static std::vector<platform::ValueDict> parsePayloads(const std::string& body);

private:
  std::string host_;
  std::filesystem::path tokenFile_;
  std::string token_;  // lower-case hex
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<platform::Thread> thread_;
};

}  // namespace zuvo
