#pragma once
// A view whose content is larger than its frame: the content offset is the bounds' origin; dragging
// (user input) scrolls, kept within the content.

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

class ScrollView : public View {
public:
  explicit ScrollView(const Rect& frame = {});
  const char* className() const override { return "ScrollView"; }

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  Point contentOffset() const { return bounds().origin; }
  // Clamped to the content (an offset outside it is brought back).
  void setContentOffset(Point offset, bool animated = false);
  EdgeInsets contentInset() const { return inset_; }
  void setContentInset(const EdgeInsets& inset);
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool on) { scrollEnabled_ = on; }
  // Scrolls the least so that `rect` (content coordinates) is visible.
  void scrollRectToVisible(const Rect& rect, bool animated = false);
  // The largest offset the content allows.
  Point maximumContentOffset() const;
  // User input: scrolls by a wheel or drag step.
  void userScrollBy(double dx, double dy);
  bool isDragging() const { return dragging_; }

  void touchesBegan(const Touch& touch) override;
  void touchesMoved(const Touch& touch) override;
  void touchesEnded(const Touch& touch) override;
  void touchesCancelled(const Touch& touch) override;

protected:
  // Called after every change of the offset.
  virtual void didScroll() {}
  Point clampOffset(Point offset) const;

private:
  Size contentSize_;
  EdgeInsets inset_;
  bool scrollEnabled_ = true;
  bool dragging_ = false;
  Point lastTouch_;
};

}  // namespace zuvo::platform::ui
