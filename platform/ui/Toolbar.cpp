/*
 * Lays out bar items in two passes. The first prepares a view for each item that is not a space
 * and adds up the fixed widths; the second places the views from left to right, with flexible
 * spaces sharing the remainder. Buttons are cached per item between layouts, and changing the
 * items or the style empties that cache and requests a new layout.
 */
#include "platform/ui/Toolbar.h"

#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo::platform::ui {

Toolbar::Toolbar(const Rect& frame) : View(frame) {
  if (frame.isEmpty()) setFrame({frame.origin, {320, kHeight}});
}

void Toolbar::setItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
  items_ = std::move(items);
  // The cache is keyed by item address, so entries must not outlive the items that items_ keeps
  // alive.
  views_.clear();
  for (auto& i : items_) i->setHost(weak_from_this());
  setNeedsLayout();
  markChanged();
}

void Toolbar::setBarStyle(BarStyle style) {
  style_ = style;
  // Buttons are built for one style, so the cached ones cannot be kept.
  views_.clear();
  setNeedsLayout();
  markChanged();
}

// Custom views are found at once, but a button exists only after a layout. The toolbar or the item
// keeps ownership.
View* Toolbar::viewForItem(const BarButtonItem* item) const {
  if (!item) return nullptr;
  if (auto c = item->customView()) return c.get();
  auto it = views_.find(item);
  return it == views_.end() ? nullptr : it->second.get();
}

void Toolbar::layoutSubviews() {
  // Iterates over a copy because removal changes the subview list.
  for (auto& s : std::vector<std::shared_ptr<View>>(subviews())) s->removeFromSuperview();
  double w = bounds().width(), h = bounds().height();
  const double margin = 6, gap = 10;
  std::vector<std::shared_ptr<View>> shown(items_.size());
  double fixed = 0;
  int flexible = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto& item = items_[i];
    if (item->systemItem() == SystemItem::FlexibleSpace) {
      ++flexible;
      continue;
    }
    if (item->systemItem() == SystemItem::FixedSpace) {
      fixed += item->width();
      continue;
    }
    std::shared_ptr<View> v = item->customView();
    if (!v) {
      auto& b = views_[item.get()];
      // Built once per item; the title, enabled state and frame are refreshed on every layout.
      if (!b) b = makeBarItemButton(item, style_ != BarStyle::Default);
      auto* button = static_cast<Button*>(b.get());
      button->setTitle(item->displayTitle());
      button->setEnabled(item->isEnabled());
      Size ts = TextMeasure::sizeOfText(item->displayTitle(), button->titleFont());
      // An explicit width wins. Otherwise a title 50 wide gives 70, and one 10 wide gives the
      // minimum of 36.
      button->setFrame({0, 0, item->width() > 0 ? item->width() : std::max(36.0, ts.width + 20), 30});
      v = b;
    }
    shown[i] = v;
    fixed += v->frame().width();
  }
  double spaces = std::max(0.0, static_cast<double>(items_.size()) - 1) * gap;
  // With a bar 320 wide and items of 60, flexible and 40, this is 320 - 12 - 100 - 20 = 188. The
  // last item then starts at 274 and ends at 314, just inside the margin. Items that are too wide
  // leave 0 and run past the right edge.
  double free = std::max(0.0, w - 2 * margin - fixed - spaces);
  double flex = flexible > 0 ? free / flexible : 0;
  double x = margin;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto& item = items_[i];
    if (item->systemItem() == SystemItem::FlexibleSpace) {
      x += flex + gap;
      continue;
    }
    if (item->systemItem() == SystemItem::FixedSpace) {
      x += item->width() + gap;
      continue;
    }
    // Spaces have no view in `shown`; both kinds were skipped above.
    auto& v = shown[i];
    Rect f = v->frame();
    v->setFrame({x, (h - f.height()) / 2, f.width(), f.height()});
    addSubview(v);
    x += f.width() + gap;
  }
}

void Toolbar::draw(Canvas& canvas, const Rect& b) const {
  if (style_ == BarStyle::Default) {
    canvas.fillLinearGradient(b, 0, {{0, Color::rgb(0.62, 0.676, 0.754)}, {1, Color::rgb(0.351, 0.444, 0.573)}},
                              {b.x(), b.y()}, {b.x(), b.maxY()});
  } else {
    canvas.fillLinearGradient(b, 0, {{0, Color::white(0.3)}, {1, Color::white(0.05)}}, {b.x(), b.y()},
                              {b.x(), b.maxY()});
  }
  canvas.drawLine({b.x(), b.y() + 0.5}, {b.maxX(), b.y() + 0.5}, 1, Color::black().withAlpha(0.5));
}

}  // namespace zuvo::platform::ui
