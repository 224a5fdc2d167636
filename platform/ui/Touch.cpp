/*
 * Converts a touch from window to view coordinates and measures how far it lies from its start.
 */
#include "platform/ui/Touch.h"

#include <cmath>

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

Point Touch::locationIn(const View& view) const { return view.convertPointFrom(windowLocation, nullptr); }

bool Touch::hasMoved() const {
  // Drifting 6 across and 8 down is exactly 10, which does not count as moved.
  return std::hypot(windowLocation.x - startWindowLocation.x, windowLocation.y - startWindowLocation.y) > 10.0;
}

}  // namespace zuvo::platform::ui
