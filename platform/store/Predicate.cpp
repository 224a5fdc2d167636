/*
 * Builds predicate trees. Each factory makes a fresh node, fills only the fields its kind uses and
 * then holds it as const, so copying a predicate or nesting it in another shares the node instead
 * of cloning the tree.
 */
#include "platform/store/Predicate.h"

namespace zuvo::platform {

Predicate::Predicate() : node_(std::make_shared<Node>()) {}

Predicate Predicate::compare(std::string key, Op op, Value value) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::Compare;
  n->op = op;
  n->key = std::move(key);
  n->value = std::move(value);
  return Predicate(std::move(n));
}

Predicate Predicate::in(std::string key, std::vector<Value> values) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::In;
  n->key = std::move(key);
  n->values = std::move(values);
  return Predicate(std::move(n));
}

Predicate Predicate::contains(std::string key, std::string needle) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::Contains;
  n->key = std::move(key);
  // The needle goes into the same field that Compare uses for its operand, so a reader must look
  // at the kind before it interprets the value.
  n->value = Value(std::move(needle));
  return Predicate(std::move(n));
}

Predicate Predicate::beginsWith(std::string key, std::string needle) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::BeginsWith;
  n->key = std::move(key);
  n->value = Value(std::move(needle));
  return Predicate(std::move(n));
}

Predicate Predicate::relatedTo(std::string relationship, ObjectId target) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::RelatedTo;
  n->key = std::move(relationship);
  // An invalid id is stored as it is, because it carries the meaning "no destination".
  n->target = std::move(target);
  return Predicate(std::move(n));
}

Predicate Predicate::any(std::string relationship, Predicate inner) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::Any;
  n->key = std::move(relationship);
  n->children.push_back(std::move(inner));
  return Predicate(std::move(n));
}

// Nested groups are not flattened: a && b && c becomes And(And(a, b), c). An empty list is
// accepted and gives a node without children.
Predicate Predicate::allOf(std::vector<Predicate> parts) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::And;
  n->children = std::move(parts);
  return Predicate(std::move(n));
}

Predicate Predicate::anyOf(std::vector<Predicate> parts) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::Or;
  n->children = std::move(parts);
  return Predicate(std::move(n));
}

Predicate Predicate::negate(Predicate inner) {
  auto n = std::make_shared<Node>();
  n->kind = Kind::Not;
  n->children.push_back(std::move(inner));
  return Predicate(std::move(n));
}

}  // namespace zuvo::platform
