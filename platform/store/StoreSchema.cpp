/*
 * Turns a model into SQLite tables and checks whether a file already holds them. Creation and
 * inspection both take their columns from expectedColumns(), so what is created and what is looked
 * for stay in step. createSchema() suits a file found Empty: its plain CREATE TABLE statements
 * fail if a table of that name exists.
 */
#include "platform/store/StoreSchema.h"

#include <set>

#include "platform/store/SqliteConnection.h"

namespace zuvo::platform {

namespace {

// inspectSchema() compares these strings with the declared types in the file, so changing one
// makes stores created earlier Foreign.
const char* columnType(AttributeType type) {
  switch (type) {
    case AttributeType::Text: return "TEXT";
    case AttributeType::Int:
    case AttributeType::Bool: return "INTEGER";
    case AttributeType::Double:
    case AttributeType::Date: return "REAL";
  }
  return "BLOB";
}

// The columns an entity's table must have, with their declared types.
std::vector<std::pair<std::string, std::string>> expectedColumns(const Entity& e) {
  std::vector<std::pair<std::string, std::string>> cols;
  cols.emplace_back("Z_PK", "INTEGER");
  for (const Attribute& a : e.attributes) {
    cols.emplace_back(a.name, columnType(a.type));
    if (a.searchable) cols.emplace_back(foldedColumnName(a.name), "TEXT");
  }
  for (const Relationship& r : e.relationships) {
    if (!r.toMany) cols.emplace_back(r.name, "INTEGER");
  }
  return cols;
}

}  // namespace

std::string quoteIdentifier(std::string_view name) {
  // Names come from a validated model (plain identifiers), so there is nothing to escape; the
  // quotes keep keywords such as "type" or "order" usable as names.
  std::string out;
  out.reserve(name.size() + 2);
  out += '"';
  out += name;
  out += '"';
  return out;
}

std::string foldedColumnName(std::string_view attribute) { return "Z_FOLD_" + std::string(attribute); }

SchemaState inspectSchema(SqliteConnection& db, const ObjectModel& model, StoreError* error) {
  const auto appId = db.queryInt("PRAGMA application_id", error);
  const auto version = db.queryInt("PRAGMA user_version", error);
  const auto tables = db.queryInt("SELECT count(*) FROM sqlite_master", error);
  // A query that gives no value ends as Foreign, so an unreadable file is not taken for an empty
  // one that may be filled.
  if (!appId || !version || !tables) return SchemaState::Foreign;
  // All three must be zero: an unmarked file that already has tables falls through to the
  // application id check and is Foreign.
  if (*appId == 0 && *version == 0 && *tables == 0) return SchemaState::Empty;
  if (*appId != kStoreApplicationId || *version != model.version()) return SchemaState::Foreign;

  for (const Entity& e : model.entities()) {
    std::set<std::pair<std::string, std::string>> present;
    SqlStatement* st = db.prepare("SELECT name, upper(type) FROM pragma_table_info(?)", error);
    if (!st) return SchemaState::Foreign;
    st->bindText(1, e.name);
    while (st->step()) present.emplace(st->columnText(0), st->columnText(1));
    if (st->failed()) return SchemaState::Foreign;
    // Every expected column must be present with its type; extra columns in the file are ignored.
    for (const auto& col : expectedColumns(e)) {
      if (!present.count(col)) return SchemaState::Foreign;
    }
  }
  return SchemaState::Current;
}

bool createSchema(SqliteConnection& db, const ObjectModel& model, StoreError* error) {
  // IMMEDIATE takes SQLite's write lock at the start instead of at the first write.
  std::string sql = "BEGIN IMMEDIATE;";
  for (const Entity& e : model.entities()) {
    sql += "CREATE TABLE " + quoteIdentifier(e.name) + " (\"Z_PK\" INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const auto& [name, type] : expectedColumns(e)) {
      // Already written above with its key clause; AUTOINCREMENT is what keeps the ids of deleted
      // rows from being used again.
      if (name == "Z_PK") continue;
      sql += ", " + quoteIdentifier(name) + " " + type;
    }
    sql += ");";
    for (const Attribute& a : e.attributes) {
      if (!a.indexed) continue;
      // Index names are shared by the whole database, so the entity is part of the name:
      // Note.title gives "Z_IDX_Note_title".
      sql += "CREATE INDEX " + quoteIdentifier("Z_IDX_" + e.name + "_" + a.name) + " ON " + quoteIdentifier(e.name) +
             " (" + quoteIdentifier(a.name) + ");";
    }
    for (const Relationship& r : e.relationships) {
      if (r.toMany) continue;
      sql += "CREATE INDEX " + quoteIdentifier("Z_IDX_" + e.name + "_" + r.name) + " ON " + quoteIdentifier(e.name) +
             " (" + quoteIdentifier(r.name) + ");";
    }
  }
  // The marks are set inside the transaction, so a rollback takes them back together with the
  // tables.
  sql += "PRAGMA application_id = " + std::to_string(kStoreApplicationId) + ";";
  sql += "PRAGMA user_version = " + std::to_string(model.version()) + ";";
  sql += "COMMIT;";
  if (!db.exec(sql, error)) {
    // A failed script can leave its transaction open. The null error keeps the rollback from
    // overwriting the first failure.
    db.exec("ROLLBACK", nullptr);
    return false;
  }
  return true;
}

}  // namespace zuvo::platform
