#include "platform/store/ObjectContext.h"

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

std::vector<ObjectId> toVector(const std::set<ObjectId>& ids) { return {ids.begin(), ids.end()}; }

// The stored form of a to-one link: the destination's row, or null for none.
Value linkValue(std::int64_t row) {
  Value v;
  if (row != 0) v = Value(static_cast<long long>(row));
  return v;
}

// The folded copy kept beside a searchable text.
Value foldedValue(const Value& text) {
  Value v;
  if (const std::string* t = text.asText()) v = Value(foldForMatching(*t));
  return v;
}

}  // namespace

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

ObjectContext::~ObjectContext() {
  if (inTransaction_) {
    db_->exec("ROLLBACK", nullptr);
    endTransaction();
  }
  // Objects see the context gone through their weak link; nothing else to tell them.
  registry_.clear();
  dirty_.clear();
}

bool ObjectContext::checkThread(StoreError* error) const {
  if (isOwnerThread()) return true;
  setStoreError(error, StoreError::Code::Misuse, "object context used on a thread that is not its own");
  logError(kTag, "object context used on a thread that is not its own; call refused");
  return false;
}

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

void ObjectContext::endTransaction() {
  inTransaction_ = false;
  nextRow_.clear();
  coordinator_->writerLock().release(this);
}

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
  ObjectPtr object(new ManagedObject(*entity, ObjectId{entity->name, row}, weak_from_this()));
  object->inserted_ = true;
  object->dirty_ = true;
  registry_[{entity, row}] = object;
  dirty_.push_back(object);
  inserted_.insert(object->id_);
  return object;
}

void ObjectContext::markDirty(ManagedObject& object) {
  if (object.dirty_) return;
  object.dirty_ = true;
  dirty_.push_back(object.shared_from_this());
}

bool ObjectContext::flush(StoreError* error) {
  if (dirty_.empty()) return true;
  if (!beginWriting(error)) return false;
  std::vector<ObjectPtr> dirty;
  dirty.swap(dirty_);
  for (const ObjectPtr& object : dirty) {
    if (object->deleted_ || object->detached_ || !object->dirty_) continue;
    if (!writeObject(*object, error)) {
      // Keep what is left for a later attempt; the caller reports the failure.
      for (const ObjectPtr& o : dirty)
        if (o->dirty_) dirty_.push_back(o);
      return false;
    }
    object->dirty_ = false;
    if (!object->inserted_) {
      object->updated_ = true;
      updated_.insert(object->id_);
    }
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

void ObjectContext::loadRow(ManagedObject& object, SqlStatement& row, bool keepPending) {
  const Entity& e = *object.entity_;
  int col = 1;
  for (size_t i = 0; i < e.attributes.size(); ++i, ++col) {
    if (keepPending && object.pending_[i]) continue;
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
    if (!(keepPending && object.pending_[attrCount + r]))
      object.links_[r] = row.columnIsNull(col) ? 0 : row.columnInt(col);
    ++col;
  }
}

ObjectPtr ObjectContext::materialize(const Entity& entity, SqlStatement& row, bool refresh) {
  const std::int64_t pk = row.columnInt(0);
  if (ObjectPtr existing = registered(entity, pk)) {
    if (refresh) loadRow(*existing, row, /*keepPending=*/true);
    return existing;
  }
  ObjectPtr object(new ManagedObject(entity, ObjectId{entity.name, pk}, weak_from_this()));
  object->written_ = true;
  loadRow(*object, row, /*keepPending=*/false);
  registry_[{&entity, pk}] = object;
  return object;
}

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
  return result;
}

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

std::vector<ObjectPtr> ObjectContext::fetchRelated(const Entity& destination, const std::string& linkColumn,
                                                   std::int64_t row, StoreError* error) {
  if (!flush(error)) return {};
  const std::string sql = "SELECT " + selectColumns(destination, "t0") + " FROM " + quoteIdentifier(destination.name) +
                          " AS t0 WHERE t0." + quoteIdentifier(linkColumn) + " = ? ORDER BY t0.\"Z_PK\"";
  SqlStatement* st = db_->prepare(sql, error);
  if (!st) return {};
  st->bindInt(1, row);
  std::vector<ObjectPtr> result;
  while (st->step()) result.push_back(materialize(destination, *st, /*refresh=*/true));
  if (st->failed()) {
    if (error) *error = db_->lastError("fetch related " + destination.name);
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
  if (!flush(error) || !beginWriting(error)) return false;
  if (!deleteRecursive(object, error)) return false;
  return flush(error);
}

bool ObjectContext::deleteRecursive(const ObjectPtr& object, StoreError* error) {
  if (object->deleted_) return true;
  object->deleted_ = true;  // first, so cycles of cascades end
  const Entity& e = *object->entity_;
  const ObjectModel& model = coordinator_->model();
  for (size_t r = 0; r < e.relationships.size(); ++r) {
    const Relationship& rel = e.relationships[r];
    const Entity* dest = model.entity(rel.destination);
    if (rel.toMany) {
      StoreError fetchError;
      std::vector<ObjectPtr> members = fetchRelated(*dest, rel.inverse, object->id_.row, &fetchError);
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
    inserted_.erase(object->id_);  // never saved: nobody hears of it
  } else {
    updated_.erase(object->id_);
    deleted_.insert(object->id_);
  }
  object->dirty_ = false;
  registry_.erase({&e, object->id_.row});
  return true;
}

bool ObjectContext::hasChanges() const {
  return !dirty_.empty() || !inserted_.empty() || !updated_.empty() || !deleted_.empty();
}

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
  SaveChanges changes;
  changes.storeId = coordinator_->storeId();
  changes.inserted = toVector(inserted_);
  changes.updated = toVector(updated_);
  changes.deleted = toVector(deleted_);
  inserted_.clear();
  updated_.clear();
  deleted_.clear();
  for (auto& [key, object] : registry_) {
    object->inserted_ = false;
    object->updated_ = false;
  }
  if (!changes.empty()) {
    coordinator_->notificationCenter().post(kObjectContextDidSaveNotification, this, changes.toUserInfo());
  }
  return true;
}

void ObjectContext::detachAll() {
  for (auto& [key, object] : registry_) object->detached_ = true;
  for (const ObjectPtr& object : dirty_) object->detached_ = true;
  registry_.clear();
  dirty_.clear();
  inserted_.clear();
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
      object->deleted_ = true;
      registry_.erase({entity, id.row});
    }
    st->reset();
  };
  for (const ObjectId& id : changes.updated) refresh(id);
  for (const ObjectId& id : changes.inserted) refresh(id);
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
    coordinator_->notificationCenter().post(kObjectContextObjectsDidChangeNotification, this, changes.toUserInfo());
  }
  return changes;
}

}  // namespace zuvo::platform
