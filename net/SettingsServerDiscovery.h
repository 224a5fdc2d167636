#pragma once
// A discovery that asks no service: the control server is the settings' "controlHost" (host:port)
// when present, else the host of "discoveryHost" with the port after the discovery port (the stand-ins'
// port scheme puts the control server there). Every answer allows sessions with an empty message.

#include <optional>
#include <string>
#include <string_view>

#include "net/ServerDiscovery.h"

namespace zuvo {

class SettingsServerDiscovery final : public ServerDiscovery {
public:
  ServerAddress discoverControlServer(ControlRxTxImpl& control, bool force) override;

  // "host:port" or "[v6 host]:port"; nullopt when the text has no usable port.
  static std::optional<ServerAddress> parseHostPort(std::string_view text);
  // The address the current settings name.
  static std::optional<ServerAddress> addressFromSettings();
};

}  // namespace zuvo
