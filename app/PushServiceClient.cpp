/*
 * Obtains the device token, fetches the pushes that waited, and then runs a chain of long polls
 * that hands each payload to a callback. deviceToken has to succeed first, because takePending and
 * start do nothing while token_ is empty. After start, ask sends a request and answered either
 * delivers and asks again or goes through the timer of waitAndAsk, so the chain has one request or
 * one timer pending. Handlers and timer watch alive_ through weak pointers, which is how stop cuts
 * them off.
 */
#include "app/PushServiceClient.h"

#include <algorithm>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/net/HttpGet.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo {

namespace {

constexpr std::string_view kTag = "push";
constexpr std::uintmax_t kMaxTokenFileBytes = 4096;

// Accepts exactly 64 lower-case hex digits; upper case is refused. Because token_ is only set from
// text that passed here, it can go into a URL unescaped and its digit pairs convert without
// std::stoi throwing.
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

// A body that does not parse, or whose top level is not an array, gives an empty list. Elements
// that are not dictionaries are skipped without counting towards the limit: with a limit of 20, an
// array of 23 dictionaries and 2 numbers yields the first 20 dictionaries and reports 3 dropped.
std::vector<platform::ValueDict> PushServiceClient::parsePayloads(const std::string& body, std::size_t limit) {
  std::vector<platform::ValueDict> out;
  const auto value = platform::parseJsonValue(body);
  if (!value || !value->isArray()) return out;
  std::size_t dropped = 0;
  for (const auto& v : *value->asArray()) {
    const auto* d = v.asDict();
    if (!d) continue;
    if (out.size() < limit) {
      out.push_back(*d);
    } else {
      ++dropped;
    }
  }
  if (dropped > 0) {
    platform::logWarning(kTag, std::to_string(dropped) + " push(es) of one answer dropped: at most " +
                                   std::to_string(limit) + " are taken at a time");
  }
  return out;
}

std::optional<platform::Bytes> PushServiceClient::deviceToken() {
  // The token is looked for in memory, then in the file, and registration runs only if both leave
  // token_ empty. An absent file is the normal first start and is not logged.
  if (token_.empty()) {
    const auto kept = platform::AtomicFile::readChecked(tokenFile_, kMaxTokenFileBytes);
    if (kept.status == platform::AtomicFile::ReadStatus::Read && isTokenText(kept.text)) {
      token_ = kept.text;
    } else if (kept.status != platform::AtomicFile::ReadStatus::Absent) {
      // Never the content: it is a credential.
      platform::logWarning(kTag, tokenFile_.string() + " is damaged or unreadable (" +
                                     (kept.error.empty() ? std::string("not a token") : kept.error) +
                                     "); the device registers anew");
    }
  }
  if (token_.empty()) {
    const auto response = pushGet("http://" + host_ + "/push/register", kRequestTimeoutSeconds);
    const auto value =
        response.hasResponse() && response.status == 200 ? platform::parseJsonValue(response.body) : std::nullopt;
    const auto* token = value ? value->find("token") : nullptr;
    if (!token || !token->asText() || !isTokenText(*token->asText())) {
      platform::logInfo(kTag, "no push service: remote notifications are not available");
      return std::nullopt;
    }
    token_ = *token->asText();
    // Kept for the next start; when that fails, this run still has its token (the next start
    // registers anew, and pushes for this token are lost then).
    if (!platform::AtomicFile::write(tokenFile_, std::string_view(token_))) {
      platform::logWarning(kTag, "the push token could not be kept; the next start registers anew");
    }
  }
  platform::Bytes bytes;
  // Two digits make one byte: "1f" becomes 31, and the 64 digits give 32 bytes.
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
  // A client in http_ means polling is already running; the new callback is then ignored and the
  // first one stays.
  if (token_.empty() || http_) return;
  deliver_ = std::move(deliver);
  platform::HttpClientOptions options;
  options.maxConcurrentRequests = 1;
  http_ = std::make_unique<platform::HttpClient>(options);
  backoff_ = kFirstBackoffSeconds;
  ask();
}

void PushServiceClient::stop() {
  *alive_ = false;
  // Outstanding callbacks watch the old flag, which was just cleared. The fresh one lets start be
  // called again without reviving them.
  alive_ = std::make_shared<bool>(true);
  if (wait_) wait_->invalidate();
  wait_.reset();
  // The request id belongs to this client, so it is cancelled before the client is destroyed.
  if (http_ && request_) http_->cancel(*request_);
  request_.reset();
  http_.reset();
}

void PushServiceClient::ask() {
  if (!http_) return;
  platform::HttpRequest request;
  request.url = "http://" + host_ + "/push/next?token=" + token_ + "&wait=" + std::to_string(kHoldSeconds) +
                "&ack=" + std::to_string(acknowledged_);
  // Nothing moves while the service holds the request: the time without progress covers the hold.
  request.timeoutSeconds = kHoldSeconds + kRequestTimeoutSeconds;
  request.followRedirects = false;
  // No speed floor: a held request moves no bytes, and the floor's checks would wake every second.
  request.lowSpeedBytesPerSecond = 0;
  const double askedAt = platform::currentClock().monotonic();
  ++requests_;
  std::weak_ptr<bool> alive = alive_;
  // The flag is checked before any member is touched, since the object may be gone by the time the
  // handler runs. askedAt travels along so that answered can tell how long the request was held.
  auto handler = [this, alive, askedAt](const platform::HttpResponse& response) {
    auto live = alive.lock();
    if (!live || !*live) return;
    request_.reset();
    answered(response, askedAt);
  };
  // The same handler serves success and failure; answered tells them apart.
  request_ = http_->start(std::move(request), handler, handler);
}

void PushServiceClient::answered(const platform::HttpResponse& response, double askedAt) {
  if (!response.hasResponse() || response.status != 200) {
    // Logged only while the wait is at its first value. waitAndAsk then doubles it, so a run of
    // failures stays quiet until a good answer resets the wait.
    if (backoff_ <= kFirstBackoffSeconds) {
      platform::logInfo(kTag, response.hasResponse() ? "the push service answered " + std::to_string(response.status)
                                                     : std::string("the push service cannot be reached"));
    }
    waitAndAsk();
    return;
  }
  const auto payloads = parsePayloads(response.body);
  // Those beyond the cap are acknowledged too: they are dropped, not asked for again.
  const std::string last = response.header("X-Push-Last");
  // At most 19 digits are accepted, which fit in 64 bits, so std::stoull cannot throw. The maximum
  // keeps the number from going back: after 12, an answer saying 9 leaves 12.
  if (!last.empty() && last.size() < 20 && last.find_first_not_of("0123456789") == std::string::npos) {
    acknowledged_ = std::max<std::uint64_t>(acknowledged_, std::stoull(last));
  }
  // The limit is 30 s: an empty answer after 2 s leads to a wait, while one after the full 60 s
  // hold is normal and is followed by the next request at once.
  if (payloads.empty() && platform::currentClock().monotonic() - askedAt < kEarlyAnswerSeconds) {
    // Answered at once with nothing: a service that does not hold the request.
    waitAndAsk();
    return;
  }
  backoff_ = kFirstBackoffSeconds;
  // A delivery may call stop, which puts a new, true flag into alive_. This local pointer still
  // refers to the old flag, so the checks below notice the stop; reading the member again would
  // miss it.
  std::weak_ptr<bool> alive = alive_;
  for (const auto& payload : payloads) {
    if (auto live = alive.lock(); !live || !*live) return;  // stopped by a delivery
    deliver_(payload);
  }
  if (auto live = alive.lock(); live && *live) ask();
}

void PushServiceClient::waitAndAsk() {
  // The current value is taken before it is doubled, so repeated waits run 1, 2, 4, 8, 16, 32, 60
  // and then stay at 60 seconds.
  const double seconds = backoff_;
  backoff_ = std::min(backoff_ * 2, kMaxBackoffSeconds);
  std::weak_ptr<bool> alive = alive_;
  wait_ = platform::RunLoop::main().addTimer(seconds, false, [this, alive](platform::Timer&) {
    auto live = alive.lock();
    if (!live || !*live) return;
    wait_.reset();
    ask();
  });
}

}  // namespace zuvo
