#pragma once
// The device's side of the push stand-in (plain HTTP at the settings' push host): the device token,
// registered once and kept in the home folder ("push-token", readable by the owner only, it is a
// credential), the pushes that waited while the client was not running (handed to the launch), and,
// while the client runs, one held request at a time (a long poll of about a minute) that takes each
// push as it comes and hands it to the main loop.
//
// The held requests run on an HTTP client of their own whose handlers run on the main loop, so
// nothing wakes while a request is held and stop() ends it at once. An answer that comes back early
// with nothing in it, an error status or a failed request is followed by a growing wait (1 s
// doubling to 60 s) before the next request, so a service that answers at once cannot turn the
// client into a busy loop. Each answer hands over at most kMaxPayloadsPerAnswer pushes; the rest are
// dropped with a log line. Each request acknowledges the pushes of the answer before it (the
// service's "X-Push-Last" number), so the service keeps a push until a client has taken it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/net/HttpClient.h"

namespace zuvo::platform {
class Timer;
}

namespace zuvo {

class PushServiceClient {
public:
  static constexpr double kRequestTimeoutSeconds = 3;
  static constexpr int kHoldSeconds = 60;  // each held request waits this long for a push
  // An empty answer sooner than this after its request did not hold it.
  static constexpr double kEarlyAnswerSeconds = kHoldSeconds / 2.0;
  static constexpr double kFirstBackoffSeconds = 1;
  static constexpr double kMaxBackoffSeconds = 60;
  static constexpr std::size_t kMaxPayloadsPerAnswer = 20;

  PushServiceClient(std::string host, std::filesystem::path tokenFile);
  ~PushServiceClient();
  PushServiceClient(const PushServiceClient&) = delete;
  PushServiceClient& operator=(const PushServiceClient&) = delete;

  // The token's bytes, registering the device first when no usable token is kept; nullopt when
  // the push service cannot be reached (the application then reports a failed registration).
  std::optional<platform::Bytes> deviceToken();
  // The pushes that waited for this device (empty without a token).
  std::vector<platform::ValueDict> takePending();
  // Holds requests from now on; `deliver` runs on the main loop for each push. Main thread.
  void start(std::function<void(const platform::ValueDict&)> deliver);
  // Ends the held request and any wait; no delivery follows. Main thread; returns at once.
  void stop();

  // Requests sent by start() so far, and the wait the next failure would bring (tests, diagnostics).
  std::uint64_t requestCount() const { return requests_; }
  double backoffSeconds() const { return backoff_; }

  // The payloads of an answer body, at most `limit` of them (the rest dropped with a log line).
  static std::vector<platform::ValueDict> parsePayloads(const std::string& body,
                                                        std::size_t limit = kMaxPayloadsPerAnswer);

private:
  void ask();
  void answered(const platform::HttpResponse& response, double askedAt);
  void waitAndAsk();

  std::string host_;
  std::filesystem::path tokenFile_;
  std::string token_;  // lower-case hex
  std::function<void(const platform::ValueDict&)> deliver_;
  std::unique_ptr<platform::HttpClient> http_;
  std::optional<platform::HttpClient::RequestId> request_;
  std::shared_ptr<platform::Timer> wait_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // handlers check it (main thread)
  double backoff_ = kFirstBackoffSeconds;
  std::uint64_t acknowledged_ = 0;  // the last push number taken
  std::uint64_t requests_ = 0;
};

}  // namespace zuvo
