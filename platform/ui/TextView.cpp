/*
 * Supplies the multi-line side of text editing: wrapped drawing that follows the end of the text,
 * and a Return key that inserts a line end. Focus and edit questions go to the weakly held
 * delegate, and without one everything is allowed.
 */
#include "platform/ui/TextView.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo::platform::ui {

TextView::TextView(const Rect& frame) : TextInput(frame) {
  setBackgroundColor(Color::whiteColor());
  setFont(Font::system(15));
}

void TextView::setScrollEnabled(bool on) {
  scrollEnabled_ = on;
  setNeedsDisplay();
}
void TextView::setEditable(bool on) {
  editable_ = on;
  setNeedsDisplay();
}

bool TextView::delegateShouldBeginEditing() {
  auto d = delegate_.lock();
  return !d || d->textViewShouldBeginEditing(*this);
}
void TextView::delegateDidBeginEditing() {
  if (auto d = delegate_.lock()) d->textViewDidBeginEditing(*this);
}
bool TextView::delegateShouldEndEditing() {
  auto d = delegate_.lock();
  return !d || d->textViewShouldEndEditing(*this);
}
void TextView::delegateDidEndEditing() {
  if (auto d = delegate_.lock()) d->textViewDidEndEditing(*this);
}
bool TextView::delegateShouldChange(TextRange range, const std::string& replacement) {
  auto d = delegate_.lock();
  return !d || d->textViewShouldChangeTextInRange(*this, range, replacement);
}
void TextView::textDidChangeByUser() {
  // The delegate hears of the change before notification observers do; userReplace() sends
  // kEditingChanged after both.
  if (auto d = delegate_.lock()) d->textViewDidChange(*this);
  NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

// Goes through the normal edit path, so the delegate may refuse the line end and the result is
// then false.
bool TextView::userReturn() { return userInsert("\n"); }

void TextView::draw(Canvas& canvas, const Rect& b) const {
  Rect inner = b.insetBy(kTextInset, kTextInset);
  if (!text().empty()) {
    Size s = TextMeasure::sizeOfText(text(), font(), inner.width());
    // The end of the text (where typing goes) stays in view.
    double y = s.height > inner.height() ? inner.maxY() - s.height : inner.y();
    // The clip is needed because long text starts above the view. In bounds 100 high the inset
    // area runs from 8 to 92; text 120 high is drawn from 92 - 120 = -28, which puts its last line
    // at the bottom.
    canvas.save();
    canvas.clipRect(b);
    canvas.drawText(text(), Rect(inner.x(), y, inner.width(), s.height + 2), font(), textColor(), textAlignment(), 0);
    canvas.restore();
  }
  if (isEditing()) {
    double lineH = TextMeasure::lineHeight(font());
    canvas.fillRect(Rect(inner.x(), inner.y() + 1, 2, lineH - 2),
                    Color::rgb(0.26, 0.42, 0.95).withAlpha(text().empty() ? 1 : 0));
  }
}

}  // namespace zuvo::platform::ui
