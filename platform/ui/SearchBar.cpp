/*
 * Wraps a text field and a Cancel button and turns their events into calls on one weakly held
 * delegate. Begin, end and return events come through FieldDelegate, while text changes and the
 * Cancel tap arrive as control actions. Each route locks the delegate when the event happens, so
 * one that has gone is skipped.
 */
#include "platform/ui/SearchBar.h"

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/TextField.h"

namespace zuvo::platform::ui {

class SearchBar::FieldDelegate : public TextFieldDelegate {
public:
  explicit FieldDelegate(SearchBar* bar) : bar_(bar) {}
  SearchBar* bar_;

  bool textFieldShouldBeginEditing(TextField&) override {
    auto d = bar_ ? bar_->delegate_.lock() : nullptr;
    // Editing is allowed when there is no bar or no delegate; only a live delegate can refuse it.
    return !d || d->searchBarShouldBeginEditing(*bar_);
  }
  void textFieldDidBeginEditing(TextField&) override {
    if (auto d = bar_ ? bar_->delegate_.lock() : nullptr) d->searchBarTextDidBeginEditing(*bar_);
  }
  void textFieldDidEndEditing(TextField&) override {
    if (auto d = bar_ ? bar_->delegate_.lock() : nullptr) d->searchBarTextDidEndEditing(*bar_);
  }
  bool textFieldShouldReturn(TextField&) override {
    if (auto d = bar_ ? bar_->delegate_.lock() : nullptr) d->searchBarSearchButtonClicked(*bar_);
    return true;
  }
};

SearchBar::SearchBar(const Rect& frame) : View(frame) {
  if (frame.isEmpty()) setFrame({frame.origin, {320, kHeight}});
  field_ = TextField::create();
  field_->setBorderStyle(TextBorderStyle::RoundedRect);
  field_->setFont(Font::system(15));
  field_->setPlaceholder("Search");
  fieldDelegate_ = std::make_shared<FieldDelegate>(this);
  field_->setDelegate(fieldDelegate_);
  field_->addAction(kEditingChanged, [this](Control&) {
    if (auto d = delegate_.lock()) d->searchBarTextDidChange(*this, field_->text());
  });
  addSubview(field_);
  cancel_ = Button::create(ButtonType::RoundedRect);
  cancel_->setTitle("Cancel");
  cancel_->setTitleFont(Font::boldSystem(12));
  cancel_->addAction(kTouchUpInside, [this](Control&) { userCancel(); });
  cancel_->setHidden(true);
  addSubview(cancel_);
  setNeedsLayout();
}

// Clears the raw back pointer, so an event reaching a FieldDelegate that is still held elsewhere
// finds null instead of a destroyed bar.
SearchBar::~SearchBar() { fieldDelegate_->bar_ = nullptr; }

const std::string& SearchBar::text() const { return field_->text(); }
void SearchBar::setText(std::string text) { field_->setText(std::move(text)); }
const std::string& SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::string p) { field_->setPlaceholder(std::move(p)); }

void SearchBar::setShowsCancelButton(bool shows, bool) {
  showsCancel_ = shows;
  cancel_->setHidden(!shows);
  setNeedsLayout();
  markChanged();
}

void SearchBar::userCancel() {
  // Holds the bar until the handler returns, even if the delegate drops the last other reference.
  // The bar must therefore be owned by a shared_ptr.
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->searchBarCancelButtonClicked(*this);
}

void SearchBar::layoutSubviews() {
  double w = bounds().width(), h = bounds().height();
  double right = showsCancel_ ? 70 : 0;
  // At 320 by 44 with Cancel shown, the field spans x 6 to 244 and the button 254 to 314, both at
  // y 7. The max stops a narrow bar from giving a negative width.
  field_->setFrame({6, (h - 30) / 2, std::max(0.0, w - 12 - right), 30});
  cancel_->setFrame({w - 66, (h - 30) / 2, 60, 30});
}

void SearchBar::draw(Canvas& canvas, const Rect& b) const {
  canvas.fillLinearGradient(b, 0, {{0, Color::rgb(0.8, 0.83, 0.87)}, {1, Color::rgb(0.64, 0.69, 0.75)}}, {b.x(), b.y()},
                            {b.x(), b.maxY()});
}

}  // namespace zuvo::platform::ui
