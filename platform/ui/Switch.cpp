/*
 * Shows a two-state control as a coloured track with a word and a round knob at opposite ends.
 */
#include "platform/ui/Switch.h"

#include "platform/ui/Canvas.h"

namespace zuvo::platform::ui {

// Only the origin of the given frame is used; the size is fixed.
Switch::Switch(const Rect& frame) : Control(Rect(frame.origin, {79, 27})) {}

void Switch::setOn(bool on, bool) {
  on_ = on;
  setNeedsDisplay();
}

void Switch::userToggle() {
  if (!isEnabled()) return;
  on_ = !on_;
  setNeedsDisplay();
  sendActions(kValueChanged);
}

void Switch::draw(Canvas& canvas, const Rect& b) const {
  double r = b.height() / 2;
  canvas.fillRoundedRect(b, r, on_ ? Color::rgb(0.2, 0.47, 0.9) : Color::white(0.93));
  canvas.strokeRoundedRect(b, r, 1, Color::white(0.6));
  canvas.drawText(on_ ? "ON" : "OFF", Rect(on_ ? b.x() + 8 : b.midX() - 4, b.midY() - 8, b.width() / 2, 16),
                  Font::boldSystem(12), on_ ? Color::whiteColor() : Color::gray(), TextAlignment::Center, 1);
  double knob = b.height() - 2;
  // At 79 by 27 the knob is 25 wide and starts at x 53 when on, or 1 when off.
  Rect k(on_ ? b.maxX() - knob - 1 : b.x() + 1, b.y() + 1, knob, knob);
  canvas.fillEllipse(k, Color::white(0.98));
  canvas.strokeRoundedRect(k, knob / 2, 1, Color::white(0.55));
}

}  // namespace zuvo::platform::ui
