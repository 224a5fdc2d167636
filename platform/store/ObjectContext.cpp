/*
 * Runs one thread's working copy of the store over its own SQLite connection. registry_ keeps one
 * object per entity and row; changes gather in dirty_ and pendingRows_, and flush writes them out
 * before a query that must see them. The first insert, delete or flush of changes takes the
 * coordinator's writer lock and opens a transaction, which lasts until save commits it or reset
 * rolls it back. ChangedRows sets collect the rows touched meanwhile, and save turns them into the
 * notification that other contexts merge. Known to-many lists are kept in step by linkChanged and
 * dropped when another context may have changed them.
 */
#include "platform/store/ObjectContext.h"

#include <algorithm>

#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/FetchSql.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/StoreSchema.h"

namespace zuvo::platform {

namespace {

constexpr std::string_view kTag = "ObjectStore";

bool bindAll(SqlStatement& st, const std::vector<Value>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (!st.bind(static_cast<int>(i) + 1, values[i])) return false;
  }
  return true;
}

// The stored form of a to-one link: the destination's row, or null for none.
Value linkValue(std::int64_t row) {
  Value v;
  if (row != 0) v = Value(static_cast<long long>(row));
  return v;
}

// The folded copy kept beside a searchable text. Plain ASCII folds to its lower case (no marks to
// drop, nothing to compose), which spares the Unicode work for most names.
std::string foldedText(const std::string& text) {
  // Read as unsigned char, because where char is signed a byte of 0x80 or above would be negative
  // and pass for ASCII.
  for (unsigned char c : text)
    if (c >= 0x80) return foldForMatching(text);
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

Value foldedValue(const Value& text) {
  Value v;
  if (const std::string* t = text.asText()) v = Value(foldedText(*t));
  return v;
}

// A multi-row INSERT of every column of the entity (its row, attributes with their folded copies,
// to-one links), for `rows` rows.
std::string insertSqlFor(const Entity& e, size_t rows) {
  // The column order here is a contract: insertRow, writePendingRows and insertRows supply values
  // by position, not by name. An entity with two attributes, one of them searchable, and one
  // to-one link has 1 + 2 + 1 + 1 = 5 columns, so two rows take 10 parameters.
  std::string columns = "\"Z_PK\"";
  size_t params = 1;
  for (const Attribute& a : e.attributes) {
    columns += ", " + quoteIdentifier(a.name);
    ++params;
    if (a.searchable) {
      columns += ", " + quoteIdentifier(foldedColumnName(a.name));
      ++params;
    }
  }
  for (const Relationship& r : e.relationships) {
    if (r.toMany) continue;
    columns += ", " + quoteIdentifier(r.name);
    ++params;
  }
  std::string row = "(?";
  for (size_t i = 1; i < params; ++i) row += ", ?";
  row += ")";
  std::string sql = "INSERT INTO " + quoteIdentifier(e.name) + " (" + columns + ") VALUES " + row;
  for (size_t i = 1; i < rows; ++i) sql += ", " + row;
  return sql;
}

// New rows go in this many at a time, one INSERT statement each.
constexpr size_t kInsertBatch = 64;

}  // namespace

// Row numbers are collected unsorted and with repeats, and put in order only when someone asks: 5,
// 3, 5 becomes 3, 5. The result is stored back, so a second call finds the list sorted already.
// Returns nullptr when nothing was recorded for the entity.
std::vector<std::int64_t>* ObjectContext::ChangedRows::sortedRows(const Entity* entity) {
  auto it = rows_.find(entity);
  if (it == rows_.end()) return nullptr;
  std::vector<std::int64_t>& rows = it->second;
  if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return &rows;
}

// Lists the ids in a fixed order, by entity name and then row, leaving out those also in minus.
// Both lists are sorted, so one pass with two positions is enough: rows 2, 5, 9 minus 5, 7 gives 2
// and 9.
std::vector<ObjectId> ObjectContext::ChangedRows::ids(ChangedRows* minus) {
  std::vector<const Entity*> entities;
  std::size_t total = 0;
  for (const auto& [entity, rows] : rows_) {
    entities.push_back(entity);
    total += rows.size();
  }
  // The keys are pointers, whose order can differ from run to run; sorting by name gives the same
  // order every time.
  std::sort(entities.begin(), entities.end(), [](const Entity* a, const Entity* b) { return a->name < b->name; });
  std::vector<ObjectId> out;
  out.reserve(total);
  for (const Entity* entity : entities) {
    const std::vector<std::int64_t>& rows = *sortedRows(entity);
    const std::vector<std::int64_t>* left = minus ? minus->sortedRows(entity) : nullptr;
    auto gone = left ? left->begin() : std::vector<std::int64_t>::const_iterator();
    for (std::int64_t row : rows) {
      if (left) {
        while (gone != left->end() && *gone < row) ++gone;
        if (gone != left->end() && *gone == row) continue;
      }
      out.push_back(ObjectId{entity->name, row});
    }
  }
  return out;
}

// The calling thread becomes the context's owner, the one checkThread accepts from then on. A
// context has to be held by shared_ptr, because its objects get a weak pointer made from it.
std::shared_ptr<ObjectContext> ObjectContext::create(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                                     StoreError* error) {
  if (!coordinator) {
    setStoreError(error, StoreError::Code::Misuse, "no coordinator");
    return nullptr;
  }
  auto db = coordinator->openConnection(error);
  if (!db) return nullptr;
  return std::shared_ptr<ObjectContext>(new ObjectContext(std::move(coordinator), std::move(db)));
}

ObjectContext::ObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                             std::unique_ptr<SqliteConnection> db)
    : coordinator_(std::move(coordinator)), db_(std::move(db)), owner_(std::this_thread::get_id()) {}

// Changes not saved are lost: an open transaction is rolled back and the writer lock released, so
// other contexts can write. The connection goes back to the coordinator only if the rollback
// worked; otherwise it is destroyed with the context, since it may still be inside a transaction.
ObjectContext::~ObjectContext() {
  bool clean = true;
  if (inTransaction_) {
    clean = db_->exec("ROLLBACK", nullptr);
    endTransaction();
  }
  // Objects see the context gone through their weak link; nothing else to tell them.
  registry_.clear();
  dirty_.clear();
  if (clean) coordinator_->returnConnection(std::move(db_));
}

bool ObjectContext::checkThread(StoreError* error) const {
  if (isOwnerThread()) return true;
  setStoreError(error, StoreError::Code::Misuse, "object context used on a thread that is not its own");
  logError(kTag, "object context used on a thread that is not its own; call refused");
  return false;
}

// Opens the transaction once and does nothing when it is already open, so callers needn't keep
// track. The coordinator's lock comes first, then BEGIN IMMEDIATE, which takes SQLite's write lock
// at once rather than at the first write. If BEGIN fails the coordinator's lock must be given
// back, or this context would hold it without a transaction.
bool ObjectContext::beginWriting(StoreError* error) {
  if (inTransaction_) return true;
  if (!coordinator_->writerLock().acquire(this, error)) return false;
  if (!db_->exec("BEGIN IMMEDIATE", error)) {
    coordinator_->writerLock().release(this);
    return false;
  }
  inTransaction_ = true;
  return true;
}

// Only the bookkeeping: COMMIT or ROLLBACK has to be run before this. The row counters are dropped
// because another context may add rows once the lock is free, so the next transaction must read
// the highest row again.
void ObjectContext::endTransaction() {
  inTransaction_ = false;
  nextRow_.clear();
  coordinator_->writerLock().release(this);
}

// Gives the next free row of the entity, or 0 on failure, which callers test with row <= 0. The
// first call in a transaction asks the database: with a sequence of 12 and a largest row of 10 it
// starts at 13, and a table never used starts at 1. Later calls just count up, which they have to,
// because rows handed out but not yet flushed can't be seen in the table.
std::int64_t ObjectContext::allocateRow(const Entity& entity, StoreError* error) {
  auto it = nextRow_.find(&entity);
  if (it == nextRow_.end()) {
    // Rows are never reused (the sequence remembers the largest ever given), so an id in a saved
    // notification always means the same object. Only this context writes while it holds the
    // transaction, so counting on from here is safe.
    const std::string sql =
        "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = ?), 0), "
        "coalesce((SELECT max(\"Z_PK\") FROM " +
        quoteIdentifier(entity.name) + "), 0))";
    SqlStatement* st = db_->prepare(sql, error);
    if (!st) return 0;
    st->bindText(1, entity.name);
    if (!st->step()) {
      if (error) *error = db_->lastError("allocate row");
      return 0;
    }
    it = nextRow_.emplace(&entity, st->columnInt(0) + 1).first;
    st->reset();
  }
  return it->second++;
}

// Makes the object in memory and reserves its row number; the INSERT waits for flush, so values
// set straight after this cost no extra statement. The transaction is opened already here, because
// the row number can be relied on only while this context is the one writer.
ObjectPtr ObjectContext::insertObject(std::string_view entityName, StoreError* error) {
  if (!checkThread(error)) return nullptr;
  const Entity* entity = coordinator_->model().entity(entityName);
  if (!entity) {
    setStoreError(error, StoreError::Code::Misuse, "unknown entity '" + std::string(entityName) + "'");
    return nullptr;
  }
  if (!beginWriting(error)) return nullptr;
  const std::int64_t row = allocateRow(*entity, error);
  if (row <= 0) return nullptr;
  ObjectPtr object =
      std::make_shared<ManagedObject>(ManagedObject::Key(), *entity, ObjectId{entity->name, row}, weak_from_this());
  object->inserted_ = true;
  // Set by hand together with the push onto dirty_ below; otherwise markDirty would add the object
  // a second time at the first setValue.
  object->dirty_ = true;
  // Only this context knows the new row, so its to-many relationships are what it links here.
  const size_t relationships = entity->relationships.size();
  for (size_t r = 0; r < relationships; ++r) {
    if (!entity->relationships[r].toMany) continue;
    object->membersKnown_.resize(relationships, false);
    object->members_.resize(relationships);
    // Known and empty: toMany answers from memory, and linkChanged fills the list as members are
    // linked.
    object->membersKnown_[r] = true;
  }
  registry_[{entity, row}] = object;
  dirty_.push_back(object);
  inserted_.add(entity, row);
  return object;
}

// Adds a row without making a ManagedObject for it. Names may be attributes or to-one links, a
// link being given as the destination's row number; what isn't named is stored as null, and a name
// given twice keeps its last value. Every value is checked before the transaction opens, so bad
// input leaves nothing behind.
ObjectId ObjectContext::insertRow(std::string_view entityName,
                                  const std::vector<std::pair<std::string_view, Value>>& values, StoreError* error) {
  if (!checkThread(error)) return {};
  const ObjectModel& model = coordinator_->model();
  const Entity* entity = model.entity(entityName);
  if (!entity) {
    setStoreError(error, StoreError::Code::Misuse, "unknown entity '" + std::string(entityName) + "'");
    return {};
  }
  const Entity& e = *entity;
  // The same checks as setValue and setToOne, before anything is written.
  std::vector<Value> attributes(e.attributes.size());
  std::vector<std::int64_t> links(e.relationships.size(), 0);
  for (const auto& [name, value] : values) {
    if (auto i = e.attributeIndex(name)) {
      const Attribute& a = e.attributes[*i];
      auto v = normalizeForAttribute(a, value);
      if (!v) {
        setStoreError(error, StoreError::Code::Misuse,
                      e.name + "." + a.name + " is " + attributeTypeName(a.type) + ", not " + value.debugString());
        return {};
      }
      attributes[*i] = std::move(*v);
    } else if (auto r = e.relationshipIndex(name); r && !e.relationships[*r].toMany) {
      // Row numbers start at 1, and 0 is what links use for none, so only null or a positive Int
      // is taken. The caller answers for the row's existence.
      if (!value.isNull() && !(value.isInt() && *value.asInt() > 0)) {
        setStoreError(error, StoreError::Code::Misuse,
                      e.name + "." + std::string(name) + " takes a row, not " + value.debugString());
        return {};
      }
      links[*r] = value.isNull() ? 0 : *value.asInt();
    } else {
      setStoreError(error, StoreError::Code::Misuse,
                    e.name + " has no attribute or to-one '" + std::string(name) + "'");
      return {};
    }
  }
  if (!beginWriting(error)) return {};
  const std::int64_t row = allocateRow(e, error);
  if (row <= 0) return {};
  // Kept with the rows pending for the entity and written with them, many to one INSERT.
  PendingRows& pending = pendingRows_[&e];
  std::vector<Value>& out = pending.values;
  // Values are laid end to end in the column order of insertSqlFor. The number per row is worked
  // out later by dividing, so each row must add exactly the same count.
  out.emplace_back(static_cast<long long>(row));
  for (size_t i = 0; i < e.attributes.size(); ++i) {
    if (e.attributes[i].searchable) {
      // Folded before the move on the next line empties the original.
      Value folded = foldedValue(attributes[i]);
      out.push_back(std::move(attributes[i]));
      out.push_back(std::move(folded));
    } else {
      out.push_back(std::move(attributes[i]));
    }
  }
  for (size_t r = 0; r < e.relationships.size(); ++r)
    if (!e.relationships[r].toMany) out.push_back(linkValue(links[r]));
  ++pending.rows;
  if (pending.rows >= kInsertBatch && !writePendingRows(e, pending, error)) return {};
  inserted_.add(&e, row);
  // A member list this context knows for a destination lacks the new row: it is read again.
  for (size_t r = 0; r < e.relationships.size(); ++r) {
    if (links[r] == 0) continue;
    const Relationship& rel = e.relationships[r];
    const Entity* owner = model.entity(rel.destination);
    auto inverse = owner ? owner->relationshipIndex(rel.inverse) : std::nullopt;
    if (!inverse) continue;
    // Clearing the flag is enough: fetchRelated then flushes, which writes the pending row, and
    // reads the list from the table.
    if (ObjectPtr o = registered(*owner, links[r]); o && o->membersKnown_.size() > *inverse)
      o->membersKnown_[*inverse] = false;
  }
  return ObjectId{e.name, row};
}

// The flag keeps an object in dirty_ once, however many of its values change before the next
// flush.
void ObjectContext::markDirty(ManagedObject& object) {
  if (object.dirty_) return;
  object.dirty_ = true;
  dirty_.push_back(object.shared_from_this());
}

// Notes that the object's changes have reached the connection. An inserted object isn't listed as
// updated as well, and an updated one is listed once per save, however many flushes wrote it.
void ObjectContext::wrote(ManagedObject& object) {
  object.dirty_ = false;
  if (!object.inserted_ && !object.updated_) {
    object.updated_ = true;
    updated_.add(object.entity_, object.id_.row);
  }
}

// Writes the waiting rows in groups of at most 64: 130 rows would go as 64, 64 and 2. A group is
// one statement, so it is written whole or not at all, and written counts only finished groups.
bool ObjectContext::writePendingRows(const Entity& e, PendingRows& pending, StoreError* error) {
  if (pending.rows == 0) return true;
  const size_t perRow = pending.values.size() / pending.rows;
  size_t written = 0;
  bool ok = true;
  while (ok && written < pending.rows) {
    const size_t n = std::min(kInsertBatch, pending.rows - written);
    std::string& sql = insertSql_[{&e, n}];
    if (sql.empty()) sql = insertSqlFor(e, n);
    SqlStatement* st = db_->prepare(sql, error);
    if (!st) {
      ok = false;
      break;
    }
    bool bound = true;
    // Parameters are bound without copying, so pending.values must stay untouched until step has
    // run.
    for (size_t k = 0; k < n * perRow; ++k)
      bound = bound && st->bindNoCopy(static_cast<int>(k) + 1, pending.values[written * perRow + k]);
    if (!bound) {
      setStoreError(error, StoreError::Code::Sql, "bind failed");
      st->reset();
      ok = false;
      break;
    }
    st->step();
    if (st->failed()) {
      if (error) *error = db_->lastError("insert into " + e.name);
      ok = false;
    } else {
      written += n;
    }
    st->reset();
  }
  // What could not be written stays for a later attempt (the save then fails and says why).
  pending.values.erase(pending.values.begin(), pending.values.begin() + static_cast<std::ptrdiff_t>(written * perRow));
  // If 70 rows of 5 values were waiting and only the first group went through, 320 values are gone
  // from the front and 6 rows remain.
  pending.rows -= written;
  return ok;
}

// Brings the connection up to date with memory, without committing. Queries call it first, so
// their SQL sees this context's unsaved changes. Objects that have no row yet are inserted, the
// others updated with their pending columns.
bool ObjectContext::flush(StoreError* error) {
  // These rows wait only while a transaction is open, since insertRow opens it and save and reset
  // both leave none behind, so beginWriting isn't needed yet.
  for (auto& [entity, pending] : pendingRows_)
    if (!writePendingRows(*entity, pending, error)) return false;
  if (dirty_.empty()) return true;
  if (!beginWriting(error)) return false;
  std::vector<ObjectPtr> dirty;
  dirty.swap(dirty_);
  // New rows first, grouped by entity into multi-row INSERTs (rows carry their own keys and the
  // store has no constraints between tables, so their order does not matter); then the updates.
  std::map<const Entity*, std::vector<ManagedObject*>> fresh;
  std::vector<ManagedObject*> changed;
  for (const ObjectPtr& object : dirty) {
    // An object can be deleted or detached while its entry still sits in the list; it must not be
    // written back.
    if (object->deleted_ || object->detached_ || !object->dirty_) continue;
    if (!object->written_) {
      fresh[object->entity_].push_back(object.get());
    } else {
      changed.push_back(object.get());
    }
  }
  bool ok = true;
  for (auto& [entity, objects] : fresh) {
    for (size_t start = 0; ok && start < objects.size(); start += kInsertBatch) {
      const std::vector<ManagedObject*> batch(objects.begin() + static_cast<std::ptrdiff_t>(start),
                                              objects.begin() + static_cast<std::ptrdiff_t>(
                                                                    std::min(objects.size(), start + kInsertBatch)));
      ok = insertRows(*entity, batch, error);
      if (ok)
        for (ManagedObject* o : batch) wrote(*o);
    }
    if (!ok) break;
  }
  for (size_t i = 0; ok && i < changed.size(); ++i) {
    ok = writeObject(*changed[i], error);
    if (ok) wrote(*changed[i]);
  }
  if (!ok) {
    // Keep what is left for a later attempt; the caller reports the failure.
    for (const ObjectPtr& o : dirty)
      if (o->dirty_) dirty_.push_back(o);
    return false;
  }
  return true;
}

// Writes one batch of objects that have no row yet. The binds follow the column order of
// insertSqlFor, with index running on across objects; to-many relationships have no column and are
// passed over.
bool ObjectContext::insertRows(const Entity& e, const std::vector<ManagedObject*>& objects, StoreError* error) {
  if (objects.empty()) return true;
  const size_t attrCount = e.attributes.size();
  std::string& sql = insertSql_[{&e, objects.size()}];
  if (sql.empty()) sql = insertSqlFor(e, objects.size());
  SqlStatement* st = db_->prepare(sql, error);
  if (!st) return false;
  // Folded copies must live until the statement has run (they are bound without copying); the
  // room is made first so that none of them moves.
  size_t searchable = 0;
  for (const Attribute& a : e.attributes)
    if (a.searchable) ++searchable;
  std::vector<std::string> folded;
  folded.reserve(searchable * objects.size());
  int index = 1;
  bool bound = true;
  for (ManagedObject* object : objects) {
    bound = bound && st->bindInt(index++, object->id_.row);
    for (size_t i = 0; i < attrCount; ++i) {
      bound = bound && st->bindNoCopy(index++, object->values_[i]);
      if (e.attributes[i].searchable) {
        if (const std::string* t = object->values_[i].asText()) {
          folded.push_back(foldedText(*t));
          bound = bound && st->bindTextNoCopy(index++, folded.back());
        } else {
          // The folded column must get its parameter even when there is no text, or all later ones
          // would shift by one.
          bound = bound && st->bind(index++, Value());
        }
      }
    }
    for (size_t r = 0; r < e.relationships.size(); ++r) {
      if (e.relationships[r].toMany) continue;
      bound = bound && st->bind(index++, linkValue(object->links_[r]));
    }
  }
  if (!bound) {
    setStoreError(error, StoreError::Code::Sql, "bind failed");
    st->reset();
    return false;
  }
  st->step();
  if (st->failed()) {
    if (error) *error = db_->lastError("insert into " + e.name);
    st->reset();
    return false;
  }
  st->reset();
  for (ManagedObject* object : objects) {
    object->written_ = true;
    std::fill(object->pending_.begin(), object->pending_.end(), false);
  }
  return true;
}

bool ObjectContext::writeObject(ManagedObject& object, StoreError* error) {
  const Entity& e = *object.entity_;
  const size_t attrCount = e.attributes.size();
  std::vector<Value> values;
  std::string sql;
  if (!object.written_) {
    std::string columns = "\"Z_PK\"";
    std::string params = "?";
    values.push_back(Value(static_cast<long long>(object.id_.row)));
    for (size_t i = 0; i < attrCount; ++i) {
      const Attribute& a = e.attributes[i];
      columns += ", " + quoteIdentifier(a.name);
      params += ", ?";
      values.push_back(object.values_[i]);
      if (a.searchable) {
        columns += ", " + quoteIdentifier(foldedColumnName(a.name));
        params += ", ?";
        values.push_back(foldedValue(object.values_[i]));
      }
    }
    for (size_t r = 0; r < e.relationships.size(); ++r) {
      if (e.relationships[r].toMany) continue;
      columns += ", " + quoteIdentifier(e.relationships[r].name);
      params += ", ?";
      values.push_back(linkValue(object.links_[r]));
    }
    sql = "INSERT INTO " + quoteIdentifier(e.name) + " (" + columns + ") VALUES (" + params + ")";
  } else {
    // Only the columns changed since the last write, so a save of another context in between keeps
    // its values in the other columns.
    std::string sets;
    // Adds a column and its value together, so that the order of values matches the question
    // marks; the row number for the WHERE goes in last. A changed searchable text sets two
    // columns, itself and its folded copy, which makes three values with the row.
    auto add = [&](const std::string& column, Value v) {
      if (!sets.empty()) sets += ", ";
      sets += quoteIdentifier(column) + " = ?";
      values.push_back(std::move(v));
    };
    for (size_t i = 0; i < attrCount; ++i) {
      if (!object.pending_[i]) continue;
      const Attribute& a = e.attributes[i];
      add(a.name, object.values_[i]);
      if (a.searchable) {
        add(foldedColumnName(a.name), foldedValue(object.values_[i]));
      }
    }
    for (size_t r = 0; r < e.relationships.size(); ++r) {
      if (e.relationships[r].toMany || !object.pending_[attrCount + r]) continue;
      add(e.relationships[r].name, linkValue(object.links_[r]));
    }
    // An UPDATE with an empty SET isn't valid SQL, and with no column flagged there is nothing to
    // write.
    if (sets.empty()) return true;
    values.push_back(Value(static_cast<long long>(object.id_.row)));
    sql = "UPDATE " + quoteIdentifier(e.name) + " SET " + sets + " WHERE \"Z_PK\" = ?";
  }
  SqlStatement* st = db_->prepare(sql, error);
  if (!st) return false;
  if (!bindAll(*st, values)) {
    setStoreError(error, StoreError::Code::Sql, "bind failed");
    return false;
  }
  st->step();
  if (st->failed()) {
    if (error) *error = db_->lastError("write " + object.id_.debugString());
    st->reset();
    return false;
  }
  st->reset();
  object.written_ = true;
  std::fill(object.pending_.begin(), object.pending_.end(), false);
  return true;
}

ObjectPtr ObjectContext::registered(const Entity& entity, std::int64_t row) const {
  auto it = registry_.find({&entity, row});
  return it == registry_.end() ? nullptr : it->second;
}

// Copies the current result row into the object, reading columns in the order of selectColumns:
// the row number in 0, attributes from 1, then to-one links, so with 3 attributes the first link
// is column 4. With keepPending, values changed here but not written yet win over those in the
// table.
void ObjectContext::loadRow(ManagedObject& object, SqlStatement& row, bool keepPending) {
  const Entity& e = *object.entity_;
  int col = 1;
  for (size_t i = 0; i < e.attributes.size(); ++i, ++col) {
    if (keepPending && object.pending_[i]) continue;
    // Tested before the typed read, which would turn a NULL number into 0 and a NULL flag into
    // false.
    if (row.columnIsNull(col)) {
      object.values_[i] = Value();
      continue;
    }
    switch (e.attributes[i].type) {
      case AttributeType::Text: object.values_[i] = Value(row.columnText(col)); break;
      case AttributeType::Int: object.values_[i] = Value(static_cast<long long>(row.columnInt(col))); break;
      case AttributeType::Bool: object.values_[i] = Value(row.columnInt(col) != 0); break;
      case AttributeType::Double: object.values_[i] = Value(row.columnDouble(col)); break;
      case AttributeType::Date: object.values_[i] = Value(Date{row.columnDouble(col)}); break;
    }
  }
  const size_t attrCount = e.attributes.size();
  for (size_t r = 0; r < e.relationships.size(); ++r) {
    if (e.relationships[r].toMany) continue;
    if (!(keepPending && object.pending_[attrCount + r])) {
      const std::int64_t link = row.columnIsNull(col) ? 0 : row.columnInt(col);
      if (link != object.links_[r]) {
        const std::int64_t old = object.links_[r];
        object.links_[r] = link;
        // A link that moved in another context also changes who belongs to whom, so known member
        // lists are corrected here as they are in setToOne.
        linkChanged(object, r, old, link);
      }
    }
    ++col;
  }
}

// Gives the one object that stands for the row, making it if needed, so two queries that find the
// same row return the same pointer. An object already loaded is refreshed only on request, and
// then without losing pending changes.
ObjectPtr ObjectContext::materialize(const Entity& entity, SqlStatement& row, bool refresh) {
  const std::int64_t pk = row.columnInt(0);
  if (ObjectPtr existing = registered(entity, pk)) {
    if (refresh) loadRow(*existing, row, /*keepPending=*/true);
    return existing;
  }
  ObjectPtr object =
      std::make_shared<ManagedObject>(ManagedObject::Key(), entity, ObjectId{entity.name, pk}, weak_from_this());
  object->written_ = true;
  registry_[{&entity, pk}] = object;
  loadRow(*object, row, /*keepPending=*/false);
  return object;
}

// An empty result can mean no match or a failure; only error tells them apart. A failed prefetch
// throws away the objects found as well.
std::vector<ObjectPtr> ObjectContext::fetch(const FetchRequest& request, StoreError* error) {
  if (!checkThread(error)) return {};
  if (!flush(error)) return {};
  CompiledQuery query;
  if (!compileFetch(coordinator_->model(), request, /*countOnly=*/false, query, error)) return {};
  const Entity* entity = coordinator_->model().entity(request.entity);
  SqlStatement* st = db_->prepare(query.sql, error);
  if (!st) return {};
  if (!bindAll(*st, query.bindings)) {
    setStoreError(error, StoreError::Code::Sql, "bind failed");
    return {};
  }
  std::vector<ObjectPtr> result;
  while (st->step()) result.push_back(materialize(*entity, *st, /*refresh=*/true));
  if (st->failed()) {
    if (error) *error = db_->lastError("fetch " + request.entity);
    st->reset();
    return {};
  }
  st->reset();
  for (const std::string& relationship : request.relationshipKeyPathsForPrefetching) {
    if (!prefetchMembers(*entity, result, relationship, error)) return {};
  }
  return result;
}

// Loads the members of one to-many relationship for all owners with a single query, then shares
// them out by the link each member holds. Owners with no members end with a known, empty list, so
// asking them later costs no query either.
bool ObjectContext::prefetchMembers(const Entity& entity, const std::vector<ObjectPtr>& owners,
                                    const std::string& relationship, StoreError* error) {
  auto index = entity.relationshipIndex(relationship);
  if (!index || !entity.relationships[*index].toMany) {
    setStoreError(error, StoreError::Code::Misuse,
                  entity.name + " has no to-many relationship '" + relationship + "' to prefetch");
    return false;
  }
  if (owners.empty()) return true;
  const Relationship& rel = entity.relationships[*index];
  const Entity* dest = coordinator_->model().entity(rel.destination);
  // While the rows come in, no owner counts as known (materializing a member reports its link);
  // the lists are set from the rows afterwards. fetch() flushed first, so the rows are the truth.
  std::map<std::int64_t, std::vector<ObjectPtr>> byOwner;
  std::string ids = "[";
  for (const ObjectPtr& owner : owners) {
    if (owner->membersKnown_.size() > *index) owner->membersKnown_[*index] = false;
    if (byOwner.emplace(owner->id_.row, std::vector<ObjectPtr>()).second) {
      if (ids.size() > 1) ids += ",";
      ids += std::to_string(owner->id_.row);
    }
  }
  // Owners 3 and 7 give [3,7], bound as one parameter, so the SQL text is the same however many
  // owners there are.
  ids += "]";
  // Ordered by row because linkChanged searches member lists by row and relies on that order.
  const std::string sql = "SELECT " + selectColumns(*dest, "t0") + " FROM " + quoteIdentifier(dest->name) +
                          " AS t0 WHERE t0." + quoteIdentifier(rel.inverse) +
                          " IN (SELECT value FROM json_each(?)) ORDER BY t0.\"Z_PK\"";
  SqlStatement* st = db_->prepare(sql, error);
  if (!st) return false;
  st->bindText(1, ids);
  auto inverse = dest->relationshipIndex(rel.inverse);
  std::vector<ObjectPtr> rows;
  while (st->step()) rows.push_back(materialize(*dest, *st, /*refresh=*/true));
  const bool failed = st->failed();
  st->reset();
  if (failed) {
    if (error) *error = db_->lastError("prefetch " + entity.name + "." + relationship);
    return false;
  }
  for (const ObjectPtr& member : rows) {
    auto it = byOwner.find(member->links_[*inverse]);
    if (it != byOwner.end()) it->second.push_back(member);
  }
  const size_t relationships = entity.relationships.size();
  for (const ObjectPtr& owner : owners) {
    owner->membersKnown_.resize(relationships, false);
    owner->members_.resize(relationships);
    owner->members_[*index] = byOwner[owner->id_.row];
    owner->membersKnown_[*index] = true;
  }
  return true;
}

// Keeps the known to-many lists in step when a member's to-one goes from oldRow to newRow, where 0
// means none. Only lists of loaded owners marked as known are touched; the others are read from
// the table when asked for. If the destination has no to-many as the inverse, nothing has to
// follow.
void ObjectContext::linkChanged(ManagedObject& member, size_t relationship, std::int64_t oldRow,
                                std::int64_t newRow) {
  const Relationship& rel = member.entity_->relationships[relationship];
  const Entity* owner = coordinator_->model().entity(rel.destination);
  if (!owner) return;
  auto inverse = owner->relationshipIndex(rel.inverse);
  if (!inverse || !owner->relationships[*inverse].toMany) return;
  const size_t inv = *inverse;
  auto known = [inv](const ObjectPtr& o) { return o && o->membersKnown_.size() > inv && o->membersKnown_[inv]; };
  if (oldRow != 0) {
    ObjectPtr from = registered(*owner, oldRow);
    if (known(from)) {
      auto& list = from->members_[inv];
      list.erase(std::remove_if(list.begin(), list.end(), [&](const ObjectPtr& m) { return m.get() == &member; }),
                 list.end());
    }
  }
  if (newRow != 0) {
    ObjectPtr to = registered(*owner, newRow);
    if (known(to)) {
      auto& list = to->members_[inv];
      const std::int64_t row = member.id_.row;
      // Finds the place that keeps the list sorted: with members 2, 5, 9, member 7 goes before 9.
      // If the member is already there it isn't added again.
      auto at = std::lower_bound(list.begin(), list.end(), row,
                                 [](const ObjectPtr& m, std::int64_t r) { return m->id_.row < r; });
      if (at == list.end() || at->get() != &member) list.insert(at, member.shared_from_this());
    }
  }
}

// Empty vectors read as not known, so clearing them makes the next toMany ask the store. Objects
// inserted here and not saved can keep their lists, since no other context can have linked to a
// row it hasn't seen.
void ObjectContext::forgetKnownMembers(bool keepInserted) {
  for (auto& [key, object] : registry_) {
    if (keepInserted && object->inserted_) continue;
    object->membersKnown_.clear();
    object->members_.clear();
  }
}

// Reads chosen columns as plain values, without making or refreshing objects. The values follow
// the order of properties; a missing link is given as 0, while a missing attribute is given as
// null.
std::vector<ObjectContext::FetchedValues> ObjectContext::fetchValues(const FetchRequest& request,
                                                                     const std::vector<std::string>& properties,
                                                                     StoreError* error) {
  if (!checkThread(error)) return {};
  if (!flush(error)) return {};
  CompiledQuery query;
  if (!compileFetch(coordinator_->model(), request, /*countOnly=*/false, query, error)) return {};
  const Entity* entity = coordinator_->model().entity(request.entity);
  // The compiled query selects every column; a query over the same rows selects only these.
  struct Column {
    AttributeType type;
    bool link;
  };
  std::vector<Column> columns;
  std::string select = "t0.\"Z_PK\"";
  for (const std::string& name : properties) {
    if (const Attribute* a = entity->attribute(name)) {
      columns.push_back({a->type, false});
    } else if (const Relationship* r = entity->relationship(name); r && !r->toMany) {
      columns.push_back({AttributeType::Int, true});
    } else {
      setStoreError(error, StoreError::Code::Misuse, entity->name + " has no attribute or to-one '" + name + "'");
      return {};
    }
    select += ", t0." + quoteIdentifier(name);
  }
  const std::string all = "SELECT " + selectColumns(*entity, "t0") + " FROM ";
  // rfind from position 0 is a test for the prefix. Only the column list before FROM is exchanged,
  // so the rest of the query and its bindings stay as compiled; a query that starts differently
  // can't be cut this way and is refused.
  if (query.sql.rfind(all, 0) != 0) {
    setStoreError(error, StoreError::Code::Misuse, "unexpected query shape");
    return {};
  }
  const std::string sql = "SELECT " + select + " FROM " + query.sql.substr(all.size());
  SqlStatement* st = db_->prepare(sql, error);
  if (!st) return {};
  if (!bindAll(*st, query.bindings)) {
    setStoreError(error, StoreError::Code::Sql, "bind failed");
    return {};
  }
  std::vector<FetchedValues> result;
  while (st->step()) {
    FetchedValues row{ObjectId{entity->name, st->columnInt(0)}, {}};
    row.values.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
      const int col = static_cast<int>(i) + 1;
      if (columns[i].link) {
        row.values.emplace_back(static_cast<long long>(st->columnIsNull(col) ? 0 : st->columnInt(col)));
        continue;
      }
      if (st->columnIsNull(col)) {
        row.values.emplace_back();
        continue;
      }
      switch (columns[i].type) {
        case AttributeType::Text: row.values.emplace_back(st->columnText(col)); break;
        case AttributeType::Int: row.values.emplace_back(static_cast<long long>(st->columnInt(col))); break;
        case AttributeType::Bool: row.values.emplace_back(st->columnInt(col) != 0); break;
        case AttributeType::Double: row.values.emplace_back(st->columnDouble(col)); break;
        case AttributeType::Date: row.values.emplace_back(Date{st->columnDouble(col)}); break;
      }
    }
    result.push_back(std::move(row));
  }
  if (st->failed()) {
    if (error) *error = db_->lastError("fetch values of " + request.entity);
    st->reset();
    return {};
  }
  st->reset();
  return result;
}

// Column 0 holds the row; the properties follow.
std::int64_t ObjectContext::RowView::row() const { return row_.columnInt(0); }

bool ObjectContext::RowView::isNull(size_t property) const { return row_.columnIsNull(static_cast<int>(property) + 1); }

// Returns a view, not a copy, so a visitor that wants to keep the text must copy it before
// returning.
std::optional<std::string_view> ObjectContext::RowView::text(size_t property) const {
  return row_.columnTextView(static_cast<int>(property) + 1);
}

std::optional<std::int64_t> ObjectContext::RowView::integer(size_t property) const {
  // NULL reads as 0, so only a 0 needs its type asked.
  const int col = static_cast<int>(property) + 1;
  const std::int64_t value = row_.columnInt(col);
  if (value == 0 && row_.columnIsNull(col)) return std::nullopt;
  return value;
}

// Does the work of fetchValues without storing the rows: visit is called for each one while the
// statement is still stepping. A false result may therefore come after some rows were already
// visited.
bool ObjectContext::walkValues(const FetchRequest& request, const std::vector<std::string>& properties,
                               const std::function<void(const RowView&)>& visit, StoreError* error) {
  if (!checkThread(error)) return false;
  if (!flush(error)) return false;
  const ObjectModel& model = coordinator_->model();
  CompiledQuery query;
  if (!compileFetch(model, request, /*countOnly=*/false, query, error)) return false;
  const Entity* entity = model.entity(request.entity);
  std::string select = "t0.\"Z_PK\"";
  for (const std::string& name : properties) {
    const Relationship* r = entity->relationship(name);
    if (!entity->attribute(name) && !(r && !r->toMany)) {
      setStoreError(error, StoreError::Code::Misuse, entity->name + " has no attribute or to-one '" + name + "'");
      return false;
    }
    select += ", t0." + quoteIdentifier(name);
  }
  const std::string all = "SELECT " + selectColumns(*entity, "t0") + " FROM ";
  if (query.sql.rfind(all, 0) != 0) {
    setStoreError(error, StoreError::Code::Misuse, "unexpected query shape");
    return false;
  }
  SqlStatement* st = db_->prepare("SELECT " + select + " FROM " + query.sql.substr(all.size()), error);
  if (!st) return false;
  if (!bindAll(*st, query.bindings)) {
    setStoreError(error, StoreError::Code::Sql, "bind failed");
    return false;
  }
  // One view serves every row and shows whichever the statement stands on, so visitors can't keep
  // it for later.
  const RowView row(*st);
  while (st->step()) visit(row);
  const bool failed = st->failed();
  if (failed && error) *error = db_->lastError("walk " + request.entity);
  st->reset();
  return !failed;
}

// Counts in SQL without loading rows. Unsaved changes are included because of the flush, and 0 is
// also what a failure gives, so check error to tell the two apart.
std::int64_t ObjectContext::count(const FetchRequest& request, StoreError* error) {
  if (!checkThread(error)) return 0;
  if (!flush(error)) return 0;
  CompiledQuery query;
  if (!compileFetch(coordinator_->model(), request, /*countOnly=*/true, query, error)) return 0;
  SqlStatement* st = db_->prepare(query.sql, error);
  if (!st) return 0;
  if (!bindAll(*st, query.bindings)) {
    setStoreError(error, StoreError::Code::Sql, "bind failed");
    return 0;
  }
  std::int64_t n = 0;
  if (st->step()) n = st->columnInt(0);
  if (st->failed()) {
    if (error) *error = db_->lastError("count " + request.entity);
    n = 0;
  }
  st->reset();
  return n;
}

// Answers from the member list when it is known, with no flush or query, and otherwise reads the
// rows linked to the owner. The result is a copy, so callers may change links while going through
// it, as deleteRecursive does. The thread is checked by the callers.
std::vector<ObjectPtr> ObjectContext::fetchRelated(ManagedObject& owner, size_t relationship, StoreError* error) {
  if (owner.membersKnown_.size() > relationship && owner.membersKnown_[relationship]) {
    std::vector<ObjectPtr> result;
    result.reserve(owner.members_[relationship].size());
    // Deleting takes an object out of registry_ but not always out of these lists, so it is passed
    // over here.
    for (const ObjectPtr& m : owner.members_[relationship])
      if (!m->deleted_ && !m->detached_) result.push_back(m);
    return result;
  }
  const Relationship& rel = owner.entity_->relationships[relationship];
  const Entity* destination = coordinator_->model().entity(rel.destination);
  if (!flush(error)) return {};
  const std::string sql = "SELECT " + selectColumns(*destination, "t0") + " FROM " +
                          quoteIdentifier(destination->name) + " AS t0 WHERE t0." + quoteIdentifier(rel.inverse) +
                          " = ? ORDER BY t0.\"Z_PK\"";
  SqlStatement* st = db_->prepare(sql, error);
  if (!st) return {};
  st->bindInt(1, owner.id_.row);
  std::vector<ObjectPtr> result;
  while (st->step()) result.push_back(materialize(*destination, *st, /*refresh=*/true));
  if (st->failed()) {
    if (error) *error = db_->lastError("fetch related " + destination->name);
    st->reset();
    return {};
  }
  st->reset();
  return result;
}

ObjectPtr ObjectContext::existingObject(const ObjectId& id, StoreError* error) {
  if (!checkThread(error)) return nullptr;
  const Entity* entity = coordinator_->model().entity(id.entity);
  if (!entity) {
    setStoreError(error, StoreError::Code::Misuse, "unknown entity '" + id.entity + "'");
    return nullptr;
  }
  // deleteRecursive marks an object before it leaves registry_, so a deleted one can still turn up
  // here during a cascade.
  if (ObjectPtr object = registered(*entity, id.row)) return object->deleted_ ? nullptr : object;
  if (!flush(error)) return nullptr;
  const std::string sql = "SELECT " + selectColumns(*entity, "t0") + " FROM " + quoteIdentifier(entity->name) +
                          " AS t0 WHERE t0.\"Z_PK\" = ?";
  SqlStatement* st = db_->prepare(sql, error);
  if (!st) return nullptr;
  st->bindInt(1, id.row);
  ObjectPtr object;
  if (st->step()) object = materialize(*entity, *st, /*refresh=*/false);
  if (st->failed() && error) *error = db_->lastError("fetch " + id.debugString());
  st->reset();
  return object;
}

bool ObjectContext::deleteObject(const ObjectPtr& object, StoreError* error) {
  if (!checkThread(error)) return false;
  if (!object || object->context_.lock().get() != this) {
    setStoreError(error, StoreError::Code::Misuse, "object of another context");
    return false;
  }
  if (object->deleted_) return true;
  if (object->detached_) {
    setStoreError(error, StoreError::Code::Gone, object->id_.debugString() + " was reset");
    return false;
  }
  // Flushed first, so links set in memory are in the table when cascades look for members. flush
  // opens a transaction only if something was waiting, hence beginWriting as well.
  if (!flush(error) || !beginWriting(error)) return false;
  if (!deleteRecursive(object, error)) return false;
  return flush(error);
}

// Works with statements over whole sets of rows, so nothing has to be loaded first. The empty
// condition passed on means every row.
bool ObjectContext::deleteAllObjects(std::string_view entityName, StoreError* error) {
  if (!checkThread(error)) return false;
  const Entity* entity = coordinator_->model().entity(entityName);
  if (!entity) {
    setStoreError(error, StoreError::Code::Misuse, "unknown entity '" + std::string(entityName) + "'");
    return false;
  }
  if (!flush(error) || !beginWriting(error)) return false;
  return deleteRows(*entity, std::string(), 0, error);
}

// where is empty or a complete WHERE clause with its leading space, and it is nested into the
// conditions of the next level. Cascading from A to B, whose link is named a, runs on B with WHERE
// "a" IN (SELECT "Z_PK" FROM "A"). Related rows have to be handled before this table's own,
// because those conditions read the rows about to go.
bool ObjectContext::deleteRows(const Entity& e, const std::string& where, int depth, StoreError* error) {
  // A cascade runs once per level; a model whose cascades go round deeper than this is refused.
  if (depth > 16) {
    setStoreError(error, StoreError::Code::Misuse, "cascading deletes nested too deep at " + e.name);
    return false;
  }
  const std::string table = quoteIdentifier(e.name);
  const std::string selected = "SELECT \"Z_PK\" FROM " + table + where;
  auto rowsOf = [&](const std::string& sql, std::vector<std::int64_t>& out) {
    SqlStatement* st = db_->prepare(sql, error);
    if (!st) return false;
    while (st->step()) out.push_back(st->columnInt(0));
    const bool failed = st->failed();
    st->reset();
    if (failed && error) *error = db_->lastError("select " + e.name);
    return !failed;
  };
  auto run = [&](const std::string& sql) {
    SqlStatement* st = db_->prepare(sql, error);
    if (!st) return false;
    st->step();
    const bool failed = st->failed();
    st->reset();
    if (failed && error) *error = db_->lastError("delete from " + e.name);
    return !failed;
  };
  std::vector<std::int64_t> rows;
  // Kept from the start, since after the DELETE the table can no longer say which rows went.
  if (!rowsOf(selected, rows)) return false;
  if (rows.empty()) return true;
  const ObjectModel& model = coordinator_->model();
  for (size_t r = 0; r < e.relationships.size(); ++r) {
    const Relationship& rel = e.relationships[r];
    const Entity* dest = model.entity(rel.destination);
    if (rel.toMany) {
      const std::string linked = " WHERE " + quoteIdentifier(rel.inverse) + " IN (" + selected + ")";
      if (rel.deleteRule == DeleteRule::Cascade) {
        if (!deleteRows(*dest, linked, depth + 1, error)) return false;
        continue;
      }
      // Nullify: the members stay, without their link back.
      std::vector<std::int64_t> members;
      // Read before the UPDATE, after which the condition matches none of them.
      if (!rowsOf("SELECT \"Z_PK\" FROM " + quoteIdentifier(dest->name) + linked, members)) return false;
      if (members.empty()) continue;
      if (!run("UPDATE " + quoteIdentifier(dest->name) + " SET " + quoteIdentifier(rel.inverse) + " = NULL" + linked))
        return false;
      auto link = dest->relationshipIndex(rel.inverse);
      for (std::int64_t row : members) {
        ObjectPtr m = registered(*dest, row);
        if (m) {
          const std::int64_t old = m->links_[*link];
          m->links_[*link] = 0;
          // The UPDATE has already stored the null, so there is nothing left to write for this
          // link.
          m->pending_[dest->attributes.size() + *link] = false;
          linkChanged(*m, *link, old, 0);
          if (m->inserted_ || m->updated_) continue;
          m->updated_ = true;
        }
        updated_.add(dest, row);
      }
    } else if (rel.deleteRule == DeleteRule::Cascade) {
      const std::string targets = " WHERE \"Z_PK\" IN (SELECT " + quoteIdentifier(rel.name) + " FROM " + table +
                                  where + ")";
      if (!deleteRows(*dest, targets, depth + 1, error)) return false;
    }
  }
  if (!run("DELETE FROM " + table + where)) return false;
  for (std::int64_t row : rows) {
    ObjectId id{e.name, row};
    if (ObjectPtr object = registered(e, row)) {
      object->deleted_ = true;
      object->dirty_ = false;
      registry_.erase({&e, row});
      if (object->inserted_) {
        droppedInserted_.add(&e, row);  // never saved: nobody hears of it
        continue;
      }
    }
    deleted_.add(&e, row);
  }
  return true;
}

// Goes depth first: members and targets are dealt with before the object's own row goes. Members
// that don't cascade stay and lose their link, which markDirty queues for the flush at the end of
// deleteObject.
bool ObjectContext::deleteRecursive(const ObjectPtr& object, StoreError* error) {
  if (object->deleted_) return true;
  object->deleted_ = true;  // first, so cycles of cascades end
  const Entity& e = *object->entity_;
  const ObjectModel& model = coordinator_->model();
  for (size_t r = 0; r < e.relationships.size(); ++r) {
    const Relationship& rel = e.relationships[r];
    const Entity* dest = model.entity(rel.destination);
    if (rel.toMany) {
      // A separate error is needed because an empty list is also the normal answer for no members.
      StoreError fetchError;
      std::vector<ObjectPtr> members = fetchRelated(*object, r, &fetchError);
      if (fetchError) {
        if (error) *error = fetchError;
        return false;
      }
      for (const ObjectPtr& m : members) {
        if (m->deleted_) continue;
        if (rel.deleteRule == DeleteRule::Cascade) {
          if (!deleteRecursive(m, error)) return false;
        } else {
          m->setToOne(rel.inverse, nullptr, nullptr);
        }
      }
    } else if (rel.deleteRule == DeleteRule::Cascade && object->links_[r] != 0) {
      if (ObjectPtr target = existingObject(ObjectId{dest->name, object->links_[r]}, error)) {
        if (!deleteRecursive(target, error)) return false;
      }
    }
  }
  if (object->written_) {
    SqlStatement* st = db_->prepare("DELETE FROM " + quoteIdentifier(e.name) + " WHERE \"Z_PK\" = ?", error);
    if (!st) return false;
    st->bindInt(1, object->id_.row);
    st->step();
    const bool failed = st->failed();
    st->reset();
    if (failed) {
      if (error) *error = db_->lastError("delete " + object->id_.debugString());
      return false;
    }
  }
  if (object->inserted_) {
    droppedInserted_.add(&e, object->id_.row);  // never saved: nobody hears of it
  } else {
    deleted_.add(&e, object->id_.row);
  }
  object->dirty_ = false;
  registry_.erase({&e, object->id_.row});
  return true;
}

// Compares counts instead of lists: two objects inserted and both deleted before a save give 2 and
// 2, which is no change. Rows from insertRow still waiting in pendingRows_ are covered by
// inserted_.
bool ObjectContext::hasChanges() const {
  // An updated row that was deleted since still leaves a deletion, so emptiness needs no sorting.
  return !dirty_.empty() || inserted_.added() > droppedInserted_.added() || !updated_.empty() || !deleted_.empty();
}

// Flushes, commits, frees the writer lock, then tells listeners. A failure can't be retried with
// the same objects: reset rolls everything back and detaches them, so the caller has to fetch
// again.
bool ObjectContext::save(StoreError* error) {
  if (!checkThread(error)) return false;
  StoreError failure;
  bool ok = flush(&failure);
  if (ok && !inTransaction_) return true;  // nothing was changed
  if (ok) ok = db_->exec("COMMIT", &failure);
  if (!ok) {
    logWarning(kTag, "save failed: " + failure.message);
    if (error) *error = failure;
    reset();
    return false;
  }
  endTransaction();
  // With the lock free, other contexts may link rows to these objects, including the ones inserted
  // here.
  forgetKnownMembers(/*keepInserted=*/false);
  // The notification's user info (every changed id) is built only when someone listens.
  NotificationCenter& center = coordinator_->notificationCenter();
  const bool changed = inserted_.added() > droppedInserted_.added() || !updated_.empty() || !deleted_.empty();
  SaveChanges changes;
  if (changed && center.hasObservers(kObjectContextDidSaveNotification, this)) {
    changes.storeId = coordinator_->storeId();
    // Rows dropped before they were saved are taken out, and a row updated and then deleted is
    // reported as deleted only.
    changes.inserted = inserted_.ids(&droppedInserted_);
    changes.updated = updated_.ids(&deleted_);
    changes.deleted = deleted_.ids();
  }
  // Cleared before posting, so whoever gets the notification finds a context with nothing unsaved.
  inserted_.clear();
  droppedInserted_.clear();
  updated_.clear();
  deleted_.clear();
  for (auto& [key, object] : registry_) {
    object->inserted_ = false;
    object->updated_ = false;
  }
  if (!changes.empty()) center.post(kObjectContextDidSaveNotification, this, changes.toUserInfo());
  return true;
}

// Cuts every loaded object off from the context. They keep their last values, but changes through
// them fail from now on; later fetches make new objects.
void ObjectContext::detachAll() {
  pendingRows_.clear();
  forgetKnownMembers(/*keepInserted=*/false);
  for (auto& [key, object] : registry_) object->detached_ = true;
  // dirty_ can hold objects that registry_ has already let go, for example after a merged delete.
  for (const ObjectPtr& object : dirty_) object->detached_ = true;
  registry_.clear();
  dirty_.clear();
  inserted_.clear();
  droppedInserted_.clear();
  updated_.clear();
  deleted_.clear();
}

void ObjectContext::reset() {
  if (!checkThread(nullptr)) return;
  if (inTransaction_) {
    db_->exec("ROLLBACK", nullptr);
    endTransaction();
  }
  detachAll();
}

// Takes over what another context saved. Only rows with an object here are looked at; others are
// read when they are next fetched. Changes of a different store are ignored, as are calls from the
// wrong thread, and both return an empty set.
SaveChanges ObjectContext::mergeChangesFromContextDidSave(const SaveChanges& changes) {
  if (!checkThread(nullptr) || changes.storeId != coordinator_->storeId()) return {};
  const ObjectModel& model = coordinator_->model();
  auto refresh = [&](const ObjectId& id) {
    const Entity* entity = model.entity(id.entity);
    if (!entity) return;
    ObjectPtr object = registered(*entity, id.row);
    if (!object || object->deleted_) return;
    // The row as committed now (plus this context's own written changes, when it is writing);
    // changes not written yet are kept.
    StoreError error;
    const std::string sql = "SELECT " + selectColumns(*entity, "t0") + " FROM " + quoteIdentifier(entity->name) +
                            " AS t0 WHERE t0.\"Z_PK\" = ?";
    SqlStatement* st = db_->prepare(sql, &error);
    if (!st) return;
    st->bindInt(1, id.row);
    if (st->step()) {
      loadRow(*object, *st, /*keepPending=*/true);
    } else if (!st->failed()) {
      // No row and no failure means it was deleted after that save.
      object->deleted_ = true;
      registry_.erase({entity, id.row});
    }
    st->reset();
  };
  for (const ObjectId& id : changes.updated) refresh(id);
  for (const ObjectId& id : changes.inserted) refresh(id);
  // No query is needed: the object is marked and let go, and its waiting changes are dropped with
  // it.
  for (const ObjectId& id : changes.deleted) {
    const Entity* entity = model.entity(id.entity);
    if (!entity) continue;
    if (ObjectPtr object = registered(*entity, id.row)) {
      object->deleted_ = true;
      object->dirty_ = false;
      registry_.erase({entity, id.row});
    }
  }
  if (!changes.empty()) {
    // Another context's rows may have joined or left relationships this context knew.
    forgetKnownMembers(/*keepInserted=*/true);
    NotificationCenter& center = coordinator_->notificationCenter();
    if (center.hasObservers(kObjectContextObjectsDidChangeNotification, this))
      center.post(kObjectContextObjectsDidChangeNotification, this, changes.toUserInfo());
  }
  return changes;
}

}  // namespace zuvo::platform
