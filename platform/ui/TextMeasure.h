#pragma once
// Width and height of a text in a font, word-wrapped within a width, measured with Pango in the
// project's font (DejaVu Sans, unhinted, so that sizes are the same on every machine). The text is
// always plain text: nothing in it is read as markup or as a format.

#include <string>
#include <string_view>

#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace zuvo::platform::ui {

class TextMeasure {
public:
  // The size of `text` wrapped at `maxWidth` (no wrapping when it is 0 or less), keeping only the whole
  // lines that fit in `maxHeight` (at least one) and at most `numberOfLines` lines (0: no limit). Sizes
  // are rounded up to whole points. An empty text measures 0 x 0.
  static Size sizeOfText(std::string_view text, const Font& font, double maxWidth = 0, double maxHeight = 1e9,
                         int numberOfLines = 0);
  // The number of lines sizeOfText keeps with the same arguments (0 for an empty text).
  static int lineCount(std::string_view text, const Font& font, double maxWidth = 0, double maxHeight = 1e9,
                       int numberOfLines = 0);
  // The height of one line of the font.
  static double lineHeight(const Font& font);
  // The family the font machinery actually chose for the font (for checking the installation).
  static std::string resolvedFamily(const Font& font);
};

}  // namespace zuvo::platform::ui
