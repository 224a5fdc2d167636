#pragma once
// A view shown over everything in the key window's alert layer: alerts and action sheets. Popups are
// queued; only the front one shows and takes input, and each dismissal brings the next.

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

class Popup : public View {
public:
  // True while it is queued (shown or waiting).
  bool isQueued() const { return queued_; }
  // True while it is the front one.
  bool isVisible() const;

protected:
  friend class PopupQueue;
  // Places the popup for a window of the given bounds.
  virtual void layoutInWindow(const Rect& windowBounds) = 0;
  void enqueue();
  void dequeue();

private:
  bool queued_ = false;
};

}  // namespace zuvo::platform::ui
