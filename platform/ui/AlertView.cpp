/*
 * Builds an alert box from texts and buttons, sizes it to its content and reports the user's
 * choice to the delegate. show() only puts the alert in the popup queue. A click runs through
 * userClickButton(), which tells the delegate and then dismisses, while a dismissal by code enters
 * at dismissWithClickedButtonIndex() and skips the click callback. The views are recreated from
 * buttons_ on each change, so indices match between the two.
 */
#include "platform/ui/AlertView.h"

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo::platform::ui {
namespace {
constexpr double kWidth = 284;
}

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
  if (cancelButtonTitle) {
    // Cancel takes index 0 here, and the other buttons follow from 1; without it they start at 0.
    cancelIndex_ = 0;
    buttons_.push_back(std::move(*cancelButtonTitle));
  }
  for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
  titleLabel_ = Label::create();
  titleLabel_->setFont(Font::boldSystem(18));
  titleLabel_->setTextColor(Color::whiteColor());
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setNumberOfLines(0);
  messageLabel_ = Label::create();
  messageLabel_->setFont(Font::system(16));
  messageLabel_->setTextColor(Color::whiteColor());
  messageLabel_->setTextAlignment(TextAlignment::Center);
  messageLabel_->setNumberOfLines(0);
  addSubview(titleLabel_);
  addSubview(messageLabel_);
  rebuildButtons();
}

void AlertView::setMessage(std::string message) {
  message_ = std::move(message);
  // The label gets the new text in layoutSubviews(), which also recomputes the height of the
  // alert.
  setNeedsLayout();
  markChanged();
}

std::string AlertView::buttonTitleAtIndex(int index) const {
  return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<std::size_t>(index)] : std::string();
}

int AlertView::addButtonWithTitle(std::string title) {
  buttons_.push_back(std::move(title));
  rebuildButtons();
  return numberOfButtons() - 1;
}

int AlertView::firstOtherButtonIndex() const {
  int first = cancelIndex_ == 0 ? 1 : 0;
  // An alert with nothing but a cancel button has no other button, so the result is -1.
  return first < numberOfButtons() ? first : -1;
}

void AlertView::rebuildButtons() {
  for (auto& b : buttonViews_) b->removeFromSuperview();
  buttonViews_.clear();
  for (int i = 0; i < numberOfButtons(); ++i) {
    auto b = Button::create(ButtonType::Custom);
    b->setTitle(buttons_[static_cast<std::size_t>(i)]);
    b->setTitleFont(i == cancelIndex_ ? Font::system(17) : Font::boldSystem(17));
    b->setBackgroundColor(Color::white(1, 0.18));
    b->layer().setCornerRadius(5);
    b->layer().setBorderWidth(1);
    b->layer().setBorderColor(Color::white(1, 0.4));
    b->addAction(kTouchUpInside, [this, i](Control&) { userClickButton(i); });
    addSubview(b);
    buttonViews_.push_back(b);
  }
  setNeedsLayout();
}

void AlertView::show() { enqueue(); }

void AlertView::dismissWithClickedButtonIndex(int index, bool) {
  // A callback or dequeue() may drop the last other reference to the alert; this one keeps it
  // valid until the return.
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->alertViewWillDismissWithButtonIndex(*this, index);
  // Taken after the will-dismiss callback, so a delegate that dismisses the alert from there does
  // not hear did-dismiss twice.
  bool wasQueued = isQueued();
  dequeue();
  if (!wasQueued) return;
  if (auto d = delegate_.lock()) d->alertViewDidDismissWithButtonIndex(*this, index);
}

bool AlertView::userClickButton(int index) {
  if (!isVisible() || index < 0 || index >= numberOfButtons()) return false;
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, index);
  // Skipped when the delegate already dismissed the alert in its click callback.
  if (isQueued()) dismissWithClickedButtonIndex(index, true);
  return true;
}

void AlertView::layoutInWindow(const Rect& wb) {
  // Runs first because the height needed for centring comes from the content.
  layoutSubviews();
  double h = frame().height();
  // Centred, then raised by 20 but kept at least 20 from the top. In a 320 by 480 window an alert
  // 200 high lands at x 18, y 120; one 420 high would get y 10 and is held at 20.
  setFrame({(wb.width() - kWidth) / 2, std::max(20.0, (wb.height() - h) / 2 - 20), kWidth, h});
}

void AlertView::layoutSubviews() {
  double y = 16, inner = kWidth - 24;
  Size ts = TextMeasure::sizeOfText(title_, titleLabel_->font(), inner);
  titleLabel_->setText(title_);
  titleLabel_->setFrame({12, y, inner, ts.height});
  if (!title_.empty()) y += ts.height + 8;
  Size ms = TextMeasure::sizeOfText(message_, messageLabel_->font(), inner);
  // Set even when empty, so that text removed through setMessage() does not stay in the label; an
  // empty message just adds no height.
  messageLabel_->setText(message_);
  messageLabel_->setFrame({12, y, inner, ms.height});
  if (!message_.empty()) y += ms.height + 12;
  bool sideBySide = numberOfButtons() == 2;
  if (sideBySide) {
    // With inner at 260 each button is 126 wide, at x 12 and 146, which leaves the same margin of
    // 12 on the right.
    double w = (inner - 8) / 2;
    for (int i = 0; i < 2; ++i) buttonViews_[static_cast<std::size_t>(i)]->setFrame({12 + i * (w + 8), y, w, 43});
    y += 43 + 14;
  } else {
    // The cancel button goes last when the buttons are stacked.
    std::vector<int> order;
    for (int i = 0; i < numberOfButtons(); ++i) {
      if (i != cancelIndex_) order.push_back(i);
    }
    // Only the position changes, not the index: cancel at 0 with two others is stacked as 1, 2, 0.
    if (cancelIndex_ >= 0) order.push_back(cancelIndex_);
    for (int i : order) {
      buttonViews_[static_cast<std::size_t>(i)]->setFrame({12, y, inner, 43});
      y += 43 + 8;
    }
    // Together with the 8 after the last button this makes 14, the same bottom margin as in the
    // side-by-side case.
    y += 6;
  }
  Rect f = frame();
  // Only the size is corrected here; the position is kept, as layoutInWindow() sets it afterwards.
  if (f.height() != y || f.width() != kWidth) setFrame({f.x(), f.y(), kWidth, y});
}

void AlertView::draw(Canvas& canvas, const Rect& b) const {
  canvas.fillRoundedRect(b, 10, Color::rgb(0.05, 0.12, 0.3).withAlpha(0.92));
  canvas.strokeRoundedRect(b, 10, 2, Color::white(1, 0.85));
}

}  // namespace zuvo::platform::ui
