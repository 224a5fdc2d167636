/*
 * Creates the bound IPv4 sockets, TCP or UDP, and offers small helpers for addresses, ports and
 * descriptor flags. Both kinds go through bindSocket(), which returns an empty UniqueFd and fills
 * in the error on failure; the descriptor closes itself on each early return.
 */
#include "services/SocketSetup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace zuvo::services {
namespace {

UniqueFd bindSocket(int type, const std::string& address, std::uint16_t port, std::string& error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (!parseIpv4(address, sa.sin_addr)) {
    error = "not a dotted IPv4 address: " + address;
    return {};
  }
  UniqueFd fd(::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = std::string("socket: ") + std::strerror(errno);
    return {};
  }
  // TCP only: on Linux this option would let two UDP sockets that both set it share one port.
  if (type == SOCK_STREAM) exclusiveListenerOptions(fd.get());
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    error = bindError(address, port);
    return {};
  }
  return fd;
}

}  // namespace

// Lets a restarted process bind while old connections linger in TIME_WAIT; on Linux a port with a
// live listener is still refused.
void exclusiveListenerOptions(int fd) {
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

std::string bindError(const std::string& address, std::uint16_t port) {
  // errno is copied first because building the strings may change it; for the same reason callers
  // must call this straight after bind().
  const int e = errno;
  if (e == EADDRINUSE) return "port " + std::to_string(port) + " on " + address + " is already in use";
  return "cannot bind port " + std::to_string(port) + " on " + address + ": " + std::strerror(e);
}

bool parseIpv4(const std::string& text, in_addr& out) { return ::inet_pton(AF_INET, text.c_str(), &out) == 1; }

std::string clientFacingAddress(const std::string& bindAddress) {
  in_addr a{};
  if (!parseIpv4(bindAddress, a) || a.s_addr == htonl(INADDR_ANY)) return "127.0.0.1";
  return bindAddress;
}

UniqueFd listenTcp(const std::string& address, std::uint16_t port, std::string& error) {
  UniqueFd fd = bindSocket(SOCK_STREAM, address, port, error);
  if (!fd) return fd;
  if (::listen(fd.get(), 64) != 0) {
    error = std::string("listen: ") + std::strerror(errno);
    return {};
  }
  return fd;
}

UniqueFd bindUdp(const std::string& address, std::uint16_t port, std::string& error) {
  return bindSocket(SOCK_DGRAM, address, port, error);
}

// Gives the real port after binding to port 0; a result of 0 means the query failed or the socket
// is not bound.
std::uint16_t localPort(int fd) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

bool setNonBlocking(int fd) {
  // The existing flags are read first because F_SETFL replaces the whole set.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace zuvo::services
