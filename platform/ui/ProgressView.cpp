/*
 * Draws progress as a rounded track with a blue fill laid over its left part, and lets touches
 * pass by since the bar is display only.
 */
#include "platform/ui/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Canvas.h"

namespace zuvo::platform::ui {

ProgressView::ProgressView(ProgressViewStyle style, const Rect& frame) : View(frame), style_(style) {
  if (frame.isEmpty()) setFrame({frame.origin, {150, 9}});
  setUserInteractionEnabled(false);
}

void ProgressView::setProgress(double p) {
  // NaN is mapped to 0 first because clamp would return it unchanged: its comparisons with both
  // limits are false.
  progress_ = std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0);
  setNeedsDisplay();
}

void ProgressView::draw(Canvas& canvas, const Rect& b) const {
  double r = b.height() / 2;
  canvas.fillRoundedRect(b, r, style_ == ProgressViewStyle::Bar ? Color::white(0.3) : Color::white(0.9));
  canvas.strokeRoundedRect(b, r, 1, Color::gray());
  Rect fill(b.x(), b.y(), b.width() * progress_, b.height());
  canvas.fillRoundedRect(fill, r, Color::rgb(0.2, 0.47, 0.9));
}

}  // namespace zuvo::platform::ui
