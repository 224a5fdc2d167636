/*
 * Looks up entities, attributes and relationships by name with linear scans, and checks a model as
 * part of constructing it. The constructor stores the entities and runs validate(), which leaves
 * the first broken rule in error_; an empty error_ is what isValid() tests. The lookups return
 * null or nullopt for an unknown name. The pointers they hand out point into the model's own
 * vectors, so they must not outlive the model.
 */
#include "platform/store/StoreModel.h"

#include <set>

namespace zuvo::platform {

namespace {

// Plain identifiers only; names starting with "Z_" are the store's own columns.
bool isPlainIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  if (name.starts_with("Z_")) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    // A digit counts only from the second character on: "a1" passes, "1a" is refused.
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

}  // namespace

const char* attributeTypeName(AttributeType type) {
  switch (type) {
    case AttributeType::Text: return "text";
    case AttributeType::Int: return "int";
    case AttributeType::Double: return "double";
    case AttributeType::Bool: return "bool";
    case AttributeType::Date: return "date";
  }
  return "?";
}

std::optional<size_t> Entity::attributeIndex(std::string_view attribute) const {
  for (size_t i = 0; i < attributes.size(); ++i)
    if (attributes[i].name == attribute) return i;
  return std::nullopt;
}

std::optional<size_t> Entity::relationshipIndex(std::string_view rel) const {
  for (size_t i = 0; i < relationships.size(); ++i)
    if (relationships[i].name == rel) return i;
  return std::nullopt;
}

const Attribute* Entity::attribute(std::string_view attributeName) const {
  auto i = attributeIndex(attributeName);
  return i ? &attributes[*i] : nullptr;
}

const Relationship* Entity::relationship(std::string_view relName) const {
  auto i = relationshipIndex(relName);
  return i ? &relationships[*i] : nullptr;
}

ObjectModel::ObjectModel(int version, std::vector<Entity> entities)
    : version_(version), entities_(std::move(entities)) {
  validate();
}

const Entity* ObjectModel::entity(std::string_view name) const {
  for (const Entity& e : entities_)
    if (e.name == name) return &e;
  return nullptr;
}

void ObjectModel::validate() {
  // Drops the "empty model" text that error_ starts with, which is what keeps a
  // default-constructed model invalid.
  error_.clear();
  if (version_ < 1) {
    error_ = "model version must be 1 or more";
    return;
  }
  if (entities_.empty()) {
    error_ = "model has no entities";
    return;
  }
  // Entity names get a pass of their own before any relationship is looked at, because a
  // destination may be an entity that comes later in the list.
  std::set<std::string> entityNames;
  for (const Entity& e : entities_) {
    if (!isPlainIdentifier(e.name) || !entityNames.insert(e.name).second) {
      error_ = "bad or repeated entity name '" + e.name + "'";
      return;
    }
  }
  for (const Entity& e : entities_) {
    // Attributes and relationships share one set, since an attribute and a to-one relationship
    // both become columns of the same table and must not collide.
    std::set<std::string> names;
    for (const Attribute& a : e.attributes) {
      if (!isPlainIdentifier(a.name) || !names.insert(a.name).second) {
        error_ = e.name + ": bad or repeated attribute name '" + a.name + "'";
        return;
      }
      if (a.searchable && a.type != AttributeType::Text) {
        error_ = e.name + "." + a.name + ": only text attributes can be searchable";
        return;
      }
    }
    for (const Relationship& r : e.relationships) {
      if (!isPlainIdentifier(r.name) || !names.insert(r.name).second) {
        error_ = e.name + ": bad or repeated relationship name '" + r.name + "'";
        return;
      }
      const Entity* dest = entity(r.destination);
      if (!dest) {
        error_ = e.name + "." + r.name + ": unknown destination '" + r.destination + "'";
        return;
      }
      const Relationship* inv = dest->relationship(r.inverse);
      // The pair must agree from both ends: if Book.author goes to Author with inverse "books",
      // then Author.books must go to Book with inverse "author".
      if (!inv || inv->inverse != r.name || inv->destination != e.name) {
        error_ = e.name + "." + r.name + ": inverse '" + r.inverse + "' does not point back";
        return;
      }
      // Exactly one side may be to-many, as the to-one side supplies the column. One-to-one and
      // many-to-many pairs stop here, and so does a relationship that is its own inverse.
      if (r.toMany == inv->toMany) {
        error_ = e.name + "." + r.name + ": only one-to-many relationships are supported";
        return;
      }
    }
  }
}

}  // namespace zuvo::platform
