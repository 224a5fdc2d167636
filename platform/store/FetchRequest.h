#pragma once
// What to fetch: an entity, an optional predicate, the order and a window.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/Predicate.h"

namespace zuvo::platform {

struct SortDescriptor {
  // Binary: byte order of the UTF-8 text (numbers and dates by value). Localized: the current
  // locale's collation, for lists shown to the user.
  enum class Order { Binary, Localized };

  std::string key;  // an attribute of the entity
  bool ascending = true;
  Order order = Order::Binary;
};

struct FetchRequest {
  std::string entity;
  std::optional<Predicate> predicate;
  // Applied in turn; rows equal under all of them come in the order they were inserted.
  std::vector<SortDescriptor> sortDescriptors;
  std::int64_t fetchLimit = 0;  // 0 = no limit
  std::int64_t fetchOffset = 0;
  // To-many relationships of the fetched objects whose members are loaded with them, in one query
  // for all objects, so that walking them later asks the store nothing.
  std::vector<std::string> relationshipKeyPathsForPrefetching;

  explicit FetchRequest(std::string entityName = {}, std::optional<Predicate> where = std::nullopt)
      : entity(std::move(entityName)), predicate(std::move(where)) {}
};

}  // namespace zuvo::platform
