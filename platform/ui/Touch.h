#pragma once
// One finger (or the mouse button) on the screen, in window coordinates.

#include "platform/ui/Geometry.h"

namespace zuvo::platform::ui {

class View;

struct Touch {
  Point windowLocation;       // where it is now
  Point startWindowLocation;  // where it went down
  int tapCount = 1;

  // The location in `view`'s coordinates.
  Point locationIn(const View& view) const;
  // True once it has moved farther than a tap allows.
  bool hasMoved() const;
};

}  // namespace zuvo::platform::ui
