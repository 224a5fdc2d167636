/*
 * Cuts the text before hashing, so "ab", a zero byte and "cd" hash like "ab" alone.
 */
#include "contacts/Md5HexString.h"

#include "platform/base/Crypto.h"

namespace zuvo {

std::string md5HexString(std::string_view text) {
  const size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  return platform::hexString(platform::md5Digest(text), /*upperCase=*/true);
}

}  // namespace zuvo
