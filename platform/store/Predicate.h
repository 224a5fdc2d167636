#pragma once
// Typed fetch predicates. Values are always bound as parameters; text is never put into SQL.
//
//   Predicate::equal("strippedNumber", number)
//   Predicate::equal("record", 5) && Predicate::any("phone", Predicate::equal("globalizedNumber", g))
//   Predicate::contains("fullName", "jose")      // matches "José", "JOSE", "Ana-Josefa"
//
// equal / notEqual with a null Value test for absence ("x == nil", "x != nil"); notEqual is true for
// an absent value ("isZuVONumber != 1" holds for a Phone without the flag). contains / beginsWith
// ignore case and diacritics and need a searchable text attribute; an empty needle matches every
// present value.

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/store/ObjectId.h"

namespace zuvo::platform {

class Predicate {
public:
  enum class Kind { True, Compare, In, Contains, BeginsWith, And, Or, Not, RelatedTo, Any };
  enum class Op { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

  struct Node {
    Kind kind = Kind::True;
    Op op = Op::Equal;
    std::string key;                  // attribute or relationship name
    Value value;                      // Compare; the needle of Contains / BeginsWith
    std::vector<Value> values;        // In
    ObjectId target;                  // RelatedTo (invalid = no destination)
    std::vector<Predicate> children;  // And, Or, Not (one), Any (one, on the destination)
  };

  Predicate();  // always true

  static Predicate equal(std::string key, Value value) { return compare(std::move(key), Op::Equal, std::move(value)); }
  static Predicate notEqual(std::string key, Value value) {
    return compare(std::move(key), Op::NotEqual, std::move(value));
  }
  static Predicate less(std::string key, Value value) { return compare(std::move(key), Op::Less, std::move(value)); }
  static Predicate lessOrEqual(std::string key, Value value) {
    return compare(std::move(key), Op::LessOrEqual, std::move(value));
  }
  static Predicate greater(std::string key, Value value) {
    return compare(std::move(key), Op::Greater, std::move(value));
  }
  static Predicate greaterOrEqual(std::string key, Value value) {
    return compare(std::move(key), Op::GreaterOrEqual, std::move(value));
  }
  static Predicate compare(std::string key, Op op, Value value);
  // The attribute's value is one of `values` (an empty list matches nothing).
  static Predicate in(std::string key, std::vector<Value> values);
  static Predicate contains(std::string key, std::string needle);
  static Predicate beginsWith(std::string key, std::string needle);
  // A to-one relationship points at `target` (an invalid id: points at nothing).
  static Predicate relatedTo(std::string relationship, ObjectId target);
  // At least one object of a to-many relationship satisfies `inner` (evaluated on the destination).
  static Predicate any(std::string relationship, Predicate inner);
  static Predicate allOf(std::vector<Predicate> parts);
  static Predicate anyOf(std::vector<Predicate> parts);
  static Predicate negate(Predicate inner);

  Predicate operator&&(const Predicate& other) const { return allOf({*this, other}); }
  Predicate operator||(const Predicate& other) const { return anyOf({*this, other}); }
  Predicate operator!() const { return negate(*this); }

  const Node& node() const { return *node_; }

private:
  explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

}  // namespace zuvo::platform
