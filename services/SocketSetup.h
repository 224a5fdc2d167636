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

// Every listening socket is exclusive: never SO_REUSEPORT, so a port another process holds is an
// error naming that port, not a port shared with it.

// A non-blocking TCP listener on address:port with SO_REUSEADDR only (a stand-in restarted on the
// same port binds at once; a port that is listened on stays refused). An invalid descriptor and a
// reason on failure.
UniqueFd listenTcp(const std::string& address, std::uint16_t port, std::string& error);

// A non-blocking UDP socket bound to address:port, with no reuse option at all (for UDP even
// SO_REUSEADDR would let two sockets share the port).
UniqueFd bindUdp(const std::string& address, std::uint16_t port, std::string& error);

// The socket options of the HTTP servers' listeners (in place of the library's, which share the port).
void exclusiveListenerOptions(int fd);

// The reason a bind of address:port failed, naming the port (errno as the bind left it).
std::string bindError(const std::string& address, std::uint16_t port);

// The local port of a bound socket, 0 when it cannot be read.
std::uint16_t localPort(int fd);

bool setNonBlocking(int fd);

}  // namespace zuvo::services
