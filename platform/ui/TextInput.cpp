/*
 * Carries user edits and focus changes through one fixed sequence: ask the delegate, change the
 * state, request a redraw, then report. Typing and deleting both end in userReplace(), so its
 * checks cover them all, whereas setText() bypasses the delegate and the reports.
 */
#include "platform/ui/TextInput.h"

namespace zuvo::platform::ui {

void TextInput::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}
void TextInput::setFont(const Font& font) {
  font_ = font;
  setNeedsDisplay();
}
void TextInput::setTextColor(const Color& color) {
  textColor_ = color;
  setNeedsDisplay();
}
void TextInput::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  setNeedsDisplay();
}

bool TextInput::userReplace(TextRange range, const std::string& replacement) {
  if (!isEnabled()) return false;
  std::size_t len = textLengthUtf16();
  if (range.location > len) range.location = len;
  // Trims the range to the text before the delegate sees it: with 5 units, {3, 10} becomes {3, 2}.
  if (range.location + range.length > len) range.length = len - range.location;
  // The delegate and the listeners below may release this view.
  auto keep = weak_from_this().lock();
  if (!delegateShouldChange(range, replacement)) return false;
  std::string next = replaceUtf16Range(text_, range, replacement);
  // An edit that leaves the same text is not reported.
  if (next == text_) return false;
  text_ = std::move(next);
  setNeedsDisplay();
  // The new text is already stored here, so observers read it and not the old one.
  textDidChangeByUser();
  sendActions(kEditingChanged);
  return true;
}

bool TextInput::userInsert(const std::string& text) { return userReplace({textLengthUtf16(), 0}, text); }

bool TextInput::userDeleteBackward() {
  std::u16string u = utf8ToUtf16(text_);
  if (u.empty()) return false;
  std::size_t n = 1;
  // A surrogate pair is one character.
  if (u.size() >= 2 && u.back() >= 0xDC00 && u.back() <= 0xDFFF && u[u.size() - 2] >= 0xD800 &&
      u[u.size() - 2] <= 0xDBFF) {
    n = 2;
  }
  // For "a" followed by an emoji outside the basic plane there are 3 units, so {1, 2} is removed
  // and "a" remains.
  return userReplace({u.size() - n, n}, "");
}

bool TextInput::willBecomeFirstResponder() { return delegateShouldBeginEditing(); }
bool TextInput::willResignFirstResponder() { return delegateShouldEndEditing(); }

void TextInput::didBecomeFirstResponder() {
  editing_ = true;
  setNeedsDisplay();
  delegateDidBeginEditing();
  sendActions(kEditingDidBegin);
}

void TextInput::didResignFirstResponder() {
  editing_ = false;
  setNeedsDisplay();
  delegateDidEndEditing();
  sendActions(kEditingDidEnd);
}

void TextInput::touchesEnded(const Touch& touch) {
  Control::touchesEnded(touch);
  if (isEnabled() && touchInside(touch)) becomeFirstResponder();
}

}  // namespace zuvo::platform::ui
