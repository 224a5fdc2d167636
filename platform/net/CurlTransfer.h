#pragma once
// One HTTP request as a libcurl easy handle: the checks every request passes before it reaches
// libcurl, the handle's options (http and https only, certificates checked, no redirect from https
// to another scheme, size caps, an overall deadline and a floor on the speed), the collected
// response, and the time-out measured as time without progress.
// Internal to platform/net: HttpGet and HttpClient drive these through a curl multi handle.

#include "platform/net/HttpResponse.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <string>

namespace zuvo::platform {

void ensureCurlGlobalInit();

class CurlTransfer {
public:
  using SteadyTime = std::chrono::steady_clock::time_point;

  // A handle ready to be added to a multi handle; nullptr when the request is refused, with the
  // reason in `refusal`.
  static std::unique_ptr<CurlTransfer> make(const HttpRequest& request, const HttpOptions& options,
                                            HttpResponse& refusal);
  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  CURL* easy() const { return easy_; }
  // Nothing moved for longer than the request's time-out.
  bool idleExpired(SteadyTime now) const;
  // When the time without progress runs out, if nothing moves before.
  SteadyTime idleDeadline() const { return lastActivity_ + timeout_; }
  // The response of a finished transfer (libcurl's result code).
  HttpResponse finish(CURLcode code);
  HttpResponse timedOut();

private:
  CurlTransfer() = default;
  static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
  void markActivity() { lastActivity_ = std::chrono::steady_clock::now(); }

  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  std::string body_;  // the request body; libcurl reads it from here
  std::chrono::steady_clock::duration timeout_{};
  SteadyTime lastActivity_{};
  curl_off_t lastDown_ = 0;
  curl_off_t lastUp_ = 0;
  std::size_t maxResponseBytes_ = 0;
  bool tooLarge_ = false;
  bool followRedirects_ = true;
  HttpResponse response_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace zuvo::platform
