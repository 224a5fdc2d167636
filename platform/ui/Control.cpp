/*
 * Follows a touch from down to up and turns it into highlight changes and events. touchesBegan()
 * sets tracking_, and the later touch handlers do nothing without it, so a touch that begins on a
 * disabled control is ignored. The handlers update the state first and then call sendActions(), so
 * actions see the new state.
 */
#include "platform/ui/Control.h"

namespace zuvo::platform::ui {

void Control::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled) highlighted_ = false;
  setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  setNeedsDisplay();
}

void Control::setSelected(bool selected) {
  selected_ = selected;
  setNeedsDisplay();
}

// The bits combine: highlighted (1) and selected (4) give 5, the key that Button looks up first.
unsigned Control::state() const {
  unsigned s = kStateNormal;
  if (highlighted_) s |= kStateHighlighted;
  if (!enabled_) s |= kStateDisabled;
  if (selected_) s |= kStateSelected;
  return s;
}

void Control::addAction(unsigned events, Action action) {
  // An empty function is dropped here, since calling one later would throw.
  if (action) actions_.push_back({events, std::move(action)});
}

void Control::addTargetAction(unsigned events, Action action, bool valid) {
  if (valid) addAction(events, std::move(action));
}

bool Control::hasActions(unsigned events) const {
  for (auto& e : actions_) {
    if (e.events & events) return true;
  }
  return false;
}

void Control::sendActions(unsigned events) {
  // An action may remove this control or change the list: run over a copy, keep the control alive.
  auto keep = weak_from_this().lock();
  // An action added during the run waits for the next event; one removed during it still runs this
  // time.
  auto copy = actions_;
  for (auto& e : copy) {
    if (e.events & events) e.action(*this);
  }
}

bool Control::touchInside(const Touch& t) const {
  // A finger that slides a little outside still counts as inside, as on a touch screen.
  Point p = t.locationIn(*this);
  // The negative inset grows the bounds: a control 100 wide accepts x from -20 to about 120.
  return bounds().insetBy(-20, -20).contains(p);
}

void Control::touchesBegan(const Touch&) {
  if (!enabled_) return;
  tracking_ = true;
  setHighlighted(true);
  sendActions(kTouchDown);
}

void Control::touchesMoved(const Touch& t) {
  if (!tracking_) return;
  bool inside = touchInside(t);
  if (inside != highlighted_) setHighlighted(inside);
  sendActions(inside ? kTouchDragInside : kTouchDragOutside);
}

void Control::touchesEnded(const Touch& t) {
  if (!tracking_) return;
  // Cleared before the actions run, so isTracking() is already false inside them.
  tracking_ = false;
  setHighlighted(false);
  if (touchInside(t)) {
    tappedAt(t.locationIn(*this));
    sendActions(kTouchUpInside);
  } else {
    sendActions(kTouchUpOutside);
  }
}

void Control::touchesCancelled(const Touch&) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  sendActions(kTouchCancel);
}

}  // namespace zuvo::platform::ui
