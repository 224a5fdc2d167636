/*
 * Wraps SQLite so that callers work with Value, bool results and StoreError instead of raw result
 * codes. SqliteConnection owns the database handle and the compiled statements; prepare() lends
 * out a SqlStatement, which the caller binds, steps and reads column by column. A failed bind or
 * step is remembered until reset(), so a caller can bind several values and check once at the end.
 * A lent statement lives as long as its connection and is shared by everyone who asks for the same
 * SQL.
 */
#include "platform/store/SqliteConnection.h"

#include <sqlite3.h>

#include "platform/base/Text.h"

namespace zuvo::platform {

StoreError::Code storeErrorCodeFor(int code) {
  // Extended codes keep the primary code in their low byte: SQLITE_IOERR_READ is 266, and 266 &
  // 0xFF is 10, which is SQLITE_IOERR.
  switch (code & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return StoreError::Code::Corrupt;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_PERM: return StoreError::Code::Io;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return StoreError::Code::Busy;
    case SQLITE_MISUSE:
    case SQLITE_RANGE: return StoreError::Code::Misuse;
    default: return StoreError::Code::Sql;
  }
}

// --- SqlStatement ---

void SqlStatement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset() keeps the bindings, so they are cleared separately. This also drops pointers
  // to texts that were bound without a copy.
  sqlite3_clear_bindings(stmt_);
  failed_ = false;
}

bool SqlStatement::bind(int index, const Value& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Value::Type::Null: rc = sqlite3_bind_null(stmt_, index); break;
    case Value::Type::Bool: rc = sqlite3_bind_int64(stmt_, index, *value.asBool() ? 1 : 0); break;
    case Value::Type::Int: rc = sqlite3_bind_int64(stmt_, index, *value.asInt()); break;
    case Value::Type::Double: rc = sqlite3_bind_double(stmt_, index, *value.asDouble()); break;
    // Dates are stored as a real number of seconds since 1970, so they are read back with
    // columnDouble().
    case Value::Type::Date: rc = sqlite3_bind_double(stmt_, index, value.asDate()->secondsSince1970); break;
    case Value::Type::Text: return bindText(index, *value.asText());
    // Other types, such as lists and dictionaries, have no column form; they fail here without
    // reaching SQLite.
    default: rc = SQLITE_MISMATCH; break;
  }
  if (rc != SQLITE_OK) failed_ = true;
  return rc == SQLITE_OK;
}

bool SqlStatement::bindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text may go away right after
  // this call.
  const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) failed_ = true;
  return rc == SQLITE_OK;
}

bool SqlStatement::bindTextNoCopy(int index, std::string_view text) {
  const int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) failed_ = true;
  return rc == SQLITE_OK;
}

bool SqlStatement::bindNoCopy(int index, const Value& value) {
  // The bound pointer leads into `value` itself, so that object must outlive the run of the
  // statement, not just this call.
  if (const std::string* text = value.asText()) return bindTextNoCopy(index, *text);
  return bind(index, value);
}

bool SqlStatement::bindInt(int index, std::int64_t v) {
  const int rc = sqlite3_bind_int64(stmt_, index, v);
  if (rc != SQLITE_OK) failed_ = true;
  return rc == SQLITE_OK;
}

bool SqlStatement::step() {
  // After a failed bind the statement must not run, since the parameter would still be NULL or
  // hold an older value.
  if (failed_) return false;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) failed_ = true;
  return false;
}

int SqlStatement::columnCount() const { return sqlite3_column_count(stmt_); }
bool SqlStatement::columnIsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
std::int64_t SqlStatement::columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }
double SqlStatement::columnDouble(int column) const { return sqlite3_column_double(stmt_, column); }

std::string SqlStatement::columnText(int column) const {
  // The text is asked for before its size, because this call may convert the column to UTF-8 and
  // the size must be that of the converted text. NULL comes back as an empty string;
  // columnIsNull() tells the two apart.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(text, static_cast<size_t>(size)) : std::string();
}

std::optional<std::string_view> SqlStatement::columnTextView(int column) const {
  // Only NULL comes back without text (an empty text or blob still has its terminator); so does
  // a conversion that ran out of memory, which is told apart by the type.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!text) {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return std::string_view();
  }
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

// --- SqliteConnection ---

std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::filesystem::path& path, bool create,
                                                         StoreError* error) {
  sqlite3* db = nullptr;
  // Each connection is used by one thread only (the context's), so SQLite's own mutexes are not
  // needed; the context checks the thread on every call.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (create) flags |= SQLITE_OPEN_CREATE;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    setStoreError(error, storeErrorCodeFor(rc),
                  "cannot open " + path.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    // A failed open usually still yields a handle. It holds the error message, so it is closed
    // only after the message has been copied.
    if (db) sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  // Only other processes can hold the file's write lock (writers of this process take turns through
  // the coordinator), so this wait is rare and short.
  sqlite3_busy_timeout(db, 5000);
  return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection() {
  // The wrappers hold the statement pointers without owning them, so they go first; the statements
  // are then finalized before the connection closes.
  wrappers_.clear();
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

bool SqliteConnection::exec(std::string_view sql, StoreError* error) {
  // sqlite3_exec() needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    setStoreError(error, storeErrorCodeFor(rc), std::string(message ? message : sqlite3_errstr(rc)));
  }
  sqlite3_free(message);
  return rc == SQLITE_OK;
}

// The cache key is the exact SQL text. Preparing the same text while an earlier user is still
// stepping through its rows resets that run, so nested loops need different SQL.
SqlStatement* SqliteConnection::prepare(const std::string& sql, StoreError* error) {
  if (auto it = wrappers_.find(sql); it != wrappers_.end()) {
    it->second->reset();
    return it->second.get();
  }
  sqlite3_stmt* stmt = nullptr;
  const int rc =
      sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  // Text without a statement, such as an empty string or a lone comment, compiles to OK with a
  // null statement and is treated as an error too.
  if (rc != SQLITE_OK || !stmt) {
    if (error) *error = lastError("prepare");
    if (stmt) sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_[sql] = stmt;
  auto wrapper = std::make_unique<SqlStatement>(stmt);
  SqlStatement* raw = wrapper.get();
  wrappers_[sql] = std::move(wrapper);
  return raw;
}

// Compiles the query for this one call and leaves the cache alone. A query without rows is an
// error: `rc` is then SQLITE_DONE, which maps to Sql. A NULL answer reads as 0.
std::optional<std::int64_t> SqliteConnection::queryInt(const std::string& sql, StoreError* error) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
  std::optional<std::int64_t> result;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) result = sqlite3_column_int64(stmt, 0);
  }
  if (!result) setStoreError(error, storeErrorCodeFor(rc), sqlite3_errmsg(db_));
  sqlite3_finalize(stmt);
  return result;
}

std::int64_t SqliteConnection::lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

// Reads the connection's current error state, so it must be called before another SQLite call on
// this connection replaces that state.
StoreError SqliteConnection::lastError(std::string_view context) const {
  StoreError e;
  const int rc = sqlite3_extended_errcode(db_);
  e.code = storeErrorCodeFor(rc);
  if (e.code == StoreError::Code::None) e.code = StoreError::Code::Sql;
  e.message = std::string(context) + ": " + sqlite3_errmsg(db_);
  return e;
}

namespace {

// SQLite passes lengths in bytes and no terminating zero, so both texts are wrapped as views of
// exactly that size.
int compareLocalized(void* collator, int aSize, const void* a, int bSize, const void* b) {
  return static_cast<Collator*>(collator)->compare(std::string_view(static_cast<const char*>(a), aSize),
                                                   std::string_view(static_cast<const char*>(b), bSize));
}

void destroyCollator(void* collator) { delete static_cast<Collator*>(collator); }

}  // namespace

bool SqliteConnection::registerLocalizedCollation() {
  const std::string locale = currentLocaleIdentifier();
  auto* collator = new Collator(locale, Collator::Strength::Tertiary);
  // On success SQLite owns the collator and frees it through destroyCollator when the collation is
  // replaced or the connection closes.
  const int rc =
      sqlite3_create_collation_v2(db_, "ZUVO_LOCALIZED", SQLITE_UTF8, collator, compareLocalized, destroyCollator);
  if (rc != SQLITE_OK) {
    // A failed registration does not run the destroy callback, so the collator is still ours to
    // free.
    delete collator;
    return false;
  }
  // Set only on success: the coordinator compares it with the current locale to decide whether an
  // idle connection needs its collation registered again.
  collationLocale_ = locale;
  return true;
}

}  // namespace zuvo::platform
