/*
 * Draws and measures a piece of text held with its style. The setters store a value and ask for a
 * redraw, while sizeThatFits() and draw() compute from the stored state and keep no cached layout.
 * Both pass the same width to TextMeasure, so they must change together.
 */
#include "platform/ui/Label.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo::platform::ui {

Label::Label(const Rect& frame, std::string text) : View(frame), text_(std::move(text)) {
  setUserInteractionEnabled(false);
}

void Label::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}
void Label::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}
void Label::setTextColor(const Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}
void Label::setHighlightedTextColor(const Color& color) {
  highlightedColor_ = color;
  setNeedsDisplay();
}
void Label::setHighlighted(bool h) {
  highlighted_ = h;
  setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}
void Label::setNumberOfLines(int lines) {
  // A negative count becomes 0, which means no line limit.
  lines_ = std::max(0, lines);
  setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const {
  // A one-line label is measured with width 0, so the offered width has no effect; the offered
  // height is ignored in either case.
  double width = lines_ == 1 ? 0 : size.width;
  return TextMeasure::sizeOfText(text_, font_, width, 1e9, lines_);
}

void Label::draw(Canvas& canvas, const Rect& b) const {
  if (text_.empty()) return;
  double width = lines_ == 1 ? 0 : b.width();
  Size s = TextMeasure::sizeOfText(text_, font_, width, b.height(), lines_);
  double lineH = TextMeasure::lineHeight(font_);
  // At least one line high, otherwise no taller than the bounds. A 21-point line in 44-point
  // bounds starts 11.5 points down; in 11-point bounds it starts at -5 and sticks out evenly.
  double h = std::min(std::max(s.height, lineH), std::max(b.height(), lineH));
  Rect r(b.x(), b.y() + (b.height() - h) / 2, b.width(), h);
  // Every whole line of the wrapped text that fits in the bounds (their heights are not multiples
  // of one line's rounded height, so the count comes from the measurement itself).
  int lines = lines_ == 0 ? std::max(1, TextMeasure::lineCount(text_, font_, width, b.height(), 0)) : lines_;
  canvas.drawText(text_, r, font_, highlighted_ ? highlightedColor_ : textColor_, alignment_, lines);
}

}  // namespace zuvo::platform::ui
