#pragma once
// Fresh UUID texts for file names and request ids.

#include <string>

namespace zuvo {

// A new UUID: 36 characters, upper-case hexadecimal digits in groups of 8-4-4-4-12. Any thread.
std::string stringWithUUID();

}  // namespace zuvo
