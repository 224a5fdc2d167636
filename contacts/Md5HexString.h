#pragma once
// MD5 of a text as 32 upper-case hexadecimal digits: chat ids and the verification code check use it
// as it is; the contacts store and the lookup service lower-case it.

#include <string>
#include <string_view>

namespace zuvo {

// Hashes the UTF-8 bytes of the text up to (not including) its first zero byte.
std::string md5HexString(std::string_view text);

}  // namespace zuvo
