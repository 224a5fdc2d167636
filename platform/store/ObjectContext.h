#pragma once
// A working set of stored objects for one thread, with its own connection to the store.
//
// A context belongs to the thread that made it and is used there only (calls from another thread
// fail and log). Its changes are written to its connection inside one transaction that starts with
// the first change and ends with save() (commit) or reset() (rollback), so its fetches see its own
// unsaved changes and no other context sees them before the save. While a context holds unsaved
// changes, other contexts that start changing wait for its save; a second context on the same
// thread is refused (StoreError::Code::Busy) instead of waiting for ever. So: save or reset before
// waiting on another thread.
//
// After a save that changed anything, "ObjectContextDidSaveNotification" is posted on the saving
// thread (see SaveChanges.h). mergeChangesFromContextDidSave() brings another context's save into
// this one: its objects take the saved values (keeping this context's own unsaved changes), deleted
// ones become invalid, and "ObjectContextObjectsDidChangeNotification" tells observers.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/SaveChanges.h"
#include "platform/store/StoreError.h"

namespace zuvo::platform {

class PersistentStoreCoordinator;
class SqliteConnection;
class SqlStatement;

class ObjectContext : public std::enable_shared_from_this<ObjectContext> {
public:
  // A context for the calling thread on the shared coordinator; nullptr (with the error) when no
  // connection can be opened.
  static std::shared_ptr<ObjectContext> create(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                                               StoreError* error = nullptr);
  // Unsaved changes are dropped.
  ~ObjectContext();
  ObjectContext(const ObjectContext&) = delete;
  ObjectContext& operator=(const ObjectContext&) = delete;

  const std::shared_ptr<PersistentStoreCoordinator>& coordinator() const { return coordinator_; }
  bool isOwnerThread() const { return std::this_thread::get_id() == owner_; }

  // A new object of the entity, all attributes absent.
  ObjectPtr insertObject(std::string_view entity, StoreError* error = nullptr);
  // A new object as a row only, without making an object: for filling many rows that are not read
  // back in the same run. Rows go to the store many to one statement, at the latest before this
  // context next reads, deletes or saves. `values` name attributes (with values as setValue takes
  // them; absent ones stay null) and to-one relationships (with the destination's row, which must
  // exist in this context). Fetches, saves and the save notification see the row as they see an
  // inserted object. An invalid id on failure (with the error).
  ObjectId insertRow(std::string_view entity, const std::vector<std::pair<std::string_view, Value>>& values,
                     StoreError* error = nullptr);
  // The objects matching the request; empty on failure (with the error).
  std::vector<ObjectPtr> fetch(const FetchRequest& request, StoreError* error = nullptr);
  // Values of some attributes (or to-one relationships, as the destination's row, 0 for none) of
  // the matching objects, without making objects: for walking many rows to find the few that need
  // work. Sees this context's unsaved changes, as fetch does. Empty on failure (with the error).
  struct FetchedValues {
    ObjectId id;
    std::vector<Value> values;  // in the order of `properties`
  };
  std::vector<FetchedValues> fetchValues(const FetchRequest& request, const std::vector<std::string>& properties,
                                         StoreError* error = nullptr);
  // One row of walkValues, read in place. Texts are views into the row, valid during the visit only.
  class RowView {
  public:
    std::int64_t row() const;  // the object's row (its id's)
    bool isNull(size_t property) const;
    std::optional<std::string_view> text(size_t property) const;
    std::optional<std::int64_t> integer(size_t property) const;  // Int and Bool attributes, to-one rows

  private:
    friend class ObjectContext;
    explicit RowView(SqlStatement& row) : row_(row) {}
    SqlStatement& row_;
  };
  // Walks the objects matching `request`, in its order, with the values of some attributes or
  // to-one relationships (as the destination's row): fetchValues without making any value, for
  // comparing many rows where they are. Sees this context's unsaved changes; `visit` must not use
  // the context. False on failure (with the error).
  bool walkValues(const FetchRequest& request, const std::vector<std::string>& properties,
                  const std::function<void(const RowView&)>& visit, StoreError* error = nullptr);
  // How many objects match (fetchLimit and fetchOffset apply); 0 on failure.
  std::int64_t count(const FetchRequest& request, StoreError* error = nullptr);
  // The object with that id in this context, or nullptr when it does not exist (any more).
  ObjectPtr existingObject(const ObjectId& id, StoreError* error = nullptr);
  // Deletes the object, following the delete rules of its relationships (cascade deletes the
  // destinations; nullify clears their link back).
  bool deleteObject(const ObjectPtr& object, StoreError* error = nullptr);
  // Deletes every object of the entity, as deleteObject on each would (delete rules included),
  // with a few set-wide statements instead of one per object.
  bool deleteAllObjects(std::string_view entity, StoreError* error = nullptr);

  bool hasChanges() const;
  // Commits every change. On failure the store is left as it was and the context is reset.
  bool save(StoreError* error = nullptr);
  // Drops every unsaved change and forgets every object (they become invalid).
  void reset();

  // Merges a save of any context of the same store (others are ignored). Returns what it merged.
  SaveChanges mergeChangesFromContextDidSave(const SaveChanges& changes);

private:
  friend class ManagedObject;
  using RegistryKey = std::pair<const Entity*, std::int64_t>;

  ObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator, std::unique_ptr<SqliteConnection> db);

  bool checkThread(StoreError* error) const;
  bool beginWriting(StoreError* error);
  bool flush(StoreError* error);
  bool insertRows(const Entity& entity, const std::vector<ManagedObject*>& objects, StoreError* error);
  bool writeObject(ManagedObject& object, StoreError* error);
  void wrote(ManagedObject& object);
  void markDirty(ManagedObject& object);
  ObjectPtr materialize(const Entity& entity, SqlStatement& row, bool refresh);
  void loadRow(ManagedObject& object, SqlStatement& row, bool keepPending);
  ObjectPtr registered(const Entity& entity, std::int64_t row) const;
  // The members of owner's to-many relationship `relationship` (an index), in row order.
  std::vector<ObjectPtr> fetchRelated(ManagedObject& owner, size_t relationship, StoreError* error);
  bool prefetchMembers(const Entity& entity, const std::vector<ObjectPtr>& owners, const std::string& relationship,
                       StoreError* error);
  // Keeps known member lists right when `member`'s to-one link `relationship` moves.
  void linkChanged(ManagedObject& member, size_t relationship, std::int64_t oldRow, std::int64_t newRow);
  void forgetKnownMembers(bool keepInserted);
  bool deleteRecursive(const ObjectPtr& object, StoreError* error);
  // Deletes the rows of `entity` that `where` (SQL over alias-less columns, model names only)
  // selects, following the delete rules.
  bool deleteRows(const Entity& entity, const std::string& where, int depth, StoreError* error);
  std::int64_t allocateRow(const Entity& entity, StoreError* error);
  void endTransaction();
  void detachAll();

  std::shared_ptr<PersistentStoreCoordinator> coordinator_;
  std::unique_ptr<SqliteConnection> db_;
  std::thread::id owner_;
  bool inTransaction_ = false;
  std::map<RegistryKey, ObjectPtr> registry_;
  std::vector<ObjectPtr> dirty_;
  std::map<const Entity*, std::int64_t> nextRow_;  // row allocation within the open transaction
  std::map<std::pair<const Entity*, size_t>, std::string> insertSql_;  // multi-row INSERT by row count
  // Rows of insertRow not written yet, each as its INSERT binds it; flush() writes them first.
  struct PendingRows {
    std::vector<Value> values;
    size_t rows = 0;
  };
  std::map<const Entity*, PendingRows> pendingRows_;
  bool writePendingRows(const Entity& entity, PendingRows& pending, StoreError* error);
  // The rows of one kind of change, per entity: appended as they come (cheaply, without a tree of
  // ids), sorted and rid of repeats only when a save reads them.
  class ChangedRows {
  public:
    void add(const Entity* entity, std::int64_t row) {
      rows_[entity].push_back(row);
      ++added_;
    }
    bool empty() const { return added_ == 0; }
    std::size_t added() const { return added_; }
    void clear() {
      rows_.clear();
      added_ = 0;
    }
    // Every row once, in ObjectId order (entity name, then row), less the rows in `minus`.
    std::vector<ObjectId> ids(ChangedRows* minus = nullptr);

  private:
    std::vector<std::int64_t>* sortedRows(const Entity* entity);
    std::map<const Entity*, std::vector<std::int64_t>> rows_;
    std::size_t added_ = 0;
  };
  ChangedRows inserted_;
  ChangedRows droppedInserted_;  // inserted, then deleted before a save: nobody hears of them
  ChangedRows updated_;          // a deleted row drops out when the save reads them
  ChangedRows deleted_;
};

}  // namespace zuvo::platform
