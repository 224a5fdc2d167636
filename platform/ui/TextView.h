/*
 * Specialises TextInput for text of several lines. TextInput drives editing and calls the
 * protected hooks, and these forward to a TextViewDelegate that may veto focus changes and edits.
 * Unlike a text field's delegate, this one is also told directly of each user edit, in addition to
 * the notification.
 */
#pragma once
// A multi-line, wrapping text entry with a weak delegate. Return types a line end (through the
// delegate like any edit). A user edit posts kTextViewTextDidChangeNotification (sender: the view).

#include <memory>
#include <string>

#include "platform/ui/TextInput.h"

namespace zuvo::platform::ui {

class TextView;

inline constexpr const char* kTextViewTextDidChangeNotification = "TextViewTextDidChangeNotification";

// Every question defaults to yes and every report to doing nothing, so a delegate overrides only
// what it needs.
class TextViewDelegate {
public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual bool textViewShouldEndEditing(TextView&) { return true; }
  virtual void textViewDidEndEditing(TextView&) {}
  virtual bool textViewShouldChangeTextInRange(TextView&, TextRange /*range*/, const std::string& /*text*/) {
    return true;
  }
  // Runs after the new text is stored, and only for user edits; setText() does not lead here.
  virtual void textViewDidChange(TextView&) {}
};

class TextView : public TextInput {
public:
  // Space between the frame and the text.
  static constexpr double kTextInset = 8;

  explicit TextView(const Rect& frame = {});
  static std::shared_ptr<TextView> create(const Rect& frame = {}) { return std::make_shared<TextView>(frame); }
  const char* className() const override { return "TextView"; }

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool on);
  bool isEditable() const { return editable_; }
  void setEditable(bool on);

  // Held weakly: the caller must keep the delegate alive elsewhere, and an expired one is treated
  // as absent.
  void setDelegate(std::weak_ptr<TextViewDelegate> delegate) { delegate_ = std::move(delegate); }
  TextViewDelegate* delegate() const { return delegate_.lock().get(); }

  // Narrows the base rule: a view that is enabled but not editable cannot take focus.
  bool canBecomeFirstResponder() const override { return isEnabled() && editable_; }
  // Here the result tells whether the line end was inserted.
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
  bool scrollEnabled_ = true;
  bool editable_ = true;
  std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace zuvo::platform::ui
