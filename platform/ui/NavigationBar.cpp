/*
 * Turns the top navigation item into subviews and paints the bar behind them. Setters only store
 * state and ask for a layout; layoutSubviews() then takes down the old views and places the left
 * side, the right side and finally the title in the room between. viewFor() keeps one button per
 * bar item in itemViews_, so the same button returns on the next layout, while the back button is
 * kept apart. The accessors for the shown views therefore reflect the latest layout, not the
 * latest setter call.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo::platform::ui {

namespace {

// Buttons of bar items draw as bordered pills.
class BarPillButton : public Button {
public:
  explicit BarPillButton(bool back) : back_(back) {}
  bool back_;
  Color tint = Color::rgb(0.28, 0.39, 0.55);

protected:
  void drawBackground(Canvas& canvas, const Rect& b) const override {
    Color fill = isHighlighted() ? Color::rgb(0.15, 0.22, 0.33) : tint;
    canvas.fillRoundedRect(b, back_ ? 6 : 5, fill);
    canvas.strokeRoundedRect(b, back_ ? 6 : 5, 1, Color::black().withAlpha(0.35));
  }
};

std::shared_ptr<Button> makePill(bool back, const std::shared_ptr<BarButtonItem>& item, BarStyle style) {
  auto button = std::make_shared<BarPillButton>(back);
  // Both black styles share this tint.
  if (style != BarStyle::Default) button->tint = Color::white(0.2);
  if (item) {
    // The button does not keep its item alive; a tap after the item has gone does nothing.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addAction(kTouchUpInside, [weak](Control&) {
      if (auto i = weak.lock()) i->trigger();
    });
  }
  button->setTitleFont(Font::boldSystem(12));
  button->setTitleColor(Color::whiteColor());
  button->setTitleColor(Color::white(1, 0.45), kStateDisabled);
  return button;
}

}  // namespace

std::shared_ptr<Button> makeBarItemButton(const std::shared_ptr<BarButtonItem>& item, bool dark) {
  return makePill(false, item, dark ? BarStyle::Black : BarStyle::Default);
}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
  titleLabel_ = Label::create();
  titleLabel_->setFont(Font::boldSystem(19));
  titleLabel_->setTextColor(Color::whiteColor());
  titleLabel_->setTextAlignment(TextAlignment::Center);
  addSubview(titleLabel_);
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items) {
  items_ = std::move(items);
  // weak_from_this() is empty until a shared_ptr owns the bar, so items set earlier would get no
  // host.
  for (auto& i : items_) i->setHost(weak_from_this());
  setNeedsLayout();
  markChanged();
}

void NavigationBar::setBarStyle(BarStyle style) {
  style_ = style;
  // A pill takes its tint when it is made, so the cached ones are dropped and the next layout
  // makes new ones.
  itemViews_.clear();
  setNeedsLayout();
  markChanged();
}

std::shared_ptr<View> NavigationBar::viewFor(const std::shared_ptr<BarButtonItem>& item) {
  if (!item) return nullptr;
  item->setHost(weak_from_this());
  // A custom view keeps its own size and never enters the cache, so the cache holds only buttons
  // and the cast below is valid.
  if (auto custom = item->customView()) return custom;
  auto& v = itemViews_[item.get()];
  if (!v) v = makePill(false, item, style_);
  auto* b = static_cast<Button*>(v.get());
  b->setTitle(item->displayTitle());
  b->setEnabled(item->isEnabled());
  Size ts = TextMeasure::sizeOfText(item->displayTitle(), b->titleFont());
  // An explicit width wins even below 44. Otherwise text 20 wide gives 44, and text 50 wide gives
  // 70.
  double w = item->width() > 0 ? item->width() : std::max(44.0, ts.width + 20);
  b->setFrame({0, 0, w, 30});
  return v;
}

Button* NavigationBar::backButton() const {
  // The button outlives the layouts that hide it, so having a superview is what tells whether it
  // is shown.
  return backButton_ && backButton_->superview() ? backButton_.get() : nullptr;
}
View* NavigationBar::leftItemView() const { return left_.lock().get(); }
View* NavigationBar::rightItemView() const { return right_.lock().get(); }

View* NavigationBar::viewForItem(const BarButtonItem* item) const {
  if (!item) return nullptr;
  if (auto c = item->customView()) return c.get();
  // Looks up without creating: an item that has not been laid out yet gives null.
  auto it = itemViews_.find(item);
  return it == itemViews_.end() ? nullptr : it->second.get();
}

void NavigationBar::setBackgroundView(std::shared_ptr<View> view) {
  if (backgroundView_ == view) return;
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(view);
  setNeedsLayout();
  markChanged();
}

void NavigationBar::layoutSubviews() {
  // Take down what the previous layout showed.
  for (auto& s : std::vector<std::shared_ptr<View>>(subviews())) {
    if (s != titleLabel_ && s != backgroundView_) s->removeFromSuperview();
  }
  if (backgroundView_) {
    backgroundView_->setFrame(bounds());
    backgroundView_->setUserInteractionEnabled(false);
    insertSubview(backgroundView_, 0);
  }
  left_.reset();
  right_.reset();
  titleView_.reset();
  NavigationItem* top = topItem();
  double w = bounds().width(), h = bounds().height();
  double leftEdge = 5, rightEdge = w - 5;
  if (!top) {
    titleLabel_->setText({});
    return;
  }
  std::shared_ptr<View> leftView = viewFor(top->leftBarButtonItem());
  if (!leftView && backItem() && !top->hidesBackButton()) {
    NavigationItem* back = backItem();
    std::string title = back->backBarButtonItem() && !back->backBarButtonItem()->displayTitle().empty()
                            ? back->backBarButtonItem()->displayTitle()
                            : (!back->title().empty() ? back->title() : "Back");
    // Made once and reused, so its action is added only once; the title and frame are refreshed on
    // each layout.
    if (!backButton_) {
      backButton_ = makePill(true, nullptr, style_);
      backButton_->addAction(kTouchUpInside, [this](Control&) {
        if (backAction_) {
          // Runs a copy, since the action may replace backAction_ while it is running.
          auto action = backAction_;
          action();
        }
      });
    }
    backButton_->setTitle(title);
    Size ts = TextMeasure::sizeOfText(title, backButton_->titleFont());
    // At least 50 wide, at most a third of the bar: on a 320 wide bar, text 20 wide gives 50 and
    // text 200 wide is cut to about 107.
    backButton_->setFrame({0, 0, std::min(std::max(50.0, ts.width + 22), w / 3), 30});
    leftView = backButton_;
  }
  if (leftView) {
    Rect f = leftView->frame();
    leftView->setFrame({leftEdge, (h - f.height()) / 2, f.width(), f.height()});
    addSubview(leftView);
    left_ = leftView;
    // A left view 60 wide moves the edge from 5 to 70, leaving a gap of 5 before the title.
    leftEdge += f.width() + 5;
  }
  if (auto rightView = viewFor(top->rightBarButtonItem())) {
    Rect f = rightView->frame();
    rightView->setFrame({rightEdge - f.width(), (h - f.height()) / 2, f.width(), f.height()});
    addSubview(rightView);
    right_ = rightView;
    rightEdge -= f.width() + 5;
  }
  if (auto tv = top->titleView()) {
    Rect f = tv->frame();
    // Centred on the whole bar at its own size, whatever the side items take up.
    tv->setFrame({(w - f.width()) / 2, (h - f.height()) / 2, f.width(), f.height()});
    addSubview(tv);
    titleView_ = tv;
    titleLabel_->setText({});
  } else {
    // Centred on the bar when it fits between the items, else moved aside as far as needed.
    titleLabel_->setText(top->title());
    double avail = std::max(0.0, rightEdge - leftEdge);
    double tw = std::min(avail, TextMeasure::sizeOfText(top->title(), titleLabel_->font()).width + 2);
    // With edges 70 and 266 on a 320 wide bar, a title 190 wide would centre at 65 and is moved to
    // 70. The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    double x = std::clamp((w - tw) / 2, leftEdge, std::max(leftEdge, rightEdge - tw));
    titleLabel_->setFrame({x, 0, tw, h});
  }
}

void NavigationBar::draw(Canvas& canvas, const Rect& b) const {
  if (style_ == BarStyle::Default) {
    // The stops at 0.5 and 0.51 almost touch, which makes a visible break halfway down instead of
    // a smooth blend.
    canvas.fillLinearGradient(b, 0,
                              {{0, Color::rgb(0.62, 0.676, 0.754)},
                               {0.5, Color::rgb(0.479, 0.553, 0.66)},
                               {0.51, Color::rgb(0.43, 0.51, 0.63)},
                               {1, Color::rgb(0.351, 0.444, 0.573)}},
                              {b.x(), b.y()}, {b.x(), b.maxY()});
  } else {
    canvas.fillLinearGradient(b, 0, {{0, Color::white(0.3)}, {1, Color::white(0.05)}}, {b.x(), b.y()},
                              {b.x(), b.maxY()});
  }
  // Half a point up, the line lies wholly inside the bar: at height 44 it covers 43 to 44.
  canvas.drawLine({b.x(), b.maxY() - 0.5}, {b.maxX(), b.maxY() - 0.5}, 1, Color::black().withAlpha(0.5));
}

}  // namespace zuvo::platform::ui
