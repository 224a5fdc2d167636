/*
 * Decides from a list of interface addresses whether the network is reachable, and keeps the
 * process-wide Reachability in a slot guarded by a mutex. The status and the change keys rest on
 * the same usability test, so they agree on which addresses count.
 */
#include "platform/net/Reachability.h"

#include "platform/net/NetlinkReachability.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

namespace zuvo::platform {

namespace {

std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Reachability>& sharedSlot() {
  static std::shared_ptr<Reachability> slot;
  return slot;
}

// Text that does not parse, or another family, counts as link-local, so a malformed entry is never
// taken as usable.
bool isLinkLocal(const InterfaceAddress& a) {
  if (a.family == AF_INET) {
    in_addr v4{};
    if (inet_pton(AF_INET, a.address.c_str(), &v4) != 1) return true;
    // 169 is 0xA9 and 254 is 0xFE; the mask keeps these two bytes, after ntohl() has put them
    // first.
    return (ntohl(v4.s_addr) & 0xFFFF0000u) == 0xA9FE0000u;  // 169.254.0.0/16
  }
  if (a.family == AF_INET6) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, a.address.c_str(), &v6) != 1) return true;
    // Only the top two bits of the second byte count: 0xBF & 0xC0 is 0x80 and matches, 0xC0 gives
    // 0xC0 and does not.
    return v6.s6_addr[0] == 0xFE && (v6.s6_addr[1] & 0xC0) == 0x80;  // fe80::/10
  }
  return true;
}

bool isUsable(const InterfaceAddress& a) { return a.up && a.running && !a.loopback && !isLinkLocal(a); }

}  // namespace

const char* reachabilityStatusName(int status) {
  switch (status) {
    case 0: return "Not Reachable";
    case 1: return "Reachable via WiFi";
    case 2: return "Reachable via WWAN";
    default: return "Unknown";
  }
}

Reachability& Reachability::shared() { return *sharedPtr(); }

std::shared_ptr<Reachability> Reachability::sharedPtr() {
  std::lock_guard l(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = std::make_shared<NetlinkReachability>();
  return slot;
}

// The old instance is returned, so its destructor does not run under this lock unless the caller
// drops it there.
std::shared_ptr<Reachability> Reachability::setShared(std::shared_ptr<Reachability> instance) {
  std::lock_guard l(sharedMutex());
  std::shared_ptr<Reachability> old = std::move(sharedSlot());
  sharedSlot() = std::move(instance);
  return old;
}

ReachabilityStatus reachabilityFromInterfaces(const std::vector<InterfaceAddress>& addresses) {
  return std::any_of(addresses.begin(), addresses.end(), isUsable) ? ReachabilityStatus::ReachableViaWiFi
                                                                   : ReachabilityStatus::NotReachable;
}

std::vector<std::string> usableAddressKeys(const std::vector<InterfaceAddress>& addresses) {
  std::vector<std::string> keys;
  for (const auto& a : addresses)
    if (isUsable(a)) keys.push_back(a.interfaceName + " " + a.address);
  // Sorting makes the result independent of the order in which interfaces are listed, and puts
  // duplicates side by side, as std::unique needs.
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

}  // namespace zuvo::platform
