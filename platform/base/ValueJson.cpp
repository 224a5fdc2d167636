/*
 * Converts Value trees to JSON and back, with the Base64 coding that byte values need on the way.
 * Reading goes from parseJsonValue to parseJson, which measures nesting with jsonNestingDepth
 * before the parser runs, and then to fromJson; writing goes from toJsonText to toJson. Both
 * conversions recurse once per level, so for text the depth check is what bounds the recursion of
 * fromJson. No state is kept between calls.
 */
#include "platform/base/ValueJson.h"

#include "platform/base/Log.h"

namespace zuvo::platform {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet: the ranges start at 0, 26 and 52, so 'b' gives 27 and '0' gives 52. Other
// characters, '=' included, give -1, which base64Decode turns into a refusal.
int base64Index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64Encode(const Bytes& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for input shorter than two bytes.
  // The bytes 77, 97, 110 make n = 0x4D616E, split into 19, 22, 5, 46: "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One byte left needs two characters and two pads: 77 gives 19 and 16, so "TQ==". Two bytes left
  // need three characters and one pad. For empty input neither branch runs and the text stays
  // empty.
  if (i + 1 == bytes.size()) {
    const unsigned n = bytes[i] << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is accepted only as the third or fourth character of the last group; elsewhere '='
      // goes to base64Index and is refused.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad) return std::nullopt;  // data after padding
        v[k] = base64Index(c);
        if (v[k] < 0) return std::nullopt;
      }
    }
    const unsigned n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    // Each pad drops one byte: "TQ==" has two pads and yields only 77.
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

nlohmann::json toJson(const Value& value) {
  using J = nlohmann::json;
  switch (value.type()) {
    case Value::Type::Null: return nullptr;
    case Value::Type::Bool: return *value.asBool();
    case Value::Type::Int: return *value.asInt();
    case Value::Type::Double: return *value.asDouble();
    case Value::Type::Text: return *value.asText();
    case Value::Type::Bytes: return J{{"$bytes", base64Encode(*value.asBytes())}};
    case Value::Type::Date: return J{{"$date", value.asDate()->secondsSince1970}};
    case Value::Type::Array: {
      J arr = J::array();
      for (auto& v : *value.asArray()) arr.push_back(toJson(v));
      return arr;
    }
    case Value::Type::Dict: {
      J obj = J::object();
      for (auto& [k, v] : *value.asDict()) obj[k] = toJson(v);
      return obj;
    }
  }
  return nullptr;
}

Value fromJson(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return Value();
    case nlohmann::json::value_t::boolean: return Value(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return Value(j.get<std::int64_t>());
    // The library's parser stores non-negative integers as unsigned, so a plain 5 arrives here.
    // Values above INT64_MAX, such as 9223372036854775808, become doubles, which keeps their
    // magnitude but may round them.
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return Value(static_cast<double>(u));
      return Value(static_cast<std::int64_t>(u));
    }
    case nlohmann::json::value_t::number_float: return Value(j.get<double>());
    case nlohmann::json::value_t::string: return Value(j.get<std::string>());
    case nlohmann::json::value_t::array: {
      ValueArray arr;
      arr.reserve(j.size());
      for (auto& e : j) arr.push_back(fromJson(e));
      return Value(std::move(arr));
    }
    case nlohmann::json::value_t::object: {
      if (j.size() == 1) {
        auto it = j.begin();
        if (it.key() == "$date" && it->is_number()) return Value(Date{it->get<double>()});
        if (it.key() == "$bytes" && it->is_string()) {
          // Text that base64Decode refuses is no error here: the object falls through and stays an
          // ordinary dictionary.
          if (auto b = base64Decode(it->get<std::string>())) return Value(std::move(*b));
        }
      }
      ValueDict d;
      for (auto it = j.begin(); it != j.end(); ++it) d.emplace(it.key(), fromJson(it.value()));
      return Value(std::move(d));
    }
    default: return Value();
  }
}

int jsonNestingDepth(std::string_view text, int stopAbove) {
  int depth = 0;
  int deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote included
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        // Stopping at the first level above the limit returns stopAbove + 1, enough for parseJson
        // to refuse without scanning the rest.
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > stopAbove) return deepest;
        }
        break;
      case ']':
      case '}':
        // Depth never goes below 0, so stray closing brackets cannot cancel later opening ones:
        // "]][[" counts as 2.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

nlohmann::json parseJson(std::string_view text) {
  if (jsonNestingDepth(text) > kMaxJsonDepth) {
    logWarning("json", "JSON text nested deeper than " + std::to_string(kMaxJsonDepth) + " levels refused (" +
                           std::to_string(text.size()) + " bytes)");
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

std::optional<Value> parseJsonValue(std::string_view text) {
  auto j = parseJson(text);
  // Must come before fromJson, whose default case would turn a discarded value into a plain Null
  // and hide the failure.
  if (j.is_discarded()) return std::nullopt;
  return fromJson(j);
}

std::string toJsonText(const Value& value, int indent) {
  // Invalid UTF-8 in a text is replaced rather than thrown on.
  return toJson(value).dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zuvo::platform
