/*
 * Keeps one stored object's attribute values and to-one links in memory, and passes to its context
 * whatever needs the store. Changes go through usableContext, are checked against the entity, put
 * into values_ or links_, flagged in pending_ and reported with markDirty; the SQL is written
 * later, when the context flushes. A to-many relationship has no column of its own: it is the set
 * of objects whose inverse to-one points at this row, so adding and removing members comes down to
 * setToOne on the member.
 */
#include "platform/store/ManagedObject.h"

#include "platform/base/Log.h"
#include "platform/store/FetchSql.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/StoreSchema.h"

namespace zuvo::platform {

// The entity is held by plain pointer, so the model must outlive its objects. Values start null
// and links start at 0, which stands for no destination; pending_ has one slot per attribute
// followed by one per relationship.
ManagedObject::ManagedObject(Key, const Entity& entity, ObjectId id, std::weak_ptr<ObjectContext> context)
    : entity_(&entity),
      id_(std::move(id)),
      context_(std::move(context)),
      values_(entity.attributes.size()),
      links_(entity.relationships.size(), 0),
      pending_(entity.attributes.size() + entity.relationships.size(), false) {}

bool ManagedObject::isValid() const { return !deleted_ && !detached_ && !context_.expired(); }

// Hands back a strong pointer, so the context can't go away in the middle of the call. Reads of
// relationships pass forChange=false and get past the deleted and detached test; toMany makes that
// test itself.
std::shared_ptr<ObjectContext> ManagedObject::usableContext(StoreError* error, bool forChange) const {
  auto ctx = context_.lock();
  if (!ctx) {
    setStoreError(error, StoreError::Code::Gone, id_.debugString() + ": its context is gone");
    return nullptr;
  }
  if (!ctx->checkThread(error)) return nullptr;
  if (forChange && (deleted_ || detached_)) {
    setStoreError(error, StoreError::Code::Gone, id_.debugString() + " was deleted or reset");
    return nullptr;
  }
  return ctx;
}

Value ManagedObject::value(std::string_view attribute) const {
  auto ctx = context_.lock();
  // With the context gone there is no thread to check and the last values are still readable; on
  // the wrong thread the answer is null, the same as for an unknown attribute.
  if (ctx && !ctx->checkThread(nullptr)) return Value();
  auto i = entity_->attributeIndex(attribute);
  return i ? values_[*i] : Value();
}

bool ManagedObject::setValue(std::string_view attribute, Value value, StoreError* error) {
  auto ctx = usableContext(error, /*forChange=*/true);
  if (!ctx) return false;
  auto i = entity_->attributeIndex(attribute);
  if (!i) {
    setStoreError(error, StoreError::Code::Misuse,
                  entity_->name + " has no attribute '" + std::string(attribute) + "'");
    return false;
  }
  const Attribute& a = entity_->attributes[*i];
  auto v = normalizeForAttribute(a, value);
  if (!v) {
    setStoreError(error, StoreError::Code::Misuse,
                  entity_->name + "." + a.name + " is " + attributeTypeName(a.type) + ", not " + value.debugString());
    return false;
  }
  // Compared after normalizing, so the new value already has the attribute's type and an equal one
  // causes no write.
  if (values_[*i] == *v) return true;
  values_[*i] = std::move(*v);
  pending_[*i] = true;
  ctx->markDirty(*this);
  return true;
}

std::optional<std::string> ManagedObject::text(std::string_view attribute) const {
  const Value v = value(attribute);
  if (const std::string* s = v.asText()) return *s;
  return std::nullopt;
}

std::optional<std::int64_t> ManagedObject::integer(std::string_view attribute) const {
  const Value v = value(attribute);
  if (v.isBool()) return *v.asBool() ? 1 : 0;
  return v.asInt();
}

std::optional<double> ManagedObject::number(std::string_view attribute) const { return value(attribute).asDouble(); }

std::optional<bool> ManagedObject::flag(std::string_view attribute) const {
  const Value v = value(attribute);
  if (v.isInt()) return *v.asInt() != 0;
  return v.asBool();
}

std::optional<Date> ManagedObject::date(std::string_view attribute) const { return value(attribute).asDate(); }

ObjectPtr ManagedObject::toOne(std::string_view relationship, StoreError* error) {
  auto ctx = usableContext(error, /*forChange=*/false);
  if (!ctx) return nullptr;
  auto i = entity_->relationshipIndex(relationship);
  if (!i || entity_->relationships[*i].toMany) {
    setStoreError(error, StoreError::Code::Misuse,
                  entity_->name + " has no to-one relationship '" + std::string(relationship) + "'");
    return nullptr;
  }
  // No link is not a failure: nullptr comes back with error untouched.
  if (links_[*i] == 0) return nullptr;
  return ctx->existingObject(ObjectId{entity_->relationships[*i].destination, links_[*i]}, error);
}

bool ManagedObject::setToOne(std::string_view relationship, const ObjectPtr& target, StoreError* error) {
  auto ctx = usableContext(error, /*forChange=*/true);
  if (!ctx) return false;
  auto i = entity_->relationshipIndex(relationship);
  if (!i || entity_->relationships[*i].toMany) {
    setStoreError(error, StoreError::Code::Misuse,
                  entity_->name + " has no to-one relationship '" + std::string(relationship) + "'");
    return false;
  }
  const Relationship& r = entity_->relationships[*i];
  std::int64_t row = 0;
  if (target) {
    if (target->context_.lock() != ctx || target->entity_->name != r.destination || !target->isValid()) {
      setStoreError(error, StoreError::Code::Misuse,
                    entity_->name + "." + r.name + " must point at a live " + r.destination + " of the same context");
      return false;
    }
    row = target->id_.row;
  }
  if (links_[*i] == row) return true;
  const std::int64_t old = links_[*i];
  links_[*i] = row;
  // Relationship slots follow the attribute slots: with 3 attributes, relationship 1 is slot 4.
  pending_[entity_->attributes.size() + *i] = true;
  ctx->markDirty(*this);
  // Passes both rows, so that a member list already known for the old or the new destination is
  // corrected without a query.
  ctx->linkChanged(*this, *i, old, row);
  return true;
}

std::vector<ObjectPtr> ManagedObject::toMany(std::string_view relationship, StoreError* error) {
  auto ctx = usableContext(error, /*forChange=*/false);
  if (!ctx) return {};
  auto i = entity_->relationshipIndex(relationship);
  if (!i || !entity_->relationships[*i].toMany) {
    setStoreError(error, StoreError::Code::Misuse,
                  entity_->name + " has no to-many relationship '" + std::string(relationship) + "'");
    return {};
  }
  if (deleted_ || detached_) return {};
  return ctx->fetchRelated(*this, *i, error);
}

bool ManagedObject::addToMany(std::string_view relationship, const ObjectPtr& member, StoreError* error) {
  const Relationship* r = entity_->relationship(relationship);
  if (!r || !r->toMany || !member) {
    setStoreError(error, StoreError::Code::Misuse,
                  entity_->name + " has no to-many relationship '" + std::string(relationship) + "'");
    return false;
  }
  // The thread and liveness checks happen in the member's setToOne, which also refuses an owner
  // from another context.
  return member->setToOne(r->inverse, shared_from_this(), error);
}

bool ManagedObject::removeFromMany(std::string_view relationship, const ObjectPtr& member, StoreError* error) {
  const Relationship* r = entity_->relationship(relationship);
  if (!r || !r->toMany || !member) {
    setStoreError(error, StoreError::Code::Misuse,
                  entity_->name + " has no to-many relationship '" + std::string(relationship) + "'");
    return false;
  }
  // Membership is read from the member's own link, so an object that belongs to another owner
  // keeps its link.
  auto link = member->entity_->relationshipIndex(r->inverse);
  if (!link || member->links_[*link] != id_.row) return true;  // not a member
  return member->setToOne(r->inverse, nullptr, error);
}

}  // namespace zuvo::platform
