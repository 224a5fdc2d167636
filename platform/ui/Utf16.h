#pragma once
// Texts are held as UTF-8; editing ranges are counted in UTF-16 code units, as text delegates expect.
// Malformed UTF-8 is read as U+FFFD per bad byte, so outside text never breaks the counting.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform::ui {

// A range of UTF-16 code units.
struct TextRange {
  std::size_t location = 0;
  std::size_t length = 0;
  bool operator==(const TextRange&) const = default;
};

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
std::size_t utf16Length(std::string_view text);
// The text with `range` (clamped to the text) replaced by `replacement`.
std::string replaceUtf16Range(std::string_view text, TextRange range, std::string_view replacement);
// The code points of a text, each as its own UTF-8 string (for typing character by character).
std::vector<std::string> splitCodePoints(std::string_view text);

}  // namespace zuvo::platform::ui
