#include "platform/net/HttpGet.h"

#include "platform/net/CurlTransfer.h"

namespace zuvo::platform {

namespace {
constexpr int kPollSliceMillis = 20;  // how often the time without progress is looked at
}

HttpResponse httpGet(const std::string& url, double timeoutSeconds, const HttpOptions& options) {
  HttpRequest request;
  request.url = url;
  request.timeoutSeconds = timeoutSeconds;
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
    if (transfer->idleExpired(std::chrono::steady_clock::now())) {
      result = transfer->timedOut();
      break;
    }
    curl_multi_poll(multi, nullptr, 0, kPollSliceMillis, nullptr);
  }
  curl_multi_remove_handle(multi, transfer->easy());
  transfer.reset();
  curl_multi_cleanup(multi);
  result.attempts = 1;
  return result;
}

}  // namespace zuvo::platform
