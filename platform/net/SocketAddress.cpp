/*
 * Holds an IPv4 or IPv6 address with its port, built from a socket structure, from numeric text or
 * by a name lookup. numeric() and resolve() both go through the constructor, which sets the length
 * that comparison relies on. Ports are kept in network byte order and converted at the edges.
 */
#include "platform/net/SocketAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cstring>

namespace zuvo::platform {

// Copies just the structure of the family, however long the input is. A null pointer, another
// family or a length too short copies nothing.
SocketAddress::SocketAddress(const sockaddr* addr, socklen_t len) {
  if (!addr) return;
  if (addr->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    std::memcpy(&storage_, addr, sizeof(sockaddr_in));
    len_ = sizeof(sockaddr_in);
  } else if (addr->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    std::memcpy(&storage_, addr, sizeof(sockaddr_in6));
    len_ = sizeof(sockaddr_in6);
  }
}

// Does no lookup. One pair of brackets is stripped, so "[::1]" is read as "::1"; an empty text
// gives nullopt.
std::optional<SocketAddress> SocketAddress::numeric(const std::string& hostText, std::uint16_t port) {
  std::string host = hostText;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  sockaddr_in v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    return SocketAddress(reinterpret_cast<sockaddr*>(&v4), sizeof(v4));
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    return SocketAddress(reinterpret_cast<sockaddr*>(&v6), sizeof(v6));
  }
  return std::nullopt;
}

// Keeps the order of getaddrinfo() and blocks for as long as the lookup takes. `error` may be null
// and is written only when the result is empty.
std::vector<SocketAddress> SocketAddress::resolve(const std::string& hostText, std::uint16_t port, int socketType,
                                                  std::string* error) {
  std::vector<SocketAddress> out;
  // Numeric text skips the resolver.
  if (auto n = numeric(hostText, port)) {
    out.push_back(*n);
    return out;
  }
  if (hostText.empty()) {
    if (error) *error = "empty host name";
    return out;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = socketType;
  addrinfo* list = nullptr;
  // Passing the port as the service puts it into each address returned.
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(hostText.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    if (error) *error = gai_strerror(rc);
    return out;
  }
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    SocketAddress a(ai->ai_addr, ai->ai_addrlen);
    if (!a.isValid()) continue;
    bool seen = false;
    // The resolver may list an address more than once, for example per socket type, and only its
    // first place is kept.
    for (const auto& b : out) seen = seen || b == a;
    if (!seen) out.push_back(a);
  }
  // The addresses were copied, so the list can go.
  freeaddrinfo(list);
  if (out.empty() && error) *error = "no usable address";
  return out;
}

std::uint16_t SocketAddress::port() const {
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage_)->sin_port);
  if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_port);
  return 0;
}

// The zeroed buffer makes the result empty for any other family.
std::string SocketAddress::host() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage_)->sin_addr, buf, sizeof(buf));
  } else if (family() == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage_)->sin6_addr, buf, sizeof(buf));
  }
  return buf;
}

std::string SocketAddress::toString() const {
  if (!isValid()) return "";
  // Brackets keep the colons of the address apart from the one before the port.
  if (family() == AF_INET6) return "[" + host() + "]:" + std::to_string(port());
  return host() + ":" + std::to_string(port());
}

// Compares the fields that identify an endpoint, not the raw bytes, so padding and the IPv6 flow
// label do not count.
bool SocketAddress::operator==(const SocketAddress& other) const {
  if (len_ != other.len_ || family() != other.family()) return false;
  if (family() == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&storage_);
    auto* b = reinterpret_cast<const sockaddr_in*>(&other.storage_);
    return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
  }
  if (family() == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&storage_);
    auto* b = reinterpret_cast<const sockaddr_in6*>(&other.storage_);
    // The scope counts because the same link-local address can exist on two interfaces.
    return a->sin6_port == b->sin6_port && std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof(in6_addr)) == 0 &&
           a->sin6_scope_id == b->sin6_scope_id;
  }
  // Two empty addresses are equal.
  return len_ == 0;
}

}  // namespace zuvo::platform
