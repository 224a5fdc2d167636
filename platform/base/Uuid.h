#pragma once
// Fresh UUIDs (random, version 4) from libuuid.

#include <string>

namespace zuvo::platform {

// 36 characters: upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12 joined by "-".
std::string newUuidString();

}  // namespace zuvo::platform
