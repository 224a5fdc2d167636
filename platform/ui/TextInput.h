#pragma once
// The common part of text fields, text views and the search bar's field: the text (UTF-8), its font
// and colour, editing as first responder, and the user-edit entry points that the keyboard and the
// test driver use. Setting the text in code fires nothing; a user edit asks the view's delegate first
// (ranges in UTF-16 code units) and reports the change after. The insertion point is the end of the
// text.

#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Font.h"
#include "platform/ui/Utf16.h"

namespace zuvo::platform::ui {

enum class KeyboardType { Default, NumbersAndPunctuation, NumberPad, PhonePad, EmailAddress, Url };
enum class ReturnKeyType { Default, Go, Next, Search, Send, Done };

class TextInput : public Control {
public:
  explicit TextInput(const Rect& frame = {}) : Control(frame) {}

  const std::string& text() const { return text_; }
  void setText(std::string text);  // fires nothing
  std::size_t textLengthUtf16() const { return utf16Length(text_); }
  Font font() const { return font_; }
  void setFont(const Font& font);
  Color textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType t) { keyboardType_ = t; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType t) { returnKeyType_ = t; }
  bool isEditing() const { return editing_; }
  // The insertion point, always at the end.
  TextRange selectedRange() const { return {textLengthUtf16(), 0}; }

  // User edits: replace a range (asking the delegate), type at the end, delete the character before
  // the end, press Return. Each returns whether the text changed (Return: whether it was taken).
  bool userReplace(TextRange range, const std::string& replacement);
  bool userInsert(const std::string& text);
  bool userDeleteBackward();
  virtual bool userReturn() = 0;

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool wantsKeyboard() const override { return true; }
  bool willBecomeFirstResponder() override;
  bool willResignFirstResponder() override;
  void didBecomeFirstResponder() override;
  void didResignFirstResponder() override;
  void touchesEnded(const Touch& touch) override;

protected:
  virtual bool delegateShouldBeginEditing() { return true; }
  virtual void delegateDidBeginEditing() {}
  virtual bool delegateShouldEndEditing() { return true; }
  virtual void delegateDidEndEditing() {}
  virtual bool delegateShouldChange(TextRange range, const std::string& replacement) = 0;
  virtual void textDidChangeByUser() = 0;

private:
  std::string text_;
  Font font_ = Font::system(17);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  bool editing_ = false;
};

}  // namespace zuvo::platform::ui
