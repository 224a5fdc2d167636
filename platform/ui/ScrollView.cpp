/*
 * Scrolls by moving the origin of the view's bounds, so no separate offset is stored. Drags go
 * through userScrollBy to setContentOffset, which code may also call directly. That method clamps
 * the target, returns early when nothing would change, and otherwise updates the bounds before
 * calling didScroll.
 */
#include "platform/ui/ScrollView.h"

namespace zuvo::platform::ui {

ScrollView::ScrollView(const Rect& frame) : View(frame) { setClipsToBounds(true); }

void ScrollView::setContentSize(Size size) {
  contentSize_ = size;
  markChanged();
}

void ScrollView::setContentInset(const EdgeInsets& inset) {
  inset_ = inset;
  markChanged();
}

Point ScrollView::maximumContentOffset() const {
  // Content 300 high in a view 100 high, without insets, gives 200. Content 50 high would give
  // -50, so max raises it to 0; this also keeps the upper limit from falling below the lower one,
  // which std::clamp requires.
  return {std::max(-inset_.left, contentSize_.width + inset_.right - bounds().width()),
          std::max(-inset_.top, contentSize_.height + inset_.bottom - bounds().height())};
}

Point ScrollView::clampOffset(Point o) const {
  Point max = maximumContentOffset();
  return {std::clamp(o.x, -inset_.left, max.x), std::clamp(o.y, -inset_.top, max.y)};
}

void ScrollView::setContentOffset(Point offset, bool) {
  Point o = clampOffset(offset);
  Rect b = bounds();
  if (b.origin == o) return;
  setBounds({o, b.size});
  didScroll();
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
  Rect b = bounds();
  Point o = b.origin;
  if (r.minY() < b.minY()) {
    o.y = r.minY();
  } else if (r.maxY() > b.maxY()) {
    o.y = r.maxY() - b.height();
  }
  if (r.minX() < b.minX()) {
    o.x = r.minX();
  } else if (r.maxX() > b.maxX()) {
    o.x = r.maxX() - b.width();
  }
  setContentOffset(o, animated);
}

void ScrollView::userScrollBy(double dx, double dy) {
  if (!scrollEnabled_) return;
  Point o = contentOffset();
  setContentOffset({o.x + dx, o.y + dy});
}

void ScrollView::touchesBegan(const Touch& t) {
  dragging_ = false;
  // Window coordinates are used because the view's own coordinates shift as its bounds origin
  // scrolls.
  lastTouch_ = t.windowLocation;
}

void ScrollView::touchesMoved(const Touch& t) {
  if (!scrollEnabled_) return;
  if (!dragging_ && !t.hasMoved()) return;
  dragging_ = true;
  double dx = contentSize_.width > bounds().width() ? lastTouch_.x - t.windowLocation.x : 0;
  userScrollBy(dx, lastTouch_.y - t.windowLocation.y);
  lastTouch_ = t.windowLocation;
}

void ScrollView::touchesEnded(const Touch&) { dragging_ = false; }
void ScrollView::touchesCancelled(const Touch&) { dragging_ = false; }

}  // namespace zuvo::platform::ui
