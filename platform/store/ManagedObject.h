#pragma once
// One stored object as a context sees it: its attribute values and relationships. An object
// belongs to one context and is used on that context's thread only; calls from another thread
// fail (and log). Objects outlive their context safely: then reads give the last values and
// changes fail.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Value.h"
#include "platform/store/ObjectId.h"
#include "platform/store/StoreError.h"
#include "platform/store/StoreModel.h"

namespace zuvo::platform {

class ObjectContext;
class ManagedObject;
using ObjectPtr = std::shared_ptr<ManagedObject>;

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
  const ObjectId& objectId() const { return id_; }
  const std::string& entityName() const { return entity_->name; }
  const Entity& entity() const { return *entity_; }
  std::shared_ptr<ObjectContext> context() const { return context_.lock(); }

  // The attribute's value (null when absent or unknown). Numbers keep their attribute's type:
  // Int attributes give Int values, Bool ones Bool, Date ones Date.
  Value value(std::string_view attribute) const;
  // Sets an attribute. Accepted: null, or a value of the attribute's type (Int and Bool attributes
  // take either; Double ones take Int too). Setting the value it already has changes nothing.
  bool setValue(std::string_view attribute, Value value, StoreError* error = nullptr);

  // Typed reads: nullopt when absent.
  std::optional<std::string> text(std::string_view attribute) const;
  std::optional<std::int64_t> integer(std::string_view attribute) const;
  std::optional<double> number(std::string_view attribute) const;
  std::optional<bool> flag(std::string_view attribute) const;
  std::optional<Date> date(std::string_view attribute) const;

  // To-one: the destination, or nullptr.
  ObjectPtr toOne(std::string_view relationship, StoreError* error = nullptr);
  // Points a to-one relationship at `target` (nullptr clears it); the inverse to-many follows.
  bool setToOne(std::string_view relationship, const ObjectPtr& target, StoreError* error = nullptr);
  // To-many: the destinations, in the order they were inserted.
  std::vector<ObjectPtr> toMany(std::string_view relationship, StoreError* error = nullptr);
  // Adds / removes `member` by setting its inverse to-one to this object / to nothing.
  bool addToMany(std::string_view relationship, const ObjectPtr& member, StoreError* error = nullptr);
  bool removeFromMany(std::string_view relationship, const ObjectPtr& member, StoreError* error = nullptr);

  bool isInserted() const { return inserted_; }  // inserted and not saved yet
  bool isUpdated() const { return updated_ || (dirty_ && !inserted_); }
  bool isDeleted() const { return deleted_; }
  // False once deleted, reset away, or its context is gone.
  bool isValid() const;

  // Made by contexts only (the key cannot be made elsewhere); public for make_shared.
  class Key {
    friend class ObjectContext;
    Key() = default;
  };
  ManagedObject(Key, const Entity& entity, ObjectId id, std::weak_ptr<ObjectContext> context);

private:
  friend class ObjectContext;

  // Checks the context is alive, the thread is its thread and the object is usable.
  std::shared_ptr<ObjectContext> usableContext(StoreError* error, bool forChange) const;

  const Entity* entity_;
  ObjectId id_;
  std::weak_ptr<ObjectContext> context_;
  std::vector<Value> values_;        // by attribute index
  std::vector<std::int64_t> links_;  // by relationship index: destination row of a to-one, else 0
  std::vector<bool> pending_;        // attributes, then relationships, changed since the last write
  bool dirty_ = false;               // holds changes not yet written to the connection
  bool written_ = false;             // has a row on the connection (inserted ones get it at the first write)
  bool inserted_ = false;
  bool updated_ = false;
  bool deleted_ = false;
  bool detached_ = false;  // reset away, or deleted by a merged save
  // To-many members the context knows without asking the store, by relationship index: for
  // objects it inserted and for prefetched ones, until its next save, reset or merge. Sorted by
  // row; empty vectors until first used.
  std::vector<bool> membersKnown_;
  std::vector<std::vector<ObjectPtr>> members_;
};

}  // namespace zuvo::platform
