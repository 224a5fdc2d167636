#include "app/PushServiceClient.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"
#include "platform/net/HttpGet.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"

namespace zuvo {

namespace {

constexpr std::string_view kTag = "push";

bool isTokenText(const std::string& t) {
  if (t.size() != 64) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The push service is asked directly: a redirect answer fails the request, not followed.
platform::HttpResponse pushGet(const std::string& url, double timeoutSeconds) {
  platform::HttpRequest request;
  request.url = url;
  request.timeoutSeconds = timeoutSeconds;
  request.followRedirects = false;
  return platform::httpGet(request);
}

}  // namespace

PushServiceClient::PushServiceClient(std::string host, std::filesystem::path tokenFile)
    : host_(std::move(host)), tokenFile_(std::move(tokenFile)) {}

PushServiceClient::~PushServiceClient() { stop(); }

std::vector<platform::ValueDict> PushServiceClient::parsePayloads(const std::string& body) {
  std::vector<platform::ValueDict> out;
  const auto value = platform::parseJsonValue(body);
  if (!value || !value->isArray()) return out;
  for (const auto& v : *value->asArray()) {
    if (const auto* d = v.asDict()) out.push_back(*d);
  }
  return out;
}

std::optional<platform::Bytes> PushServiceClient::deviceToken() {
  if (token_.empty()) {
    if (std::FILE* f = std::fopen(tokenFile_.c_str(), "r")) {
      char buffer[65] = {};
      const std::size_t n = std::fread(buffer, 1, 64, f);
      std::fclose(f);
      const std::string kept(buffer, n);
      if (isTokenText(kept)) token_ = kept;
    }
  }
  if (token_.empty()) {
    const auto response = pushGet("http://" + host_ + "/push/register", kRequestTimeoutSeconds);
    const auto value = response.hasResponse() && response.status == 200 ? platform::parseJsonValue(response.body)
                                                                        : std::nullopt;
    const auto* token = value ? value->find("token") : nullptr;
    if (!token || !token->asText() || !isTokenText(*token->asText())) {
      platform::logInfo(kTag, "no push service: remote notifications are not available");
      return std::nullopt;
    }
    token_ = *token->asText();
    const int fd = ::open(tokenFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!::write(fd, token_.data(), token_.size());
      ::close(fd);
    }
  }
  platform::Bytes bytes;
  for (std::size_t i = 0; i + 1 < token_.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(token_.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::vector<platform::ValueDict> PushServiceClient::takePending() {
  if (token_.empty()) return {};
  const auto response = pushGet("http://" + host_ + "/push/pending?token=" + token_, kRequestTimeoutSeconds);
  if (!response.hasResponse() || response.status != 200) return {};
  return parsePayloads(response.body);
}

void PushServiceClient::start(std::function<void(const platform::ValueDict&)> deliver) {
  if (token_.empty() || thread_) return;
  stopping_->store(false);
  const std::string url =
      "http://" + host_ + "/push/next?token=" + token_ + "&wait=" + std::to_string(kHoldSeconds);
  thread_ = platform::Thread::start("push", [url, deliver, stopping = stopping_] {
    platform::SystemClock realTime;
    while (!stopping->load()) {
      const auto response = pushGet(url, kRequestTimeoutSeconds + kHoldSeconds);
      if (stopping->load()) break;
      if (!response.hasResponse() || response.status != 200) {
        realTime.sleepFor(1.0);  // the service is away: ask again a second later
        continue;
      }
      for (auto& payload : parsePayloads(response.body)) {
        platform::RunLoop::main().perform([deliver, payload] { deliver(payload); });
      }
    }
  });
}

void PushServiceClient::stop() {
  if (!thread_) return;
  stopping_->store(true);
  thread_->waitForEnd(kRequestTimeoutSeconds + kHoldSeconds + 2);
  thread_.reset();
}

}  // namespace zuvo
