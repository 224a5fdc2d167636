/*
 * Specialises TextInput for one line of text. The base class runs each edit and focus change and
 * calls the protected hooks, which the field turns into TextFieldDelegate calls. The delegate can
 * veto starting, ending, changing and Return, while the "did" calls only inform it.
 */
#pragma once
// A single-line text entry with a placeholder and a weak delegate. A user edit posts
// kTextFieldTextDidChangeNotification (sender: the field) after the delegate allowed it.

#include <memory>
#include <string>

#include "platform/ui/TextInput.h"

namespace zuvo::platform::ui {

class TextField;

inline constexpr const char* kTextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";

// The defaults permit everything, so a delegate overrides just the questions it cares about. They
// run in the middle of an edit or a focus change, before the step they can refuse.
class TextFieldDelegate {
public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  // `range` in UTF-16 code units of the current text.
  virtual bool textFieldShouldChangeCharactersInRange(TextField&, TextRange /*range*/,
                                                      const std::string& /*replacement*/) {
    return true;
  }
  // True lets the field send kEditingDidEndOnExit; false suppresses that action. Neither answer
  // changes the text.
  virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

class TextField : public TextInput {
public:
  explicit TextField(const Rect& frame = {});
  static std::shared_ptr<TextField> create(const Rect& frame = {}) { return std::make_shared<TextField>(frame); }
  const char* className() const override { return "TextField"; }

  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  TextBorderStyle borderStyle() const { return border_; }
  void setBorderStyle(TextBorderStyle style);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure);

  // The field does not own its delegate, so someone else must keep it alive. Once it is gone, the
  // field behaves as if none were set.
  void setDelegate(std::weak_ptr<TextFieldDelegate> delegate) { delegate_ = std::move(delegate); }
  // The raw pointer does not extend the delegate's life, and is null when no delegate is left.
  TextFieldDelegate* delegate() const { return delegate_.lock().get(); }

  bool userReturn() override;
  void draw(Canvas& canvas, const Rect& bounds) const override;

protected:
  bool delegateShouldBeginEditing() override;
  void delegateDidBeginEditing() override;
  bool delegateShouldEndEditing() override;
  void delegateDidEndEditing() override;
  bool delegateShouldChange(TextRange range, const std::string& replacement) override;
  void textDidChangeByUser() override;

private:
  std::string placeholder_;
  TextBorderStyle border_ = TextBorderStyle::None;
  bool secure_ = false;
  std::weak_ptr<TextFieldDelegate> delegate_;
};

}  // namespace zuvo::platform::ui
