#pragma once
// Where the control server is: asked before every connection attempt. The discovery returns only
// with a host and a port (it retries by itself); the force flag bypasses any cache.

#include <cstdint>
#include <string>

namespace zuvo {

class ControlRxTxImpl;

struct ServerAddress {
  std::string host;
  std::int32_t port = -1;

  const char* hostCString() const { return host.c_str(); }
  std::int32_t getPort() const { return port; }
};

class ServerDiscovery {
public:
  virtual ~ServerDiscovery() = default;
  // Runs on the control thread. `control` offers the signs of life, the interruptible sleeps and the
  // session manager whose allow flag and message each answer sets.
  virtual ServerAddress discoverControlServer(ControlRxTxImpl& control, bool force) = 0;
};

}  // namespace zuvo
