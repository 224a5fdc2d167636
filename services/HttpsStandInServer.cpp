#include "services/HttpsStandInServer.h"

#include <stdlib.h>

#include "platform/base/Clock.h"
#include "services/SocketSetup.h"

namespace zuvo::services {

std::filesystem::path certificateFolder(const std::filesystem::path& configured, const std::string& what, bool& owned,
                                        std::string& error) {
  owned = false;
  if (!configured.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(configured, ec);
    const auto absolute = std::filesystem::absolute(configured, ec);
    return ec ? configured : absolute;
  }
  // mkdtemp replaces the six X characters in place, so the string must be writable and afterwards
  // holds the folder's real name.
  std::string pattern = (std::filesystem::temp_directory_path() / ("zuvo-" + what + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) {
    error = "cannot make a folder for the " + what + " certificates";
    return {};
  }
  // Set only for a folder made here, so that a caller deleting what it owns leaves a configured
  // folder alone.
  owned = true;
  return pattern;
}

bool listenExclusively(httplib::SSLServer& server, const std::string& address, std::uint16_t wanted,
                       std::atomic<std::uint16_t>& port, std::thread& thread, std::string& error) {
  // No other program may share the port (the HTTP library would turn on SO_REUSEPORT).
  server.set_socket_options(exclusiveListenerOptions);
  if (wanted == 0) {
    const int got = server.bind_to_any_port(address);
    if (got <= 0) {
      error = "cannot bind " + address;
      return false;
    }
    port = static_cast<std::uint16_t>(got);
  } else {
    if (!server.bind_to_port(address, wanted)) {
      error = bindError(address, wanted);
      return false;
    }
    port = wanted;
  }
  // The thread refers to the caller's server, which must therefore outlive it: stop the server and
  // join before destroying it.
  thread = std::thread([&server] { server.listen_after_bind(); });
  platform::SystemClock realTime;
  for (int i = 0; i < 2000 && !server.is_running(); ++i) realTime.sleepFor(0.001);
  return true;
}

}  // namespace zuvo::services
