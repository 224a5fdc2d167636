#pragma once
// Command-line options of zuvo-services: where its files live and which loopback ports each stand-in
// listens on. Every port defaults to a fixed offset from the base port, so clients' default settings
// find them without configuration.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::services {

// Printed alone on standard output, exactly, once every stand-in listens.
inline constexpr const char* kServicesReadyLine = "zuvo-services ready";

struct ServicesOptions {
  // Default base port; the stand-ins take base+0 .. base+7 in the order of the fields below.
  static constexpr std::uint16_t kDefaultBasePort = 47100;

  std::string home;  // files of the stand-ins (certificates, recorded SMS, storage objects)
  std::string bindAddress = "127.0.0.1";
  std::uint16_t discoveryPort = kDefaultBasePort + 0;
  std::uint16_t controlPort = kDefaultBasePort + 1;
  std::uint16_t mediaPort = kDefaultBasePort + 2;
  std::uint16_t storagePort = kDefaultBasePort + 3;
  std::uint16_t verificationPort = kDefaultBasePort + 4;
  std::uint16_t lookupPort = kDefaultBasePort + 5;
  std::uint16_t pushPort = kDefaultBasePort + 6;
  std::uint16_t webPort = kDefaultBasePort + 7;  // the web pages the client links to
  // Client homes whose settings.json gets the values the stand-ins need (hosts, CA file).
  std::vector<std::string> clientHomes;
  bool showHelp = false;
};

struct ParseResult {
  std::optional<ServicesOptions> options;  // empty on error
  std::string error;                       // what was wrong, for the usage line
};

// Parses argv[1..]. "--port-base N" moves every port that was not given explicitly; port 0 (or base 0)
// lets the kernel choose a free port.
ParseResult parseServicesOptions(const std::vector<std::string>& args);

std::string servicesUsage();

}  // namespace zuvo::services
