/*
 * Reads the variant inside a Value by type and renders it as text. A read of the wrong type gives
 * an empty optional, a null pointer or the caller's fallback, while debugString calls itself for
 * nested arrays and dictionaries.
 */
#include "platform/base/Value.h"

#include <cstdio>

namespace zuvo::platform {

std::optional<bool> Value::asBool() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Value::asInt() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  if (auto* d = std::get_if<double>(&v_)) {
    // Converting a double outside the int64 range is undefined, so the bounds sit just inside it;
    // NaN fails both tests. The fraction is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (*d >= -9.2e18 && *d <= 9.2e18) return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

std::optional<double> Value::asDouble() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  // Integers beyond 2^53 may be rounded.
  if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<Date> Value::asDate() const {
  if (auto* d = std::get_if<Date>(&v_)) return *d;
  return std::nullopt;
}

std::string Value::textOr(std::string_view fallback) const {
  if (auto* s = asText()) return *s;
  return std::string(fallback);
}

const Value* Value::find(std::string_view key) const {
  auto* d = asDict();
  if (!d) return nullptr;
  // The map's transparent comparison looks the key up without building a std::string.
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

std::string Value::debugString() const {
  // type() is the variant's index, so the enum and the variant must list their types in the same
  // order.
  switch (type()) {
    case Type::Null: return "null";
    case Type::Bool: return *asBool() ? "true" : "false";
    case Type::Int: return std::to_string(std::get<std::int64_t>(v_));
    case Type::Double: {
      char buf[64];
      // %g keeps six significant digits: 1234567.0 shows as 1.23457e+06.
      std::snprintf(buf, sizeof buf, "%g", std::get<double>(v_));
      return buf;
    }
    case Type::Text: return "\"" + *asText() + "\"";
    case Type::Bytes: return "<" + std::to_string(asBytes()->size()) + " bytes>";
    case Type::Date: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "@%.3f", asDate()->secondsSince1970);
      return buf;
    }
    case Type::Array: {
      std::string out = "[";
      bool first = true;
      for (auto& v : *asArray()) {
        if (!first) out += ", ";
        first = false;
        out += v.debugString();
      }
      return out + "]";
    }
    case Type::Dict: {
      std::string out = "{";
      bool first = true;
      // The map iterates in key order, so the output does not depend on insertion order.
      for (auto& [k, v] : *asDict()) {
        if (!first) out += ", ";
        first = false;
        out += k + ": " + v.debugString();
      }
      return out + "}";
    }
  }
  return "?";
}

}  // namespace zuvo::platform
