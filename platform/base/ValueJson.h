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

// Parses JSON text; nullopt (never an exception) on malformed text.
std::optional<Value> parseJsonValue(std::string_view text);
std::string toJsonText(const Value& value, int indent = -1);

std::string base64Encode(const Bytes& bytes);
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace zuvo::platform
