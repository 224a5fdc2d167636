#pragma once
// The tables of a model and the check that a file holds them (internal to the store).
//
// One table per entity, named after it: "Z_PK" (the row id, never reused), one column per
// attribute, "Z_FOLD_<name>" beside each searchable attribute, and one column per to-one
// relationship holding the destination's row. The file is marked as ours with the application id
// and carries the model version as its user_version.

#include <cstdint>
#include <string>

#include "platform/store/StoreError.h"
#include "platform/store/StoreModel.h"

namespace zuvo::platform {

class SqliteConnection;

constexpr std::int32_t kStoreApplicationId = 0x5A75564F;  // "ZuVO"

std::string quoteIdentifier(std::string_view name);
std::string foldedColumnName(std::string_view attribute);

enum class SchemaState { Empty, Current, Foreign };

// Empty: a new file without tables; Current: this model's tables at this version; Foreign: anything
// else (another application's file, another model version, missing tables or columns).
SchemaState inspectSchema(SqliteConnection& db, const ObjectModel& model, StoreError* error);

// Creates every table and index in one transaction and marks the file.
bool createSchema(SqliteConnection& db, const ObjectModel& model, StoreError* error);

}  // namespace zuvo::platform
