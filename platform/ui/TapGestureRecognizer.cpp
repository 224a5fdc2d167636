/*
 * Runs the action when a touch ends inside the view with enough taps and without drifting, and
 * otherwise ignores it.
 */
#include "platform/ui/TapGestureRecognizer.h"

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

void TapGestureRecognizer::touchEnded(const Touch& touch) {
  if (!isEnabled() || !view() || touch.hasMoved() || touch.tapCount < numberOfTapsRequired) return;
  if (!view()->pointInside(touch.locationIn(*view()))) return;
  // Keeps the recognizer alive if the action drops its last other owner.
  auto keep = shared_from_this();
  if (action_) action_(*this);
}

}  // namespace zuvo::platform::ui
