/*
 * Draws a button background as a vertical gradient with a thin rounded outline, and picks title
 * colours that stay readable on it. The style chosen through setGradientStyle fixes the title
 * colours at once, while the gradient colours are looked up at each draw from the style, the
 * highlight and the enabled state.
 */
#include "platform/ui/GradientButton.h"

#include "platform/ui/Canvas.h"

namespace zuvo::platform::ui {

// Going through the setter gives a new button the title colours of its default style.
GradientButton::GradientButton(const Rect& frame) : Button(ButtonType::Custom, frame) { setGradientStyle(style_); }

void GradientButton::setGradientStyle(GradientButtonStyle style) {
  style_ = style;
  // Green and red count as dark too, so they get white titles.
  bool dark = style != GradientButtonStyle::WhiteActionSheet;
  setTitleColor(dark ? Color::whiteColor() : Color::darkGray());
  setTitleColor(dark ? Color::white(1, 0.5) : Color::lightGray(), kStateDisabled);
  setNeedsDisplay();
}

void GradientButton::setCornerRadius(double r) {
  radius_ = r;
  setNeedsDisplay();
}

void GradientButton::drawBackground(Canvas& canvas, const Rect& b) const {
  Color top, bottom;
  switch (style_) {
    case GradientButtonStyle::WhiteActionSheet:
      top = Color::white(1);
      bottom = Color::white(0.82);
      break;
    case GradientButtonStyle::BlackActionSheet:
      top = Color::white(0.35);
      bottom = Color::white(0.08);
      break;
    case GradientButtonStyle::Green:
      top = Color::rgb(0.45, 0.8, 0.35);
      bottom = Color::rgb(0.15, 0.55, 0.1);
      break;
    case GradientButtonStyle::Red:
      top = Color::rgb(0.9, 0.35, 0.3);
      bottom = Color::rgb(0.65, 0.08, 0.05);
      break;
  }
  // A pressed button shows its gradient upside down: the black style then runs from 0.08 at the
  // top to 0.35.
  if (isHighlighted()) std::swap(top, bottom);
  double alpha = isEnabled() ? 1.0 : 0.6;
  canvas.fillLinearGradient(b, radius_, {{0, top.withAlpha(alpha)}, {1, bottom.withAlpha(alpha)}}, {b.x(), b.y()},
                            {b.x(), b.maxY()});
  canvas.strokeRoundedRect(b, radius_, 1, Color::black().withAlpha(0.3));
}

}  // namespace zuvo::platform::ui
