#pragma once
// A button drawn with a vertical gradient and rounded corners, in one of a few styles (the white and
// black action-sheet styles, a green confirm and a red delete style).

#include "platform/ui/Button.h"

namespace zuvo::platform::ui {

enum class GradientButtonStyle { WhiteActionSheet, BlackActionSheet, Green, Red };

class GradientButton : public Button {
public:
  explicit GradientButton(const Rect& frame = {});
  static std::shared_ptr<GradientButton> create(const Rect& frame = {}) {
    return std::make_shared<GradientButton>(frame);
  }
  const char* className() const override { return "GradientButton"; }

  GradientButtonStyle gradientStyle() const { return style_; }
  void setGradientStyle(GradientButtonStyle style);
  void useWhiteActionSheetStyle() { setGradientStyle(GradientButtonStyle::WhiteActionSheet); }
  void useBlackActionSheetStyle() { setGradientStyle(GradientButtonStyle::BlackActionSheet); }
  void useGreenConfirmStyle() { setGradientStyle(GradientButtonStyle::Green); }
  void useRedDeleteStyle() { setGradientStyle(GradientButtonStyle::Red); }
  double cornerRadius() const { return radius_; }
  void setCornerRadius(double r);

protected:
  void drawBackground(Canvas& canvas, const Rect& bounds) const override;

private:
  GradientButtonStyle style_ = GradientButtonStyle::WhiteActionSheet;
  double radius_ = 9;
};

}  // namespace zuvo::platform::ui
