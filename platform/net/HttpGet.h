#pragma once
// A synchronous HTTP GET: blocks the calling thread until the response or the time-out.
// The time-out counts time without progress; `totalTimeoutSeconds` (when above 0) bounds the whole
// request besides. Real time (libcurl's own timers, not the Clock).

#include "platform/net/HttpResponse.h"

#include <string>

namespace zuvo::platform {

// Status and body of the response (any status), or an error when none arrived (refused scheme,
// resolve or connect failure, certificate failure, time-out, body over the cap).
HttpResponse httpGet(const std::string& url, double timeoutSeconds, const HttpOptions& options = {},
                     double totalTimeoutSeconds = 0);
// The same with the request's URL, header fields, time-outs, speed floor and redirect rule; the
// method is always GET.
HttpResponse httpGet(const HttpRequest& request, const HttpOptions& options = {});

}  // namespace zuvo::platform
