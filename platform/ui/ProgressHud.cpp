/*
 * Overlays a host view with a dark rounded box holding a ring of twelve spokes and up to two
 * centred texts. showOn() adds the overlay and hideOn() removes it at once, animated or not; the
 * flag only sets the duration handed to the Animator. The box is sized from the measured texts on
 * each draw, so the text setters need only ask for a redraw.
 */
#include "platform/ui/ProgressHud.h"

#include <cmath>

#include "platform/ui/Animator.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo::platform::ui {

// Follows the host's size, so the overlay still covers it after a resize.
ProgressHud::ProgressHud(const Rect& frame) : View(frame) { setAutoresizingMask(kFlexibleWidth | kFlexibleHeight); }

std::shared_ptr<ProgressHud> ProgressHud::showOn(View& view, bool animated) {
  auto hud = std::make_shared<ProgressHud>(view.bounds());
  view.addSubview(hud);
  Animator::start(AnimationRecord::Kind::View, "progressHudShow", {}, animated ? 0.3 : 0, {});
  return hud;
}

bool ProgressHud::hideOn(View& view, bool animated) {
  auto huds = hudsOn(view);
  if (huds.empty()) return false;
  // Only the last one in subview order goes; two calls to showOn() need two to hideOn().
  huds.back()->removeFromSuperview();
  Animator::start(AnimationRecord::Kind::View, "progressHudHide", {}, animated ? 0.3 : 0, {});
  return true;
}

std::vector<ProgressHud*> ProgressHud::hudsOn(const View& view) {
  std::vector<ProgressHud*> out;
  for (auto& s : view.subviews()) {
    if (auto* h = dynamic_cast<ProgressHud*>(s.get())) out.push_back(h);
  }
  return out;
}

void ProgressHud::setLabelText(std::string text) {
  label_ = std::move(text);
  setNeedsDisplay();
}

void ProgressHud::setDetailsLabelText(std::string text) {
  detail_ = std::move(text);
  setNeedsDisplay();
}

void ProgressHud::draw(Canvas& canvas, const Rect& b) const {
  // Leaves 20 points of padding on both sides: a 320-point host allows 240 for text, a 200-point
  // host 160.
  const double maxText = std::min(240.0, b.width() - 40);
  Font lf = Font::boldSystem(16), df = Font::boldSystem(12);
  Size ls = TextMeasure::sizeOfText(label_, lf, maxText);
  Size ds = TextMeasure::sizeOfText(detail_, df, maxText);
  double w = std::max({ls.width, ds.width, 60.0}) + 40;
  // Padding, ring and padding make 77 points without text; a label 20 points high adds 28, for
  // 105. An empty text takes no gap either.
  double h = 20 + 37 + (label_.empty() ? 0 : 8 + ls.height) + (detail_.empty() ? 0 : 4 + ds.height) + 20;
  Rect box(b.midX() - w / 2, b.midY() - h / 2, w, h);
  canvas.fillRoundedRect(box, 10, Color::black().withAlpha(0.8));
  double cx = box.midX(), cy = box.y() + 20 + 18.5;
  for (int i = 0; i < 12; ++i) {
    // The spokes stand 30 degrees apart, and their opacity rises from 0.25 at the first to 1 at
    // the last.
    double a = i * M_PI / 6;
    canvas.drawLine({cx + std::cos(a) * 8, cy + std::sin(a) * 8}, {cx + std::cos(a) * 17, cy + std::sin(a) * 17}, 3,
                    Color::white(1, 0.25 + 0.75 * i / 11.0));
  }
  // Starts below the top padding and the ring, 20 + 37; the steps that follow must match the sum
  // used for h.
  double y = box.y() + 57;
  if (!label_.empty()) {
    y += 8;
    canvas.drawText(label_, Rect(box.x() + 20, y, w - 40, ls.height + 1), lf, Color::whiteColor(),
                    TextAlignment::Center, 0);
    y += ls.height;
  }
  if (!detail_.empty()) {
    y += 4;
    canvas.drawText(detail_, Rect(box.x() + 20, y, w - 40, ds.height + 1), df, Color::whiteColor(),
                    TextAlignment::Center, 0);
  }
}

}  // namespace zuvo::platform::ui
