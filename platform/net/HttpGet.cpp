/*
 * Drives a single GET to its end on the calling thread, through a curl multi handle that lives
 * only for that call. Each pass of the loop lets libcurl work, collects a finished transfer,
 * checks the idle deadline, then sleeps until a socket or the nearer timer needs it.
 */
#include "platform/net/HttpGet.h"

#include "platform/net/CurlTransfer.h"

#include <algorithm>
#include <climits>

namespace zuvo::platform {

namespace {

// Milliseconds to wait for the socket: until libcurl's own next timer or the end of the time
// without progress, whichever comes first.
int waitMillis(CURLM* multi, const CurlTransfer& transfer) {
  long curlMillis = -1;
  curl_multi_timeout(multi, &curlMillis);
  // The cast drops fractions, so 1 is added: with 0.4 ms left the wait is 1 ms, not a spin of zero
  // waits up to the deadline.
  const long long untilIdle =
      std::chrono::duration_cast<std::chrono::milliseconds>(transfer.idleDeadline() - std::chrono::steady_clock::now())
          .count() +
      1;
  long long millis = std::clamp<long long>(untilIdle, 0, INT_MAX);
  // A negative value means libcurl has no timer set, so the idle deadline alone bounds the wait.
  if (curlMillis >= 0) millis = std::min<long long>(millis, curlMillis);
  return static_cast<int>(millis);
}

}  // namespace

HttpResponse httpGet(const std::string& url, double timeoutSeconds, const HttpOptions& options,
                     double totalTimeoutSeconds) {
  HttpRequest request;
  request.url = url;
  request.timeoutSeconds = timeoutSeconds;
  request.totalTimeoutSeconds = totalTimeoutSeconds;
  return httpGet(request, options);
}

HttpResponse httpGet(const HttpRequest& given, const HttpOptions& options) {
  HttpRequest request = given;
  request.method = HttpMethod::Get;
  request.body.clear();
  HttpResponse refusal;
  auto transfer = CurlTransfer::make(request, options, refusal);
  if (!transfer) return refusal;

  CURLM* multi = curl_multi_init();
  if (!multi) {
    refusal.error = HttpError::Transport;
    refusal.errorText = "out of memory";
    return refusal;
  }
  curl_multi_add_handle(multi, transfer->easy());
  HttpResponse result;
  bool done = false;
  while (!done) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == transfer->easy()) {
        result = transfer->finish(msg->data.result);
        done = true;
      }
    }
    if (done) break;
    // Checked after the finished messages, so a transfer that completes in this pass wins over an
    // expired deadline.
    if (transfer->idleExpired(std::chrono::steady_clock::now())) {
      result = transfer->timedOut();
      break;
    }
    curl_multi_poll(multi, nullptr, 0, waitMillis(multi, *transfer), nullptr);
  }
  // The easy handle must leave the multi handle while both still exist.
  curl_multi_remove_handle(multi, transfer->easy());
  transfer.reset();
  curl_multi_cleanup(multi);
  // Sent once, whatever `retriesOnTimeout` says.
  result.attempts = 1;
  return result;
}

}  // namespace zuvo::platform
