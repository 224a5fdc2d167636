#pragma once
// Socket set-up shared by the stand-ins: IPv4 listeners and datagram sockets on a dotted address,
// non-blocking, with the port the kernel really chose.

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "services/UniqueFd.h"

namespace zuvo::services {

// True when `text` is a dotted IPv4 address ("127.0.0.1"); fills `out`.
bool parseIpv4(const std::string& text, in_addr& out);

// The dotted address clients are told to use for a stand-in bound to `bindAddress`: the address
// itself, or 127.0.0.1 when it binds to every interface.
std::string clientFacingAddress(const std::string& bindAddress);

// A non-blocking TCP listener on address:port with SO_REUSEADDR (so a stand-in restarted on the
// same port binds at once). An invalid descriptor and a reason on failure.
UniqueFd listenTcp(const std::string& address, std::uint16_t port, std::string& error);

// A non-blocking UDP socket bound to address:port.
UniqueFd bindUdp(const std::string& address, std::uint16_t port, std::string& error);

// The local port of a bound socket, 0 when it cannot be read.
std::uint16_t localPort(int fd);

bool setNonBlocking(int fd);

}  // namespace zuvo::services
