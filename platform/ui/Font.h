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

// The family every text is laid out in.
inline constexpr const char* kFontFamily = "DejaVu Sans";
// What text is laid out in: the family, then the installed fonts for the characters it lacks (Arabic,
// Chinese and Japanese, colour emoji), in this order, so the choice is the same on every machine.
inline constexpr const char* kFontFamilyWithFallbacks = "DejaVu Sans,KacstBook,Droid Sans Fallback,Noto Color Emoji";

enum class TextAlignment { Left, Center, Right };

}  // namespace zuvo::platform::ui
