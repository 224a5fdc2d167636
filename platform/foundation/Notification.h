#pragma once
// One posted notification: its name, the opaque sender and the user info.

#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace zuvo::platform {

struct Notification {
  std::string name;
  const void* object = nullptr;  // the sender, opaque; nullptr when none
  ValueDict userInfo;

  // The user-info value under `key`, or nullptr.
  const Value* info(std::string_view key) const {
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : &it->second;
  }
};

}  // namespace zuvo::platform
