// zuvo-services: every server stand-in on loopback, until SIGINT or SIGTERM.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "services/ServiceHost.h"
#include "services/ServicesOptions.h"
#include "platform/base/TerminationSignal.h"

using namespace zuvo;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = services::parseServicesOptions(args);
  if (!parsed.options) {
    std::fprintf(stderr, "zuvo-services: %s\n%s", parsed.error.c_str(), services::servicesUsage().c_str());
    return 2;
  }
  const auto& options = *parsed.options;
  if (options.showHelp) {
    std::fputs(services::servicesUsage().c_str(), stdout);
    return 0;
  }
  std::error_code ec;
  std::filesystem::create_directories(options.home, ec);
  if (ec) {
    std::fprintf(stderr, "zuvo-services: cannot make %s: %s\n", options.home.c_str(), ec.message().c_str());
    return 1;
  }

  platform::blockTerminationSignals();
  services::ServiceHost host;
  std::string error;
  if (!host.startAll(error)) {
    platform::logError("services", "start failed: " + error);
    return 1;
  }
  platform::logInfo("services", "ready");
  const int sig = platform::waitForTerminationSignal();
  platform::logInfo("services", "stopping on signal " + std::to_string(sig));
  host.stopAll();
  platform::logInfo("services", "stopped");
  return 0;
}
