#pragma once
// The discovery service stand-in: plain HTTP on loopback. GET "/zuvo/v1.0?clientVersion=..." is
// answered with "key=value" lines naming the control stand-in:
//   success=true
//   reason=
//   host=127.0.0.1
//   port=47101
// A request without "clientVersion" is answered 400, any other path 404. Knobs turn the answer into
// a refusal with a reason, an error status, an empty body, garbage, a slow answer, or no answer at
// all (the port closed). Every public operation may be called from any thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/base/Clock.h"
#include "services/HttpServerRunner.h"
#include "services/InterruptibleDelay.h"
#include "services/StandIn.h"

namespace zuvo::services {

struct DiscoveryStandInOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;
  std::string controlHost = "127.0.0.1";       // the "host" line
  std::function<std::uint16_t()> controlPort;  // the "port" line, read at each answer
};

class DiscoveryStandIn final : public StandIn {
public:
  static constexpr const char* kPath = "/zuvo/v1.0";

  enum class Mode { Normal, Refuse, ErrorStatus, EmptyBody, Garbage, CustomBody };

  explicit DiscoveryStandIn(DiscoveryStandInOptions options = {});
  ~DiscoveryStandIn() override;

  std::string name() const override { return "discovery"; }
  bool start(std::string& error) override;
  void stop() override;
  std::uint16_t port() const override { return runner_.port(); }

  // --- knobs ---
  // The normal answer; `reason` goes on its "reason" line.
  void setNormal(std::string reason = {});
  // "success=false" with the reason.
  void setRefuse(std::string reason);
  // This status with a short plain-text body that is not a discovery answer.
  void setErrorStatus(int status);
  // Status 200 with no body.
  void setEmptyBody();
  // Status 200 with bytes that are neither UTF-8 nor key=value lines.
  void setGarbage();
  // Status 200 with exactly this body.
  void setBody(std::string body);
  // Each answer waits this long first (the stand-in's clock).
  void setDelay(double seconds);
  // Down closes the port (connects are refused); up opens it again on the same port.
  bool setDown(bool down, std::string& error);

  // --- test hooks ---
  std::uint64_t requestCount() const { return requests_.load(); }
  // The "clientVersion" of the last request that had one.
  std::string lastClientVersion() const;

  // The body of the normal answer.
  static std::string answerBody(bool success, const std::string& reason, const std::string& host, int port);

private:
  void install(httplib::Server& server);
  void answer(const httplib::Request& request, httplib::Response& response);

  const DiscoveryStandInOptions options_;
  HttpServerRunner runner_;
  InterruptibleDelay delay_;
  std::shared_ptr<platform::Clock> clock_;
  std::atomic<std::uint64_t> requests_{0};

  mutable std::mutex mutex_;
  Mode mode_ = Mode::Normal;
  std::string reason_;
  int errorStatus_ = 500;
  std::string body_;
  double delaySeconds_ = 0;
  std::string lastClientVersion_;
};

}  // namespace zuvo::services
