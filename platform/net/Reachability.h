#pragma once
// Network reachability of the general internet connection: not reachable, reachable via Wi-Fi,
// reachable via cellular, with a change notice delivered on a run loop.
//
// One process-wide instance serves the client; tests install a FakeReachability in its place.

#include "platform/runloop/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zuvo::platform {

enum class ReachabilityStatus : int { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

// "Not Reachable", "Reachable via WiFi", "Reachable via WWAN"; "Unknown" for any other value.
const char* reachabilityStatusName(int status);

class Reachability {
public:
  using ListenerId = std::uint64_t;
  using ChangeListener = std::function<void(ReachabilityStatus status)>;

  virtual ~Reachability() = default;

  virtual ReachabilityStatus currentStatus() const = 0;

  // Calls `listener` on `loop`'s thread after every change of the network (with the status then),
  // until removeChangeListener() returns. Returns 0 when the notifier cannot be started.
  virtual ListenerId addChangeListener(RunLoop& loop, ChangeListener listener) = 0;
  virtual void removeChangeListener(ListenerId id) = 0;

  // The process-wide instance: a NetlinkReachability unless one was installed.
  static Reachability& shared();
  static std::shared_ptr<Reachability> sharedPtr();
  // Installs `instance` (nullptr: a fresh real one on next use); returns the one it replaced (null
  // when none was made yet).
  static std::shared_ptr<Reachability> setShared(std::shared_ptr<Reachability> instance);
};

// One address of a network interface, as far as reachability cares.
struct InterfaceAddress {
  std::string interfaceName;
  bool up = false;       // administratively up
  bool running = false;  // carrier / lower layer up
  bool loopback = false;
  int family = 0;       // AF_INET or AF_INET6
  std::string address;  // numeric text
};

// Reachable via Wi-Fi when some non-loopback interface is up and running with an address that is
// not link-local (169.254/16, fe80::/10); otherwise not reachable. Cellular is never reported.
ReachabilityStatus reachabilityFromInterfaces(const std::vector<InterfaceAddress>& addresses);

// The usable addresses (as above), sorted, one "name address" text each: two equal lists mean no
// change of the network.
std::vector<std::string> usableAddressKeys(const std::vector<InterfaceAddress>& addresses);

}  // namespace zuvo::platform
