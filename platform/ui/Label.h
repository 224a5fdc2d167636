#pragma once
// A static text: font, colour, alignment and a line count (1 by default; 0 wraps without limit).
// Drawn vertically centred in its bounds, as plain text (never markup or a format).

#include <string>

#include "platform/ui/Font.h"
#include "platform/ui/View.h"

namespace zuvo::platform::ui {

class Label : public View {
public:
  explicit Label(const Rect& frame = {}, std::string text = {});
  static std::shared_ptr<Label> create(const Rect& frame = {}, std::string text = {}) {
    return std::make_shared<Label>(frame, std::move(text));
  }
  const char* className() const override { return "Label"; }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  Font font() const { return font_; }
  void setFont(const Font& font);
  void setFontSize(double size) { setFont({size, font_.bold}); }
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  Color highlightedTextColor() const { return highlightedColor_; }
  void setHighlightedTextColor(const Color& color);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int lines);

  Size sizeThatFits(Size size) const override;
  void draw(Canvas& canvas, const Rect& bounds) const override;

private:
  std::string text_;
  Font font_ = Font::system(17);
  Color textColor_ = Color::black();
  Color highlightedColor_ = Color::whiteColor();
  bool highlighted_ = false;
  TextAlignment alignment_ = TextAlignment::Left;
  int lines_ = 1;
};

}  // namespace zuvo::platform::ui
