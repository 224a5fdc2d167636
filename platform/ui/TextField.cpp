/*
 * Draws a one-line text entry and passes the editing steps of TextInput on to a weakly held
 * delegate. Each call locks the delegate first, and a missing delegate counts as consent. Nothing
 * is cached for drawing: border, bullets, placeholder and caret are worked out again from the
 * current state, so the setters need only ask for a redraw.
 */
#include "platform/ui/TextField.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo::platform::ui {

TextField::TextField(const Rect& frame) : TextInput(frame) {}

void TextField::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  setNeedsDisplay();
}
void TextField::setBorderStyle(TextBorderStyle style) {
  border_ = style;
  setNeedsDisplay();
}
void TextField::setSecureTextEntry(bool secure) {
  secure_ = secure;
  setNeedsDisplay();
}

bool TextField::delegateShouldBeginEditing() {
  auto d = delegate_.lock();
  return !d || d->textFieldShouldBeginEditing(*this);
}
void TextField::delegateDidBeginEditing() {
  if (auto d = delegate_.lock()) d->textFieldDidBeginEditing(*this);
}
bool TextField::delegateShouldEndEditing() {
  auto d = delegate_.lock();
  return !d || d->textFieldShouldEndEditing(*this);
}
void TextField::delegateDidEndEditing() {
  if (auto d = delegate_.lock()) d->textFieldDidEndEditing(*this);
}
bool TextField::delegateShouldChange(TextRange range, const std::string& replacement) {
  auto d = delegate_.lock();
  return !d || d->textFieldShouldChangeCharactersInRange(*this, range, replacement);
}
void TextField::textDidChangeByUser() {
  NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
}

// Return leaves the text alone and just reports whether it was taken. The field holds itself
// through `keep` because the delegate or an action may release it; for a field not owned by a
// shared_ptr, lock() gives null instead of throwing.
bool TextField::userReturn() {
  auto keep = weak_from_this().lock();
  auto d = delegate_.lock();
  bool take = !d || d->textFieldShouldReturn(*this);
  if (take) sendActions(kEditingDidEndOnExit);
  return take;
}

void TextField::draw(Canvas& canvas, const Rect& b) const {
  switch (border_) {
    case TextBorderStyle::None: break;
    case TextBorderStyle::Line: canvas.strokeRoundedRect(b, 0, 1, Color::black()); break;
    case TextBorderStyle::Bezel:
      canvas.fillRect(b, Color::whiteColor());
      canvas.strokeRoundedRect(b, 0, 1, Color::gray());
      break;
    case TextBorderStyle::RoundedRect:
      canvas.fillRoundedRect(b, 7, Color::whiteColor());
      canvas.strokeRoundedRect(b, 7, 1, Color::lightGray());
      break;
  }
  Rect inner = b.insetBy(border_ == TextBorderStyle::None ? 0 : 6, 0);
  std::string shown = text();
  if (secure_) {
    shown.clear();
    // One bullet per UTF-16 unit, so the real text never reaches the canvas. An empty secure field
    // yields no bullets and therefore still shows its placeholder.
    for (std::size_t i = 0; i < textLengthUtf16(); ++i) shown += "\u2022";
  }
  bool placeholder = shown.empty();
  const std::string& t = placeholder ? placeholder_ : shown;
  double lineH = TextMeasure::lineHeight(font());
  // Centres one line vertically: in bounds 31 high from y 0 with a line height of 21, the text
  // starts at y 5.
  Rect r(inner.x(), inner.midY() - lineH / 2, inner.width(), lineH);
  if (!t.empty()) {
    canvas.drawText(t, r, font(), placeholder ? Color::lightGray() : textColor(), textAlignment(), 1);
  }
  if (isEditing()) {
    // The caret follows the measured width of what is shown, bullets included, and stops near the
    // right edge when the text is wider than the field. Over a placeholder it stays at the start.
    double x =
        inner.x() + (placeholder ? 0 : std::min(inner.width() - 2, TextMeasure::sizeOfText(shown, font()).width));
    canvas.fillRect(Rect(x + 1, r.y() + 2, 2, lineH - 4), Color::rgb(0.26, 0.42, 0.95));
  }
}

}  // namespace zuvo::platform::ui
