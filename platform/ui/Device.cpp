#include "platform/ui/Device.h"

#include <sys/utsname.h>

#include <optional>

namespace zuvo::platform::ui {
namespace {

DeviceInfo fromSystem() {
  DeviceInfo d;
  d.model = "Desktop";
  d.localizedModel = "Desktop";
  utsname u{};
  if (uname(&u) == 0) {
    d.name = u.nodename;
    d.systemName = u.sysname;
    // The release up to the first character that is not part of a dotted version ("6.1.0-18-amd64" -> "6.1.0").
    std::string release = u.release;
    std::size_t end = release.find_first_not_of("0123456789.");
    d.systemVersion = release.substr(0, end);
  }
  return d;
}

std::optional<DeviceInfo>& slot() {
  static std::optional<DeviceInfo> s;
  return s;
}

}  // namespace

const DeviceInfo& Device::current() {
  if (!slot()) slot() = fromSystem();
  return *slot();
}

void Device::setCurrent(DeviceInfo info) { slot() = std::move(info); }
void Device::reset() { slot().reset(); }

}  // namespace zuvo::platform::ui
