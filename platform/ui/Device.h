#pragma once
// The device the client runs on: model, system name and version (read from the operating system on
// first use), and the interface idiom. Tests may install their own.

#include <string>

namespace zuvo::platform::ui {

enum class UserInterfaceIdiom { Phone, Pad };

struct DeviceInfo {
  std::string name;
  std::string model;
  std::string localizedModel;
  std::string systemName;
  std::string systemVersion;
  UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
};

class Device {
public:
  static const DeviceInfo& current();
  static void setCurrent(DeviceInfo info);
  // Back to the values read from the operating system.
  static void reset();
};

}  // namespace zuvo::platform::ui
