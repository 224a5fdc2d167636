#pragma once
// Turns fetch requests into SQL with bound values (internal to the store). Names in the SQL come
// from the model only; every value the caller gave is a bound parameter.

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreModel.h"

namespace zuvo::platform {

struct CompiledQuery {
  std::string sql;
  std::vector<Value> bindings;
};

// The value as the attribute stores it (Int for Int, Bool for Bool, ...), or nullopt when the
// type does not fit. Null stays null.
std::optional<Value> normalizeForAttribute(const Attribute& attribute, const Value& value);

// "t0"."Z_PK", then every attribute, then every to-one link, of the entity's table under `alias`.
std::string selectColumns(const Entity& entity, const std::string& alias);

// SELECT of the request's objects (countOnly: of their number).
bool compileFetch(const ObjectModel& model, const FetchRequest& request, bool countOnly, CompiledQuery& out,
                  StoreError* error);

}  // namespace zuvo::platform
