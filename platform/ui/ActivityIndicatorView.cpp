/*
 * Draws a ring of twelve spokes of rising opacity and keeps the view's visibility in step with
 * animating_ and hidesWhenStopped_.
 */
#include "platform/ui/ActivityIndicatorView.h"

#include <cmath>

#include "platform/ui/Canvas.h"

namespace zuvo::platform::ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style, const Rect& frame)
    : View(frame), style_(style) {
  // An empty frame keeps its origin but gets a square default size for the style.
  if (frame.isEmpty()) {
    double s = style == ActivityIndicatorStyle::WhiteLarge ? 37 : 20;
    setFrame({frame.origin, {s, s}});
  }
  setUserInteractionEnabled(false);
  setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // A running indicator stays visible; the new setting is then applied by stopAnimating().
  if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::draw(Canvas& canvas, const Rect& b) const {
  Color c = style_ == ActivityIndicatorStyle::Gray ? Color::gray() : Color::whiteColor();
  double r = std::min(b.width(), b.height()) / 2;
  for (int i = 0; i < 12; ++i) {
    double a = i * M_PI / 6;
    // Spokes are 30 degrees apart. In a 20 by 20 view r is 10, so each runs from 4.5 to 9.5 off
    // the centre, with alpha going from 0.25 to 1.
    Point from{b.midX() + std::cos(a) * r * 0.45, b.midY() + std::sin(a) * r * 0.45};
    Point to{b.midX() + std::cos(a) * r * 0.95, b.midY() + std::sin(a) * r * 0.95};
    canvas.drawLine(from, to, std::max(2.0, r / 5), c.withAlpha(0.25 + 0.75 * i / 11.0));
  }
}

}  // namespace zuvo::platform::ui
