/*
 * Reads the interface list for the current status and uses netlink sockets only as a signal to
 * read it again. Each listener owns a socket, a run loop source and the address keys it last saw,
 * and is called when a fresh list gives different keys. Adding a listener starts the watch;
 * removing it, or destroying the object, stops the source and closes the socket.
 */
#include "platform/net/NetlinkReachability.h"

#include "platform/base/Log.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zuvo::platform {

// Where both locks are needed, `deliveryMutex` is taken before `mutex`. It is recursive so that a
// listener can remove itself from inside its own call, while a removal on another thread waits for
// that call to end.
struct NetlinkReachability::Listener {
  std::recursive_mutex deliveryMutex;  // held while the listener runs
  std::mutex mutex;
  bool active = true;
  int fd = -1;
  std::shared_ptr<FdSource> source;
  ChangeListener fn;
  std::vector<std::string> lastKeys;
};

NetlinkReachability::~NetlinkReachability() {
  std::vector<ListenerId> ids;
  {
    std::lock_guard l(mutex_);
    // The ids are copied first because removeChangeListener() takes `mutex_` itself and erases
    // from this map.
    for (const auto& [id, _] : listeners_) ids.push_back(id);
  }
  for (ListenerId id : ids) removeChangeListener(id);
}

// Gives one entry per address, so an interface with two addresses appears twice. A failed query
// gives an empty list, which reads as not reachable.
std::vector<InterfaceAddress> NetlinkReachability::interfaceAddresses() {
  std::vector<InterfaceAddress> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    // Entries without an address carry nothing to judge.
    if (!ifa->ifa_addr) continue;
    const int family = ifa->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    InterfaceAddress a;
    a.interfaceName = ifa->ifa_name ? ifa->ifa_name : "";
    a.up = (ifa->ifa_flags & IFF_UP) != 0;
    a.running = (ifa->ifa_flags & IFF_RUNNING) != 0;
    a.loopback = (ifa->ifa_flags & IFF_LOOPBACK) != 0;
    a.family = family;
    // Zeroed so that a failed conversion leaves an empty text, which the usability test rejects.
    char buf[INET6_ADDRSTRLEN] = {};
    const void* src = family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ifa->ifa_addr)->sin6_addr);
    inet_ntop(family, src, buf, sizeof(buf));
    a.address = buf;
    out.push_back(std::move(a));
  }
  freeifaddrs(list);
  return out;
}

ReachabilityStatus NetlinkReachability::currentStatus() const {
  return reachabilityFromInterfaces(interfaceAddresses());
}

// Ids start at 1, which leaves 0 free to report failure.
Reachability::ListenerId NetlinkReachability::addChangeListener(RunLoop& loop, ChangeListener fn) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    logWarning("reachability", "no netlink socket: change notices are off");
    return 0;
  }
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    logWarning("reachability", "netlink bind failed: change notices are off");
    return 0;
  }
  auto listener = std::make_shared<Listener>();
  listener->fd = fd;
  listener->fn = std::move(fn);
  // Taken after the bind: a change in between is already in these keys, and its queued message
  // then causes no extra notice.
  listener->lastKeys = usableAddressKeys(interfaceAddresses());
  // The source's closure holds the listener weakly, because the listener itself owns the source.
  std::weak_ptr<Listener> weak = listener;
  {
    // Held while `source` is stored, since the loop may fire on its own thread before
    // addFdSource() returns here.
    std::lock_guard l(listener->mutex);
    listener->source = loop.addFdSource(
        fd, kFdReadable,
        [weak](unsigned) {
          if (auto self = weak.lock()) onNetlinkReadable(self);
        },
        RunLoopMode::Common);
  }
  std::lock_guard l(mutex_);
  const ListenerId id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void NetlinkReachability::onNetlinkReadable(const std::shared_ptr<Listener>& listener) {
  std::lock_guard delivery(listener->deliveryMutex);
  ChangeListener fn;
  ReachabilityStatus status;
  {
    std::lock_guard l(listener->mutex);
    // A callback that was waiting while the listener was removed stops here.
    if (!listener->active) return;
    // The messages only say that something changed; the interface list says what is now.
    char buf[16384];
    // At most 64 reads in one call, so a steady stream of messages cannot hold up the loop's
    // thread. An empty socket ends the reading sooner.
    for (int i = 0; i < 64; ++i) {
      const ssize_t n = ::recv(listener->fd, buf, sizeof(buf), MSG_DONTWAIT);
      if (n > 0) continue;
      if (n < 0 && errno == ENOBUFS) continue;  // overrun: some notices lost, the list below is fresh
      break;
    }
    const auto addresses = interfaceAddresses();
    auto keys = usableAddressKeys(addresses);
    // Many messages change nothing that counts: a new link-local address, for one, leaves the keys
    // equal.
    if (keys == listener->lastKeys) return;
    listener->lastKeys = std::move(keys);
    status = reachabilityFromInterfaces(addresses);
    // Copied so that it can run without `mutex`; `deliveryMutex` stays held through the call.
    fn = listener->fn;
  }
  if (fn) fn(status);
}

void NetlinkReachability::removeChangeListener(ListenerId id) {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard l(mutex_);
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    listener = std::move(it->second);
    listeners_.erase(it);
  }
  // Waits for a running call with `mutex_` already released, so that listener can still add or
  // remove others meanwhile.
  std::lock_guard delivery(listener->deliveryMutex);
  // Declared before the lock below, so the function and whatever it captured are destroyed after
  // `mutex` is released.
  ChangeListener dropped;
  std::lock_guard l(listener->mutex);
  listener->active = false;
  // The source goes before the descriptor is closed, or the loop could watch a number that has
  // been reused.
  if (listener->source) listener->source->remove();
  listener->source.reset();
  if (listener->fd >= 0) ::close(listener->fd);
  listener->fd = -1;
  dropped = std::move(listener->fn);
}

}  // namespace zuvo::platform
