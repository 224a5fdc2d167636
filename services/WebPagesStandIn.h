#pragma once
// The web pages the client links to, served as small HTML pages over plain HTTP on loopback: the
// service's page ("/"), the share link ("/get"), the social page ("/social") and the terms of service
// ("/tos"). Any other path is answered 404.

#include <cstdint>
#include <string>
#include <string_view>

#include "services/HttpServerRunner.h"
#include "services/StandIn.h"

namespace zuvo::services {

struct WebPagesStandInOptions {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;
};

class WebPagesStandIn final : public StandIn {
public:
  static constexpr const char* kSharePath = "/get";
  static constexpr const char* kSocialPath = "/social";
  static constexpr const char* kTermsPath = "/tos";

  explicit WebPagesStandIn(WebPagesStandInOptions options = {});
  ~WebPagesStandIn() override;

  std::string name() const override { return "web pages"; }
  bool start(std::string& error) override;
  void stop() override;
  std::uint16_t port() const override { return runner_.port(); }

  // The page served at `path`, or an empty text for a path without one.
  static std::string pageFor(std::string_view path);

private:
  const WebPagesStandInOptions options_;
  HttpServerRunner runner_;
};

}  // namespace zuvo::services
