/*
 * Finds the control server by asking an HTTP service, and keeps asking until it gets a usable
 * address or the control thread has to stop. discoverControlServer answers from the cache while
 * that is fresh; otherwise it loops over attempt, which makes one request, and picks the wait from
 * the outcome. The reply also decides whether the session manager allows sessions and which
 * message it holds. The calling thread is blocked throughout, so attempt gives signs of life
 * between its blocking steps.
 */
#include "net/ControlServerDiscovery.h"

#include <exception>

#include "net/ControlRxTxImpl.h"
#include "net/DiscoveryReply.h"
#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Settings.h"
#include "platform/net/HttpGet.h"
#include "platform/runloop/Thread.h"

namespace zuvo {
namespace {
constexpr const char* kTag = "discovery";
}

ControlServerDiscovery::ControlServerDiscovery() : ControlServerDiscovery(Options{}) {}

// Functions left empty get the real request and the current random source; supplied ones are kept,
// so a search can run without a network.
ControlServerDiscovery::ControlServerDiscovery(Options options) : options_(std::move(options)) {
  if (!options_.httpGet) {
    options_.httpGet = &ControlServerDiscovery::fetch;
  }
  if (!options_.random32) {
    options_.random32 = [] { return static_cast<std::uint32_t>(platform::currentRandom().nextU64()); };
  }
}

platform::HttpResponse ControlServerDiscovery::fetch(const std::string& url, double timeoutSeconds) {
  platform::HttpOptions options;
  options.maxResponseBytes = kMaxReplyBytes;
  // A body dribbled a byte at a time must not hold the control thread beyond the time-out.
  return platform::httpGet(url, timeoutSeconds, options, timeoutSeconds);
}

// Maps r to 1 to 2000000 millionths of a second and cuts off the fraction. For example, r =
// 3200000 gives 1200001, or 1.2 s, and so 1; r = 2500000 gives 0. A result of 2 needs a remainder
// of exactly 1999999, so the pause is nearly always 0 or 1, about equally often.
int ControlServerDiscovery::pauseSeconds(std::uint32_t r) {
  return static_cast<int>(static_cast<float>(r % 2000000u + 1u) / 1000000.0f);
}

ServerAddress ControlServerDiscovery::cachedAddress() const {
  std::lock_guard l(mutex_);
  return ServerAddress{cachedHost_, cachedPort_};
}

double ControlServerDiscovery::lastDiscovery() const {
  std::lock_guard l(mutex_);
  return lastDiscovery_;
}

std::string ControlServerDiscovery::url() const {
  std::lock_guard l(mutex_);
  return url_;
}

// The body succeeds once per object, so a later change of the host setting does not alter the URL.
// If it throws, the next call runs it again. It takes mutex_ itself and must be called without it.
void ControlServerDiscovery::buildOnce() {
  std::call_once(built_, [this] {
    const std::string host =
        options_.discoveryHost.empty() ? platform::Settings::current()->discoveryHost() : options_.discoveryHost;
    const std::string query =
        std::string("?clientVersion=") + kClientVersionPrefix + platform::Bundle::main().version();
    std::lock_guard l(mutex_);
    url_ = "http://" + host + kPath + query;
    webUnreachableText_ = platform::localized(kWebUnreachableText);
  });
}

bool ControlServerDiscovery::stopRequested(const ControlRxTxImpl& control) {
  return control.shuttingDown() || platform::Thread::currentIsCancelled();
}

ServerAddress ControlServerDiscovery::discoverControlServer(ControlRxTxImpl& control, bool force) {
  control.markAlive();
  const double now = platform::currentClock().now();
  {
    std::lock_guard l(mutex_);
    // The cache counts only when both host and port are known and its age is below kCacheSeconds;
    // force skips it even then.
    if (!force && cachedPort_ != -1 && cachedHost_ != kUnknownHost && now - lastDiscovery_ < kCacheSeconds) {
      return ServerAddress{cachedHost_, cachedPort_};
    }
    lastDiscovery_ = now;
  }
  buildOnce();

  TimeUtils& sleeps = control.timeUtils();
  for (;;) {
    // Only a shutdown or a replaced control thread ends the search; the cycle then gives up too.
    if (stopRequested(control)) return {};
    ServerAddress address;
    Outcome outcome = Outcome::NoAnswer;
    try {
      outcome = attempt(control, address);
    } catch (const std::exception& e) {
      platform::logWarning(kTag, std::string("discovery attempt failed: ") + e.what());
      // An attempt that threw waits as long as one without an answer, then goes back to the stop
      // test at the top of the loop.
      sleeps.bgSleep(kRetrySeconds);
      continue;
    } catch (...) {
      platform::logWarning(kTag, "discovery attempt failed");
      sleeps.bgSleep(kRetrySeconds);
      continue;
    }
    // Tested again because the stop may have come during the pause or the request. An address
    // found by then is dropped, and no further wait is started.
    if (stopRequested(control)) return {};
    switch (outcome) {
      case Outcome::Address: return address;
      // A refusal is a definite answer and has its own wait; the other two failures share the
      // retry interval.
      case Outcome::Refused: sleeps.realTimeSleep(kRefusalSeconds); break;
      case Outcome::NoAnswer:
      case Outcome::NoAddress: sleeps.bgSleep(kRetrySeconds); break;
    }
  }
}

ControlServerDiscovery::Outcome ControlServerDiscovery::attempt(ControlRxTxImpl& control, ServerAddress& address) {
  // The unknown host and port -1 mark what the reply did not supply; the test near the end relies
  // on them.
  address = ServerAddress{std::string(kUnknownHost), -1};
  const std::uint32_t r = options_.random32();
  control.markAlive();
  control.timeUtils().realTimeSleep(pauseSeconds(r));
  if (stopRequested(control)) return Outcome::NoAnswer;  // the caller returns at once

  control.markAlive();
  std::string url;
  {
    std::lock_guard l(mutex_);
    // Copied so that mutex_ is not held during the request, which would block callers of
    // cachedAddress and url for as long as it lasts.
    url = url_;
  }
  const platform::HttpResponse response = options_.httpGet(url, options_.requestTimeoutSeconds);
  control.markAlive();

  const auto sessions = control.hooks().sessionManager();
  // An error status is no answer: a server in trouble must not lock the user out as a refusal would.
  if (!response.hasResponse() || response.status != 200 || response.body.empty() ||
      !DiscoveryReply::isValidUtf8(response.body)) {
    if (!response.hasResponse()) {
      platform::logInfo(kTag, std::string("no answer: ") + platform::httpErrorName(response.error));
    } else {
      platform::logInfo(kTag, "unusable answer, status " + std::to_string(response.status));
    }
    sessions->setAllowSession(false);
    sessions->setMessage(platform::localized(kNoNetworkText));
    return Outcome::NoAnswer;
  }

  // Reached only with status 200 and a non-empty body of valid UTF-8.
  const DiscoveryReply reply = DiscoveryReply::parse(response.body);
  if (!reply.success) {
    platform::logInfo(kTag, "the service refuses this client");
    sessions->setAllowSession(false);
    sessions->setMessage(reply.reason ? *reply.reason : webUnreachableText_);
    return Outcome::Refused;
  }

  // Provisional: taken back below if the reply turns out to name no usable address.
  sessions->setAllowSession(true);
  // Without a reason in the reply, this clears the message an earlier failed attempt left behind.
  sessions->setMessage(reply.reason ? *reply.reason : std::string());
  {
    std::lock_guard l(mutex_);
    // Fields present in the reply go into both the result and the cache. A reply with a host but
    // no port leaves address.port at -1 and ends as NoAddress.
    if (reply.host) address.host = cachedHost_ = *reply.host;
    if (reply.port) address.port = cachedPort_ = *reply.port;
  }
  if (address.host != kUnknownHost && address.port != -1) {
    if (!control.quietCycles()) {
      platform::logInfo(kTag, "control server " + address.host + ":" + std::to_string(address.port));
    }
    return Outcome::Address;
  }
  platform::logInfo(kTag, "the answer names no usable control server");
  sessions->setAllowSession(false);
  sessions->setMessage(webUnreachableText_);
  return Outcome::NoAddress;
}

}  // namespace zuvo
