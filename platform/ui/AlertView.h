#pragma once
// An alert: optional title, message, a cancel button (index 0 when present) and other buttons, a tag
// and a weak delegate. Shown alerts queue up; the front one shows and answers. A button click by the
// user tells the delegate alertViewClickedButtonAtIndex, dismisses the alert and then tells
// alertViewDidDismissWithButtonIndex; a destroyed delegate is never called.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Popup.h"

namespace zuvo::platform::ui {

class AlertView;
class Button;
class Label;

class AlertViewDelegate {
public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView&, int /*buttonIndex*/) {}
  virtual void alertViewWillDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView&, int /*buttonIndex*/) {}
};

class AlertView : public Popup {
public:
  // An empty title means none.
  AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
            std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles);
  static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {}) {
    return std::make_shared<AlertView>(std::move(title), std::move(message), std::move(delegate),
                                       std::move(cancelButtonTitle), std::move(otherButtonTitles));
  }
  const char* className() const override { return "AlertView"; }

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  void setMessage(std::string message);
  void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }
  AlertViewDelegate* delegate() const { return delegate_.lock().get(); }

  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int addButtonWithTitle(std::string title);
  int cancelButtonIndex() const { return cancelIndex_; }
  int firstOtherButtonIndex() const;

  void show();
  // Code dismissal: the delegate hears will/did dismiss, not clicked.
  void dismissWithClickedButtonIndex(int index, bool animated);
  // User input: a click on the button at `index`; false when the alert is not the front one.
  bool userClickButton(int index);

  void layoutSubviews() override;
  void draw(Canvas& canvas, const Rect& bounds) const override;

protected:
  void layoutInWindow(const Rect& windowBounds) override;

private:
  void rebuildButtons();

  std::string title_;
  std::string message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::vector<std::string> buttons_;
  int cancelIndex_ = -1;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Label> messageLabel_;
  std::vector<std::shared_ptr<Button>> buttonViews_;
};

}  // namespace zuvo::platform::ui
