#pragma once
// The identity of one stored object: its entity and its row. It stays the same across contexts of
// one store, so a save in one context names the objects that another context merges.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace zuvo::platform {

struct ObjectId {
  std::string entity;
  std::int64_t row = 0;

  bool isValid() const { return !entity.empty() && row > 0; }
  auto operator<=>(const ObjectId&) const = default;
  bool operator==(const ObjectId&) const = default;

  // {"entity": text, "row": int}, for notification user info.
  Value toValue() const;
  static std::optional<ObjectId> fromValue(const Value& value);
  std::string debugString() const { return entity + "/" + std::to_string(row); }
};

}  // namespace zuvo::platform
