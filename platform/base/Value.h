#pragma once
// One value type for user info, preferences and payloads: null, bool, int64, double, text, bytes,
// date, array and dictionary, with deep equality.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zuvo::platform {

struct Date {
  double secondsSince1970 = 0;
  bool operator==(const Date&) const = default;
};

class Value;
using Bytes = std::vector<std::uint8_t>;
using ValueArray = std::vector<Value>;
using ValueDict = std::map<std::string, Value, std::less<>>;

class Value {
public:
  enum class Type { Null, Bool, Int, Double, Text, Bytes, Date, Array, Dict };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(Date d) : v_(d) {}
  Value(ValueArray a) : v_(std::move(a)) {}
  Value(ValueDict d) : v_(std::move(d)) {}

  static Value array(std::initializer_list<Value> items) { return Value(ValueArray(items)); }
  static Value dict(std::initializer_list<std::pair<const std::string, Value>> items) {
    return Value(ValueDict(items));
  }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInt() const { return type() == Type::Int; }
  bool isDouble() const { return type() == Type::Double; }
  bool isNumber() const { return isInt() || isDouble(); }
  bool isText() const { return type() == Type::Text; }
  bool isBytes() const { return type() == Type::Bytes; }
  bool isDate() const { return type() == Type::Date; }
  bool isArray() const { return type() == Type::Array; }
  bool isDict() const { return type() == Type::Dict; }

  // Typed reads: nullopt / nullptr when the value holds another type. Numbers convert between
  // int and double; nothing else converts.
  std::optional<bool> asBool() const;
  std::optional<std::int64_t> asInt() const;
  std::optional<double> asDouble() const;
  const std::string* asText() const { return std::get_if<std::string>(&v_); }
  const Bytes* asBytes() const { return std::get_if<Bytes>(&v_); }
  std::optional<Date> asDate() const;
  const ValueArray* asArray() const { return std::get_if<ValueArray>(&v_); }
  const ValueDict* asDict() const { return std::get_if<ValueDict>(&v_); }
  ValueArray* asArray() { return std::get_if<ValueArray>(&v_); }
  ValueDict* asDict() { return std::get_if<ValueDict>(&v_); }

  // Convenience reads with a fallback.
  std::string textOr(std::string_view fallback = {}) const;
  std::int64_t intOr(std::int64_t fallback) const { return asInt().value_or(fallback); }
  bool boolOr(bool fallback) const { return asBool().value_or(fallback); }

  // Dictionary lookup: the value under `key`, or nullptr when this is no dictionary or lacks it.
  const Value* find(std::string_view key) const;

  bool operator==(const Value& other) const { return v_ == other.v_; }

  // A short readable form for logs and test failures (bytes show only their length).
  std::string debugString() const;

private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Date, ValueArray, ValueDict> v_;
};

}  // namespace zuvo::platform
