#pragma once
// Value <-> JSON. Dates and bytes, which JSON lacks, travel as one-key objects
// {"$date": seconds since 1970} and {"$bytes": "<base64>"}; every other value maps directly.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace zuvo::platform {

nlohmann::json toJson(const Value& value);
Value fromJson(const nlohmann::json& json);

// The deepest nesting of arrays and objects taken from JSON text. Deeper text is refused before it
// is parsed, so no conversion, copy or dump of what was read recurses without bound.
inline constexpr int kMaxJsonDepth = 256;

// How deeply the arrays and objects of JSON text nest (brackets inside strings do not count);
// counting stops at `stopAbove` + 1.
int jsonNestingDepth(std::string_view text, int stopAbove = kMaxJsonDepth);

// Parses JSON text; a discarded value (never an exception) for malformed text and for text nested
// deeper than kMaxJsonDepth, which is logged. Every JSON read from outside goes through here.
nlohmann::json parseJson(std::string_view text);

// Parses JSON text; nullopt (never an exception) on malformed or too deeply nested text.
std::optional<Value> parseJsonValue(std::string_view text);
std::string toJsonText(const Value& value, int indent = -1);

std::string base64Encode(const Bytes& bytes);
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace zuvo::platform
