#pragma once
// The changes one save made, as carried by the did-save notification, and the notification names.
//
// "ObjectContextDidSaveNotification" is posted by a context after each save that changed anything,
// on the saving thread, with the context as sender and SaveChanges::toUserInfo() as user info.
// "ObjectContextObjectsDidChangeNotification" is posted by a context on its own thread after it
// merged another save, with the merged ids.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/Value.h"
#include "platform/store/ObjectId.h"

namespace zuvo::platform {

inline constexpr std::string_view kObjectContextDidSaveNotification = "ObjectContextDidSaveNotification";
inline constexpr std::string_view kObjectContextObjectsDidChangeNotification =
    "ObjectContextObjectsDidChangeNotification";

struct SaveChanges {
  std::uint64_t storeId = 0;  // the coordinator the save went through
  std::vector<ObjectId> inserted;
  std::vector<ObjectId> updated;
  std::vector<ObjectId> deleted;

  bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }

  // {"storeId": int, "inserted": [id...], "updated": [...], "deleted": [...]}
  ValueDict toUserInfo() const;
  // nullopt when the user info is not of that shape.
  static std::optional<SaveChanges> fromUserInfo(const ValueDict& userInfo);
};

}  // namespace zuvo::platform
