/*
 * Converts the record of one save to notification user info and back. Both directions use the same
 * four keys, and reading gives either a complete record or nothing.
 */
#include "platform/store/SaveChanges.h"

namespace zuvo::platform {

namespace {

Value idList(const std::vector<ObjectId>& ids) {
  ValueArray out;
  out.reserve(ids.size());
  for (const ObjectId& id : ids) out.push_back(id.toValue());
  return Value(std::move(out));
}

// A missing key counts as an empty list. A value that is not an array, or one bad id, fails the
// whole read; ids read before it stay in `out`, so the caller must discard them.
bool readIdList(const ValueDict& info, std::string_view key, std::vector<ObjectId>& out) {
  auto it = info.find(key);
  if (it == info.end()) return true;
  const ValueArray* items = it->second.asArray();
  if (!items) return false;
  for (const Value& item : *items) {
    auto id = ObjectId::fromValue(item);
    if (!id) return false;
    out.push_back(std::move(*id));
  }
  return true;
}

}  // namespace

ValueDict SaveChanges::toUserInfo() const {
  return ValueDict{{"storeId", Value(static_cast<long long>(storeId))},
                   {"inserted", idList(inserted)},
                   {"updated", idList(updated)},
                   {"deleted", idList(deleted)}};
}

std::optional<SaveChanges> SaveChanges::fromUserInfo(const ValueDict& userInfo) {
  SaveChanges changes;
  auto store = userInfo.find("storeId");
  if (store == userInfo.end() || !store->second.isInt()) return std::nullopt;
  // Undoes the signed cast made in toUserInfo(), so the id comes back unchanged.
  changes.storeId = static_cast<std::uint64_t>(*store->second.asInt());
  if (!readIdList(userInfo, "inserted", changes.inserted) || !readIdList(userInfo, "updated", changes.updated) ||
      !readIdList(userInfo, "deleted", changes.deleted)) {
    return std::nullopt;
  }
  return changes;
}

}  // namespace zuvo::platform
