/*
 * Converts text between UTF-8 and UTF-16 and edits UTF-8 text by ranges counted in UTF-16 units.
 * Reading UTF-8 goes through decodeOne and writing it through appendUtf8, so the conversions treat
 * malformed input alike. A range edit converts to UTF-16, splices there and converts back, which
 * also means bad bytes outside the range come back as U+FFFD.
 */
#include "platform/ui/Utf16.h"

#include <algorithm>

namespace zuvo::platform::ui {
namespace {

// Decodes one code point at `i`, advancing it; malformed input gives U+FFFD and one byte.
char32_t decodeOne(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int n = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3;
    cp = c & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= n; ++k) {
    // The bounds test comes first so that a sequence cut off by the end of the text is not read
    // past it. A failure skips one byte, so E2 82 41 gives U+FFFD twice and then 'A'.
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by the number of continuation bytes, this rejects overlong forms: C0 80 decodes to 0,
  // below 0x80.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += n + 1;
  return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // UTF-16 needs at most one unit per UTF-8 byte, so this reserve is enough.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = decodeOne(text, i);
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600: the top bits 0x3D give D83D, the low ten bits 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;  // a lone surrogate (a range that split a pair)
    }
    appendUtf8(out, c);
  }
  return out;
}

std::size_t utf16Length(std::string_view text) { return utf8ToUtf16(text).size(); }

std::string replaceUtf16Range(std::string_view text, TextRange range, std::string_view replacement) {
  std::u16string u = utf8ToUtf16(text);
  // Location is clamped first so that the subtraction below cannot wrap. With 5 units, location 3
  // and length 9 replace the last 2.
  std::size_t loc = std::min(range.location, u.size());
  std::size_t len = std::min(range.length, u.size() - loc);
  u.replace(loc, len, utf8ToUtf16(replacement));
  return utf16ToUtf8(u);
}

std::vector<std::string> splitCodePoints(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    std::string one;
    appendUtf8(one, decodeOne(text, i));
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace zuvo::platform::ui
