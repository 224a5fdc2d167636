#pragma once
// A font of the one family the toolkit draws with (DejaVu Sans, installed by the project), so that text
// sizes are the same on every machine. Sizes are in points.

namespace zuvo::platform::ui {

struct Font {
  double size = 17;
  bool bold = false;

  static Font system(double size) { return {size, false}; }
  static Font boldSystem(double size) { return {size, true}; }
  bool operator==(const Font&) const = default;
};

// The family every text is laid out in. Characters it lacks (Arabic, Chinese and Japanese, colour
// emoji) come from the other installed fonts, in the font configuration's order of fallbacks.
inline constexpr const char* kFontFamily = "DejaVu Sans";

enum class TextAlignment { Left, Center, Right };

}  // namespace zuvo::platform::ui
