/*
 * Builds a sheet of buttons, lays it out along the bottom of the window and reports the user's
 * choice to the delegate. The titles in buttons_ are the source: a change to them or to a special
 * index makes rebuildButtons() recreate the views, so a button's index is the same in both
 * vectors. A click goes through userClickButton() to dismissWithClickedButtonIndex(), which takes
 * the sheet out of the popup queue between the two dismissal callbacks.
 */
#include "platform/ui/ActionSheet.h"

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GradientButton.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo::platform::ui {

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(std::move(delegate)) {
  titleLabel_ = Label::create();
  titleLabel_->setFont(Font::system(13));
  titleLabel_->setTextColor(Color::white(0.85));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setNumberOfLines(0);
  addSubview(titleLabel_);
  if (destructiveButtonTitle) {
    destructiveIndex_ = 0;
    buttons_.push_back(std::move(*destructiveButtonTitle));
  }
  for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
  if (cancelButtonTitle) {
    // Read before the push, so it is the cancel button's own index: with a destructive button and
    // two others it is 3.
    cancelIndex_ = numberOfButtons();
    buttons_.push_back(std::move(*cancelButtonTitle));
  }
  rebuildButtons();
}

int ActionSheet::addButtonWithTitle(std::string title) {
  buttons_.push_back(std::move(title));
  rebuildButtons();
  return numberOfButtons() - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
  return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<std::size_t>(index)] : std::string();
}

void ActionSheet::setCancelButtonIndex(int index) {
  // An index without a button clears the role instead of being stored.
  cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : kNoButton;
  rebuildButtons();
}

void ActionSheet::setDestructiveButtonIndex(int index) {
  destructiveIndex_ = index >= 0 && index < numberOfButtons() ? index : kNoButton;
  rebuildButtons();
}

void ActionSheet::rebuildButtons() {
  for (auto& b : buttonViews_) b->removeFromSuperview();
  buttonViews_.clear();
  for (int i = 0; i < numberOfButtons(); ++i) {
    auto b = GradientButton::create();
    // Cancel is tested first, so it decides the style when both roles name the same button.
    if (i == cancelIndex_) {
      b->useBlackActionSheetStyle();
    } else if (i == destructiveIndex_) {
      b->useRedDeleteStyle();
    } else {
      b->useWhiteActionSheetStyle();
    }
    b->setTitle(buttons_[static_cast<std::size_t>(i)]);
    b->setTitleFont(Font::boldSystem(18));
    // The captured index stays right because every change of the buttons recreates these actions.
    b->addAction(kTouchUpInside, [this, i](Control&) { userClickButton(i); });
    addSubview(b);
    buttonViews_.push_back(b);
  }
  setNeedsLayout();
}

void ActionSheet::showInView(View&) { enqueue(); }

void ActionSheet::dismissWithClickedButtonIndex(int index, bool) {
  // Keeps the sheet alive to the end of the call, even if a callback or dequeue() drops the last
  // other reference.
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->actionSheetWillDismissWithButtonIndex(*this, index);
  // Read after the will-dismiss callback: if the delegate dismissed the sheet in there, that inner
  // call has already told did-dismiss and this one stops.
  bool wasQueued = isQueued();
  dequeue();
  if (!wasQueued) return;
  if (auto d = delegate_.lock()) d->actionSheetDidDismissWithButtonIndex(*this, index);
}

bool ActionSheet::userClickButton(int index) {
  if (!isVisible() || index < 0 || index >= numberOfButtons()) return false;
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->actionSheetClickedButtonAtIndex(*this, index);
  // The delegate may have dismissed the sheet while handling the click; then it is not dismissed a
  // second time.
  if (isQueued()) dismissWithClickedButtonIndex(index, true);
  return true;
}

bool ActionSheet::userDismissWithoutChoice() {
  if (!isVisible()) return false;
  dismissWithClickedButtonIndex(kNoButton, true);
  return true;
}

void ActionSheet::layoutInWindow(const Rect& wb) {
  // Must be set before layoutSubviews(), which places the sheet's top edge from it.
  windowHeight_ = wb.height();
  layoutSubviews();
  double h = frame().height();
  setFrame({0, wb.height() - h, wb.width(), h});
}

void ActionSheet::layoutSubviews() {
  double w = 320, y = 12;
  if (!title_.empty()) {
    Size ts = TextMeasure::sizeOfText(title_, titleLabel_->font(), w - 40);
    titleLabel_->setText(title_);
    titleLabel_->setFrame({20, y, w - 40, ts.height});
    y += ts.height + 10;
  }
  for (int i = 0; i < numberOfButtons(); ++i) {
    // Extra gap above a cancel button that is last. Without a title, two buttons with cancel last
    // sit at 12 and 72, and the sheet is 132 high.
    if (i == cancelIndex_ && i == numberOfButtons() - 1) y += 8;
    buttonViews_[static_cast<std::size_t>(i)]->setFrame({20, y, w - 40, 44});
    y += 44 + 8;
  }
  y += 8;
  Rect f = frame();
  // The top moves with the height so that the bottom edge stays at windowHeight_.
  if (f.height() != y || f.width() != w) setFrame({f.x(), windowHeight_ - y, w, y});
}

void ActionSheet::draw(Canvas& canvas, const Rect& b) const {
  canvas.fillLinearGradient(b, 0, {{0, Color::white(0.25, 0.95)}, {1, Color::white(0.08, 0.95)}}, {b.x(), b.y()},
                            {b.x(), b.maxY()});
}

}  // namespace zuvo::platform::ui
