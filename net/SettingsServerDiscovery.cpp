/*
 * Works out the control server's address from the settings and hands it to the caller.
 * discoverControlServer() repeats addressFromSettings(), which picks a setting and has
 * parseHostPort() split and check its text. The settings are fetched again on each round, so a
 * failed attempt can succeed later once they name a usable server.
 */
#include "net/SettingsServerDiscovery.h"

#include <charconv>

#include "net/ControlRxTxImpl.h"
#include "platform/base/Log.h"
#include "platform/foundation/Settings.h"

namespace zuvo {

std::optional<ServerAddress> SettingsServerDiscovery::parseHostPort(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    // "[::1]:5000" gives host "::1" and port "5000". The length test comes before the look past
    // the bracket, so a bare "[::1]" is rejected without reading beyond the text.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  int value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first non-digit without an error, so only the end test rejects "80x".
  if (host.empty() || error != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) {
    return std::nullopt;
  }
  return ServerAddress{std::string(host), value};
}

std::optional<ServerAddress> SettingsServerDiscovery::addressFromSettings() {
  const auto settings = platform::Settings::current();
  // A controlHost text that does not parse gives no address; discoveryHost is not tried in its
  // place.
  if (auto control = settings->value("controlHost"); control && control->isText()) {
    return parseHostPort(*control->asText());
  }
  auto discovery = parseHostPort(settings->discoveryHost());
  // Port 65535 has no successor in the valid range; 5000 becomes 5001.
  if (!discovery || discovery->port >= 65535) return std::nullopt;
  discovery->port += 1;
  return discovery;
}

ServerAddress SettingsServerDiscovery::discoverControlServer(ControlRxTxImpl& control, bool) {
  // Like a discovery service that keeps answering, this returns only with an address.
  for (;;) {
    control.markAlive();
    if (auto address = addressFromSettings()) {
      control.hooks().sessionManager()->setAllowSession(true);
      control.hooks().sessionManager()->setMessage(std::string());
      return *address;
    }
    platform::logWarning("control", "the settings name no control server");
    // Shutdown is the one way out without an address: the caller then gets an empty one.
    if (control.shuttingDown()) return {};
    control.timeUtils().bgSleep(30);
  }
}

}  // namespace zuvo
