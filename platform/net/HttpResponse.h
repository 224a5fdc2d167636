#pragma once
// The outcome of one HTTP request: a response (any status), or an error without one.

#include "platform/net/HttpRequest.h"

#include <string>

namespace zuvo::platform {

enum class HttpError {
  None,               // a response arrived; see status
  InvalidUrl,         // not a URL, or no host
  UnsupportedScheme,  // not http or https
  InvalidRequest,     // a header field with a line break, a body over the cap
  ResolveFailed,
  ConnectFailed,
  TlsFailed,  // handshake failed or the certificate did not check out
  TimedOut,
  ResponseTooLarge,  // the body passed the cap
  RedirectRefused,   // a redirect answer to a request that follows none
  Transport,         // any other failure of the transfer
};

const char* httpErrorName(HttpError error);

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;  // bytes, also the body as text
  HttpError error = HttpError::None;
  std::string errorText;
  int attempts = 0;  // requests sent, retries included

  bool hasResponse() const { return error == HttpError::None; }
  // The first header field of that name (case-insensitive), or empty.
  std::string header(const std::string& name) const;
};

}  // namespace zuvo::platform
