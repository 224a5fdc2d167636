#pragma once
// What an HTTP request carries, and the options every request of a client shares.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zuvo::platform {

enum class HttpMethod { Get, Post, Put };

const char* httpMethodName(HttpMethod method);

// Header fields in the order they go out; names compare case-insensitively.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;  // http:// or https:// only
  HttpHeaders headers;
  std::string body;  // bytes
  // The longest time without any progress (connecting, sending or receiving) before the request
  // times out. Real time: libcurl's own timers, not the Clock.
  double timeoutSeconds = 10.0;
  // The longest time the whole request may take, progress or not; 0 takes the default,
  // kDefaultTotalTimeoutSeconds or twice `timeoutSeconds` when that is longer. Real time.
  double totalTimeoutSeconds = 0;
  // A transfer slower than this many bytes a second for `timeoutSeconds` times out as well, so a
  // server that sends a byte now and then cannot hold the request (0: only a time without any
  // progress does).
  long lowSpeedBytesPerSecond = kDefaultLowSpeedBytesPerSecond;
  // Whether redirects are followed (at most 5). An https request follows redirects to https only;
  // without following, a redirect answer fails the request with HttpError::RedirectRefused.
  bool followRedirects = true;
  // How many times a timed-out request is sent again before it fails.
  int retriesOnTimeout = 0;

  static constexpr double kDefaultTotalTimeoutSeconds = 60.0;
  static constexpr long kDefaultLowSpeedBytesPerSecond = 256;
};

struct HttpOptions {
  // Trusted certificates (PEM) for https; empty: the system's store. Certificates and host names
  // are always checked.
  std::string caFile;
  // Empty: defaultUserAgent(). A "User-Agent" header field of a request wins over both.
  std::string userAgent;
  std::size_t maxResponseBytes = 20u * 1024 * 1024;
  std::size_t maxRequestBytes = 20u * 1024 * 1024;
};

}  // namespace zuvo::platform
