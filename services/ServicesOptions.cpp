#include "services/ServicesOptions.h"

#include <charconv>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace zuvo::services {
namespace {

// The whole text must be a number: "80x" stops before the end, while "", "-1" and values too large
// for unsigned fail in from_chars. 0 is accepted.
std::optional<std::uint16_t> parsePort(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string defaultHome() {
  // An unset or empty HOME falls back to the current folder.
  const char* h = std::getenv("HOME");
  return std::string(h && *h ? h : ".") + "/.zuvo-services";
}

}  // namespace

ParseResult parseServicesOptions(const std::vector<std::string>& args) {
  ServicesOptions o;
  o.home = defaultHome();
  // The port options in the order of their offsets from the base port.
  using PortField = std::uint16_t ServicesOptions::*;
  static const std::pair<const char*, PortField> kPorts[] = {
      {"--discovery-port", &ServicesOptions::discoveryPort},
      {"--control-port", &ServicesOptions::controlPort},
      {"--media-port", &ServicesOptions::mediaPort},
      {"--storage-port", &ServicesOptions::storagePort},
      {"--verification-port", &ServicesOptions::verificationPort},
      {"--lookup-port", &ServicesOptions::lookupPort},
      {"--push-port", &ServicesOptions::pushPort},
      {"--web-port", &ServicesOptions::webPort},
  };
  constexpr size_t kPortCount = std::size(kPorts);
  bool explicitPort[kPortCount] = {};
  std::optional<std::uint16_t> base;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto needValue = [&](std::string& out) -> bool {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "-h" || a == "--help") {
      o.showHelp = true;
    } else if (a == "--home") {
      if (!needValue(v) || v.empty()) return {std::nullopt, "--home needs a folder"};
      o.home = v;
    } else if (a == "--bind") {
      if (!needValue(v) || v.empty()) return {std::nullopt, "--bind needs an address"};
      o.bindAddress = v;
    } else if (a == "--client-home") {
      if (!needValue(v) || v.empty()) return {std::nullopt, "--client-home needs a folder"};
      o.clientHomes.push_back(v);
    } else if (a == "--port-base") {
      if (!needValue(v)) return {std::nullopt, "--port-base needs a port"};
      auto p = parsePort(v);
      if (!p || static_cast<size_t>(*p) > 65535 - (kPortCount - 1)) return {std::nullopt, "bad port base: " + v};
      base = *p;
    } else {
      size_t k = 0;
      while (k < kPortCount && a != kPorts[k].first) ++k;
      if (k == kPortCount) return {std::nullopt, "unknown option: " + a};
      if (!needValue(v)) return {std::nullopt, a + " needs a port"};
      auto p = parsePort(v);
      if (!p) return {std::nullopt, "bad port for " + a + ": " + v};
      o.*(kPorts[k].second) = *p;
      explicitPort[k] = true;
    }
  }
  if (base) {
    for (size_t k = 0; k < kPortCount; ++k) {
      // Base 0 asks the kernel for a free port for every stand-in.
      if (!explicitPort[k]) o.*(kPorts[k].second) = *base == 0 ? 0 : static_cast<std::uint16_t>(*base + k);
    }
  }
  return {o, {}};
}

std::string servicesUsage() {
  return "usage: zuvo-services [--home DIR] [--bind ADDR] [--port-base N]\n"
         "                     [--discovery-port N] [--control-port N] [--media-port N] [--storage-port N]\n"
         "                     [--verification-port N] [--lookup-port N] [--push-port N] [--web-port N]\n"
         "                     [--client-home DIR]...\n";
}

}  // namespace zuvo::services
