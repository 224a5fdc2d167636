/*
 * Answers discovery requests over plain HTTP with a body chosen by the current mode. The knobs
 * write the mode and its values under mutex_, and answer() copies them at the start of a request,
 * so a change made while a request sits in its delay affects later requests only. stop()
 * interrupts the delay before it stops the runner, because the runner joins threads that may be
 * waiting there.
 */
#include "services/DiscoveryStandIn.h"

#include "platform/base/Log.h"

namespace zuvo::services {
namespace {

constexpr const char* kTag = "discovery";
constexpr const char* kTextType = "text/plain; charset=utf-8";

}  // namespace

// The lambda runs at each start of the runner, not here, so the members declared after runner_
// exist by the time a handler uses them.
DiscoveryStandIn::DiscoveryStandIn(DiscoveryStandInOptions options)
    : options_(std::move(options)), runner_([this](httplib::Server& s) { install(s); }) {}

DiscoveryStandIn::~DiscoveryStandIn() { stop(); }

bool DiscoveryStandIn::start(std::string& error) {
  {
    std::lock_guard lock(mutex_);
    clock_ = platform::currentClockPtr();
  }
  // Must come before the runner starts: after a stop() the delay stays interrupted, and every
  // delayed request would be answered 503.
  delay_.reset();
  return runner_.start(options_.bindAddress, options_.port, error);
}

void DiscoveryStandIn::stop() {
  delay_.interrupt();
  runner_.stop();
}

std::string DiscoveryStandIn::answerBody(bool success, const std::string& reason, const std::string& host, int port) {
  return std::string("success=") + (success ? "true" : "false") + "\nreason=" + reason + "\nhost=" + host +
         "\nport=" + std::to_string(port) + "\n";
}

void DiscoveryStandIn::install(httplib::Server& server) {
  server.Get(kPath, [this](const httplib::Request& rq, httplib::Response& rs) { answer(rq, rs); });
}

void DiscoveryStandIn::answer(const httplib::Request& request, httplib::Response& response) {
  ++requests_;
  Mode mode;
  std::string reason, body;
  int errorStatus;
  double delay;
  std::shared_ptr<platform::Clock> clock;
  {
    // Held for the copy only, so the knobs stay usable while requests wait. The copied clock
    // pointer keeps that clock alive even if a restart replaces clock_.
    std::lock_guard lock(mutex_);
    if (request.has_param("clientVersion")) lastClientVersion_ = request.get_param_value("clientVersion");
    mode = mode_;
    reason = reason_;
    body = body_;
    errorStatus = errorStatus_;
    delay = delaySeconds_;
    clock = clock_;
  }
  if (delay > 0 && !delay_.wait(*clock, delay)) {
    response.status = 503;
    return;
  }
  // Checked after the delay but before the mode, so a request without the parameter gets 400 in
  // every mode.
  if (!request.has_param("clientVersion")) {
    platform::logWarning(kTag, "request without clientVersion");
    response.status = 400;
    response.set_content("missing clientVersion\n", kTextType);
    return;
  }
  // Without a controlPort callback the answer names port 0.
  const int port = options_.controlPort ? options_.controlPort() : 0;
  switch (mode) {
    case Mode::Normal: response.set_content(answerBody(true, reason, options_.controlHost, port), kTextType); break;
    case Mode::Refuse: response.set_content(answerBody(false, reason, options_.controlHost, port), kTextType); break;
    case Mode::ErrorStatus:
      response.status = errorStatus;
      response.set_content("internal error\n", kTextType);
      break;
    case Mode::EmptyBody: response.set_content("", kTextType); break;
    // The length 13 (4 bytes, 7 letters, 2 bytes) is given because the third byte is zero and
    // would otherwise end the string there.
    case Mode::Garbage: response.set_content(std::string("\xff\xfe\x00\x80garbage\xc3\x28", 13), kTextType); break;
    case Mode::CustomBody: response.set_content(body, kTextType); break;
  }
}

void DiscoveryStandIn::setNormal(std::string reason) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::Normal;
  reason_ = std::move(reason);
}

void DiscoveryStandIn::setRefuse(std::string reason) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::Refuse;
  reason_ = std::move(reason);
}

void DiscoveryStandIn::setErrorStatus(int status) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::ErrorStatus;
  errorStatus_ = status;
}

void DiscoveryStandIn::setEmptyBody() {
  std::lock_guard lock(mutex_);
  mode_ = Mode::EmptyBody;
}

void DiscoveryStandIn::setGarbage() {
  std::lock_guard lock(mutex_);
  mode_ = Mode::Garbage;
}

void DiscoveryStandIn::setBody(std::string body) {
  std::lock_guard lock(mutex_);
  mode_ = Mode::CustomBody;
  body_ = std::move(body);
}

void DiscoveryStandIn::setDelay(double seconds) {
  std::lock_guard lock(mutex_);
  // Negative values are stored as 0, which answer() treats as no delay.
  delaySeconds_ = seconds > 0 ? seconds : 0;
}

bool DiscoveryStandIn::setDown(bool down, std::string& error) {
  if (down) {
    stop();
    return true;
  }
  // The runner remembers the port it had, so this reopens the same one even when options_.port is
  // 0.
  return start(error);
}

std::string DiscoveryStandIn::lastClientVersion() const {
  std::lock_guard lock(mutex_);
  return lastClientVersion_;
}

}  // namespace zuvo::services
