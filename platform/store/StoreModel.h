#pragma once
// The compiled-in description of what an object store holds: entities with typed attributes and
// relationships. Table and column names in the store come only from here, never from input, and a
// model whose names are not plain identifiers is refused.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform {

enum class AttributeType { Text, Int, Double, Bool, Date };

struct Attribute {
  std::string name;
  AttributeType type = AttributeType::Text;
  // An index on the column, for attributes that fetches compare often.
  bool indexed = false;
  // Text only: also keeps a case- and diacritic-folded copy, so contains / begins-with predicates
  // can match on it.
  bool searchable = false;
};

enum class DeleteRule { Nullify, Cascade };

// A to-one relationship is kept as a column of its entity's table; a to-many one is the inverse of
// a to-one relationship of its destination. Every relationship names its inverse.
struct Relationship {
  std::string name;
  std::string destination;
  bool toMany = false;
  std::string inverse;
  DeleteRule deleteRule = DeleteRule::Nullify;
};

struct Entity {
  std::string name;
  std::vector<Attribute> attributes;
  std::vector<Relationship> relationships;

  // Index into attributes / relationships, or nullopt.
  std::optional<size_t> attributeIndex(std::string_view attribute) const;
  std::optional<size_t> relationshipIndex(std::string_view relationship) const;
  const Attribute* attribute(std::string_view name) const;
  const Relationship* relationship(std::string_view name) const;
};

class ObjectModel {
public:
  ObjectModel() = default;
  // `version` is the store's schema version (kept in the file); it must be 1 or more.
  ObjectModel(int version, std::vector<Entity> entities);

  // False when the model breaks a rule above; error() says which.
  bool isValid() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  int version() const { return version_; }
  const std::vector<Entity>& entities() const { return entities_; }
  const Entity* entity(std::string_view name) const;

private:
  void validate();

  int version_ = 0;
  std::vector<Entity> entities_;
  std::string error_ = "empty model";
};

const char* attributeTypeName(AttributeType type);

}  // namespace zuvo::platform
