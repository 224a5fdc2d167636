#pragma once
// Finds the control server through the discovery service: an HTTP GET of "/zuvo/v1.0" answered by
// "key=value" lines. Every answer sets the session manager's allow flag and the message the user
// sees while sessions are not allowed. The address is cached for an hour; a forced discovery (after
// a cycle that never connected) always asks.
//
// Discovery has no failure result: it sleeps and asks again until an answer names a host and a port.
//   no answer, a status other than 200, an empty or non-UTF-8 body: "No network - try again later",
//     next attempt after bgSleep 30;
//   "success" false: the reason (else the web-unreachable text), next attempt after realTimeSleep 600;
//   "success" true without a usable host and port: the web-unreachable text, next after bgSleep 30.
// Each attempt starts with a random pause of 0 to 2 seconds, so clients do not all ask at once.
// It gives up only when the control channel shuts down or its thread was cancelled (an empty address).
//
// The service is plain HTTP, as it speaks; the reason text it sends is shown as it is, never used as
// a format.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "net/ServerDiscovery.h"
#include "platform/net/HttpResponse.h"

namespace zuvo {

class ControlServerDiscovery final : public ServerDiscovery {
public:
  static constexpr std::string_view kUnknownHost = "uninitalized";
  static constexpr const char* kPath = "/zuvo/v1.0";
  static constexpr const char* kClientVersionPrefix = "iphone";
  static constexpr const char* kNoNetworkText = "No network - try again later";
  static constexpr const char* kWebUnreachableText = "Web unreachable. Make sure your phone can browse web.";
  static constexpr double kCacheSeconds = 3600.0;
  static constexpr double kRequestTimeoutSeconds = 3.0;
  static constexpr int kRetrySeconds = 30;
  static constexpr int kRefusalSeconds = 600;
  // A reply is a few short lines; a longer body is no answer.
  static constexpr std::size_t kMaxReplyBytes = 64 * 1024;

  using HttpGet = std::function<platform::HttpResponse(const std::string& url, double timeoutSeconds)>;

  struct Options {
    // Empty: the settings' "discoveryHost", read at the first discovery.
    std::string discoveryHost;
    double requestTimeoutSeconds = kRequestTimeoutSeconds;
    // Empty: fetch().
    HttpGet httpGet;
    // A uniform 32-bit number for the pause before each attempt; empty: the process's random source.
    std::function<std::uint32_t()> random32;
  };

  ControlServerDiscovery();
  explicit ControlServerDiscovery(Options options);

  ServerAddress discoverControlServer(ControlRxTxImpl& control, bool force) override;

  // The request the discovery sends (unless Options give another): a GET whose time-out bounds the
  // whole request, not only the time without progress, and whose body is capped at kMaxReplyBytes.
  static platform::HttpResponse fetch(const std::string& url, double timeoutSeconds);

  // Whole seconds of the pause before an attempt for the random number r: the whole part of
  // (r mod 2000000 + 1) / 1000000 in single precision (0 or 1, and 2 for one draw in 2000000).
  static int pauseSeconds(std::uint32_t r);

  // The cache: host and port of the last answer that named them (the marker and -1 before), and the
  // start time (seconds since 1970) of the last discovery that asked the service.
  ServerAddress cachedAddress() const;
  double lastDiscovery() const;
  // The URL asked (built at the first discovery that asks the service; empty before).
  std::string url() const;

private:
  enum class Outcome { Address, NoAnswer, Refused, NoAddress };

  // One request and what its answer leaves in the session manager; fills `address` on success.
  Outcome attempt(ControlRxTxImpl& control, ServerAddress& address);
  void buildOnce();
  static bool stopRequested(const ControlRxTxImpl& control);

  Options options_;
  std::once_flag built_;
  std::string url_;                 // written once under built_
  std::string webUnreachableText_;  // written once under built_

  // A control thread that was replaced may still finish a discovery while the new one starts its
  // own, so the cache has a lock.
  mutable std::mutex mutex_;
  std::string cachedHost_{kUnknownHost};
  std::int32_t cachedPort_ = -1;
  double lastDiscovery_ = 0;
};

}  // namespace zuvo
