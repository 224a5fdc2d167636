#pragma once
// Reachability from the kernel's view of the network interfaces. The status is read from the
// interface list; each listener gets a netlink route socket (link and IPv4/IPv6 address groups)
// watched on its run loop, and a notice whenever the set of usable addresses changed.

#include "platform/net/Reachability.h"

#include <map>
#include <mutex>
#include <vector>

namespace zuvo::platform {

class NetlinkReachability final : public Reachability {
public:
  NetlinkReachability() = default;
  ~NetlinkReachability() override;

  ReachabilityStatus currentStatus() const override;
  ListenerId addChangeListener(RunLoop& loop, ChangeListener listener) override;
  void removeChangeListener(ListenerId id) override;

  // The interface addresses as the kernel reports them now.
  static std::vector<InterfaceAddress> interfaceAddresses();

private:
  struct Listener;
  static void onNetlinkReadable(const std::shared_ptr<Listener>& listener);

  std::mutex mutex_;
  std::map<ListenerId, std::shared_ptr<Listener>> listeners_;
  ListenerId nextId_ = 1;
};

}  // namespace zuvo::platform
