#pragma once
// A menu of buttons sliding up from the bottom: optional title, a destructive button, other buttons
// and a cancel button, in the order they were added (the constructor adds destructive, others, then
// cancel). A click by the user tells the weak delegate actionSheetClickedButtonAtIndex and then, after
// the dismissal, actionSheetDidDismissWithButtonIndex. A dismissal without a button (a tap outside
// the sheet) tells only the dismissal, with index -1.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Popup.h"

namespace zuvo::platform::ui {

class ActionSheet;
class Button;
class Label;

class ActionSheetDelegate {
public:
  virtual ~ActionSheetDelegate() = default;
  virtual void actionSheetClickedButtonAtIndex(ActionSheet&, int /*buttonIndex*/) {}
  virtual void actionSheetWillDismissWithButtonIndex(ActionSheet&, int /*buttonIndex*/) {}
  virtual void actionSheetDidDismissWithButtonIndex(ActionSheet&, int /*buttonIndex*/) {}
};

class ActionSheet : public Popup {
public:
  static constexpr int kNoButton = -1;

  ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
              std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::optional<std::string> destructiveButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});
  static std::shared_ptr<ActionSheet> create(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                                             std::optional<std::string> cancelButtonTitle = std::nullopt,
                                             std::optional<std::string> destructiveButtonTitle = std::nullopt,
                                             std::vector<std::string> otherButtonTitles = {}) {
    return std::make_shared<ActionSheet>(std::move(title), std::move(delegate), std::move(cancelButtonTitle),
                                         std::move(destructiveButtonTitle), std::move(otherButtonTitles));
  }
  const char* className() const override { return "ActionSheet"; }

  const std::string& title() const { return title_; }
  void setDelegate(std::weak_ptr<ActionSheetDelegate> delegate) { delegate_ = std::move(delegate); }
  int addButtonWithTitle(std::string title);
  int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const { return cancelIndex_; }
  void setCancelButtonIndex(int index);
  int destructiveButtonIndex() const { return destructiveIndex_; }
  void setDestructiveButtonIndex(int index);

  // Shows the sheet over the window of `view` (the key window when it has none).
  void showInView(View& view);
  void dismissWithClickedButtonIndex(int index, bool animated);
  // User input.
  bool userClickButton(int index);
  bool userDismissWithoutChoice();

  void layoutSubviews() override;
  void draw(Canvas& canvas, const Rect& bounds) const override;

protected:
  void layoutInWindow(const Rect& windowBounds) override;

private:
  void rebuildButtons();

  std::string title_;
  std::weak_ptr<ActionSheetDelegate> delegate_;
  std::vector<std::string> buttons_;
  int cancelIndex_ = kNoButton;
  int destructiveIndex_ = kNoButton;
  std::shared_ptr<Label> titleLabel_;
  std::vector<std::shared_ptr<Button>> buttonViews_;
  double windowHeight_ = 480;
};

}  // namespace zuvo::platform::ui
