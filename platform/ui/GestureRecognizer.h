#pragma once
// A recognizer attached to a view sees the touches that land in the view or its descendants, beside
// the views themselves (it never cancels or delays their touches).

#include <memory>

#include "platform/ui/Touch.h"

namespace zuvo::platform::ui {

class View;

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
public:
  virtual ~GestureRecognizer() = default;

  View* view() const { return view_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // Kept for interface files; touches are never cancelled or delayed here.
  bool cancelsTouchesInView = false;
  bool delaysTouchesBegan = false;
  bool delaysTouchesEnded = false;

  virtual void touchBegan(const Touch&) {}
  virtual void touchMoved(const Touch&) {}
  virtual void touchEnded(const Touch&) {}
  virtual void touchCancelled(const Touch&) {}

private:
  friend class View;
  View* view_ = nullptr;
  bool enabled_ = true;
};

}  // namespace zuvo::platform::ui
