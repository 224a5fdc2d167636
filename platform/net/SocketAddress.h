#pragma once
// An IPv4 or IPv6 socket address, and the name resolution that makes them.

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuvo::platform {

class SocketAddress {
public:
  SocketAddress() = default;
  // Copies `len` bytes of an AF_INET or AF_INET6 address; anything else gives an empty address.
  SocketAddress(const sockaddr* addr, socklen_t len);

  // A numeric host ("127.0.0.1", "::1", "[::1]") and a port; no name resolution.
  static std::optional<SocketAddress> numeric(const std::string& host, std::uint16_t port);
  // Resolves a host name or numeric host with getaddrinfo (IPv4 and IPv6, in the resolver's order).
  // Blocks the calling thread for as long as the resolver takes. On failure the list is empty and
  // `error` (when given) holds the resolver's message.
  static std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port, int socketType,
                                            std::string* error = nullptr);

  bool isValid() const { return len_ > 0; }
  int family() const { return isValid() ? storage_.ss_family : AF_UNSPEC; }
  std::uint16_t port() const;
  // "127.0.0.1" or "::1".
  std::string host() const;
  // "127.0.0.1:5000" or "[::1]:5000".
  std::string toString() const;

  const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t size() const { return len_; }

  bool operator==(const SocketAddress& other) const;
  bool operator!=(const SocketAddress& other) const { return !(*this == other); }

private:
  sockaddr_storage storage_{};
  socklen_t len_ = 0;
};

}  // namespace zuvo::platform
