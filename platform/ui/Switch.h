#pragma once
// An on / off switch. A user toggle flips it and sends kValueChanged; setOn() in code sends nothing.

#include "platform/ui/Control.h"

namespace zuvo::platform::ui {

class Switch : public Control {
public:
  explicit Switch(const Rect& frame = {});
  static std::shared_ptr<Switch> create(const Rect& frame = {}) { return std::make_shared<Switch>(frame); }
  const char* className() const override { return "Switch"; }

  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  // User input.
  void userToggle();

  void draw(Canvas& canvas, const Rect& bounds) const override;

protected:
  void tappedAt(Point) override { userToggle(); }

private:
  bool on_ = false;
};

}  // namespace zuvo::platform::ui
