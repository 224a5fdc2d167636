#pragma once
// A thin owner of one SQLite connection and its prepared statements (internal to the store). Every
// value goes in through sqlite3_bind_*; SQL text is built only from the compiled-in model.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"
#include "platform/store/StoreError.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zuvo::platform {

class Collator;

class SqlStatement {
public:
  explicit SqlStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}

  void reset();
  bool bind(int index, const Value& value);  // 1-based
  bool bindText(int index, std::string_view text);
  // The text is not copied: it must stay unchanged until the statement is reset.
  bool bindTextNoCopy(int index, std::string_view text);
  // bind() with texts not copied, as bindTextNoCopy.
  bool bindNoCopy(int index, const Value& value);
  bool bindInt(int index, std::int64_t v);
  // SQLITE_ROW -> true with a row ready; done or error -> false (see failed()).
  bool step();
  bool failed() const { return failed_; }
  int columnCount() const;
  bool columnIsNull(int column) const;
  std::int64_t columnInt(int column) const;
  double columnDouble(int column) const;
  std::string columnText(int column) const;
  // The text without a copy, or nothing for NULL: valid until the next step or reset.
  std::optional<std::string_view> columnTextView(int column) const;

private:
  sqlite3_stmt* stmt_;
  bool failed_ = false;
};

class SqliteConnection {
public:
  // Opens (creating when `create`) the file. nullptr with the error when it cannot be opened.
  static std::unique_ptr<SqliteConnection> open(const std::filesystem::path& path, bool create, StoreError* error);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs statements that take no parameters (DDL, PRAGMA, BEGIN/COMMIT).
  bool exec(std::string_view sql, StoreError* error);
  // A cached prepared statement, reset and with cleared bindings; nullptr on a prepare error.
  SqlStatement* prepare(const std::string& sql, StoreError* error);
  // The single integer answer of a query without parameters (PRAGMA user_version).
  std::optional<std::int64_t> queryInt(const std::string& sql, StoreError* error);
  std::int64_t lastInsertRowId() const;

  // The code and message of the last failure, as a StoreError.
  StoreError lastError(std::string_view context) const;
  sqlite3* handle() const { return db_; }

  // Registers the collation "ZUVO_LOCALIZED" (current locale) for ORDER BY.
  bool registerLocalizedCollation();
  // The locale that collation was made for.
  const std::string& collationLocale() const { return collationLocale_; }

private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  std::string collationLocale_;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
  std::map<std::string, std::unique_ptr<SqlStatement>, std::less<>> wrappers_;
};

StoreError::Code storeErrorCodeFor(int sqliteCode);

}  // namespace zuvo::platform
