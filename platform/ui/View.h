#pragma once
// The retained view tree. A view has a frame in its superview's coordinates and bounds whose origin
// shifts its own content (a scroll view's offset); it owns its subviews (front-most last) and its
// layer. The tree is the truth: drawing and the window only read it.
//
// Semantics the screens rely on:
// - Setting a property in code fires no action and no delegate call; only user input (a touch or a
//   key, from the window or the test driver) does.
// - Main thread only. Other threads reach the tree by performing on the main run loop.
// - Every change marks the tree changed (changeGeneration()), so a snapshot writer or the window
//   redraws only after a change.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Touch.h"

namespace zuvo::platform::ui {

class Canvas;
class GestureRecognizer;
class Window;

enum AutoresizingMask : unsigned {
  kAutoresizeNone = 0,
  kFlexibleLeftMargin = 1 << 0,
  kFlexibleWidth = 1 << 1,
  kFlexibleRightMargin = 1 << 2,
  kFlexibleTopMargin = 1 << 3,
  kFlexibleHeight = 1 << 4,
  kFlexibleBottomMargin = 1 << 5,
};

enum class ViewTransition { FlipFromLeft, FlipFromRight, CurlUp, CurlDown, CrossDissolve, FlipFromTop, FlipFromBottom };

class View : public std::enable_shared_from_this<View> {
public:
  explicit View(const Rect& frame = {});
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  template <class T = View, class... Args>
  static std::shared_ptr<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
  }

  virtual const char* className() const { return "View"; }

  // Geometry.
  Rect frame() const { return {frame_.origin, frame_.size}; }
  void setFrame(const Rect& frame);
  Rect bounds() const { return {boundsOrigin_, frame_.size}; }
  // Keeps the centre; a new origin shifts the content.
  void setBounds(const Rect& bounds);
  Point center() const { return frame_.center(); }
  void setCenter(Point center);

  // Appearance.
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  double alpha() const { return alpha_; }
  void setAlpha(double alpha);
  // What is drawn now: the model value, or the way to it while an animation of it runs.
  double presentationAlpha() const;
  Rect presentationFrame() const;
  Color backgroundColor() const { return layer_->backgroundColor(); }
  void setBackgroundColor(const Color& color) { layer_->setBackgroundColor(color); }
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  Layer& layer() { return *layer_; }
  const Layer& layer() const { return *layer_; }

  // Identity: the tag (0 by default) and an optional name (interface files use the outlet's name).
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  // This view or the first descendant (depth first, in subview order) with the tag.
  View* viewWithTag(int tag);
  View* viewWithName(const std::string& name);

  // The tree.
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(std::shared_ptr<View> view);
  void insertSubview(std::shared_ptr<View> view, std::size_t index);
  void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
  void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void removeFromSuperview();
  bool isDescendantOf(const View* ancestor) const;  // true for the view itself
  std::size_t indexInSuperview() const;
  // The window at the root of the tree, or nullptr.
  Window* window() const;

  // Interaction.
  bool isUserInteractionEnabled() const { return userInteraction_; }
  void setUserInteractionEnabled(bool enabled);

  // Autoresizing: how the frame follows a change of the superview's size.
  unsigned autoresizingMask() const { return autoresizing_; }
  void setAutoresizingMask(unsigned mask) { autoresizing_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }

  // Point conversion; a null view means window coordinates.
  Point convertPointTo(Point point, const View* to) const;
  Point convertPointFrom(Point point, const View* from) const;
  Rect convertRectTo(const Rect& rect, const View* to) const;
  Rect convertRectFrom(const Rect& rect, const View* from) const;

  // Hit testing in this view's coordinates: the deepest visible, touchable view under the point.
  virtual View* hitTest(Point point);
  virtual bool pointInside(Point point) const;

  // Layout.
  void setNeedsLayout();
  void layoutIfNeeded();  // this view and its descendants
  virtual void layoutSubviews() {}
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();

  // Drawing: marks the tree changed; draw() paints this view's own content in bounds coordinates.
  void setNeedsDisplay();
  virtual void draw(Canvas&, const Rect& /*bounds*/) const {}
  // Draws the view with its layer, content and subviews, in its superview's coordinates.
  virtual void drawHierarchy(Canvas& canvas) const;

  // First responder (the keyboard holder of its window).
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
  // Hooks of the change of first responder: may refuse, and hear the change.
  virtual bool willBecomeFirstResponder() { return true; }
  virtual bool willResignFirstResponder() { return true; }
  virtual void didBecomeFirstResponder() {}
  virtual void didResignFirstResponder() {}
  // True for views that type text: the window shows the keyboard while one holds it.
  virtual bool wantsKeyboard() const { return false; }

  // Touches; the default hands them on to the superview.
  virtual void touchesBegan(const Touch& touch);
  virtual void touchesMoved(const Touch& touch);
  virtual void touchesEnded(const Touch& touch);
  virtual void touchesCancelled(const Touch& touch);

  void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
  void removeGestureRecognizer(const GestureRecognizer* recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

  // Convenience forms of Animator.
  static void animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion = {});
  // Replaces `from` by `to` in from's superview at once and records the transition.
  static void transition(View& from, std::shared_ptr<View> to, double duration, ViewTransition kind,
                         std::function<void(bool)> completion = {});

  // A counter that moves with every change of any view (main thread).
  static std::uint64_t changeGeneration();
  static void markChanged();

protected:
  virtual void didAddSubview(View*) {}
  virtual void willRemoveSubview(View*) {}
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}
  virtual void frameSizeChanged(Size /*oldSize*/) {}
  // Drawn after the subviews (for views that draw over their children).
  virtual void drawOverSubviews(Canvas&, const Rect& /*bounds*/) const {}

private:
  void attach(std::shared_ptr<View> view, std::size_t index);
  void resizeSubviews(Size oldSize);
  void notifyMovedToWindow();
  void offsetFromWindow(double& x, double& y) const;

  Rect frame_;
  Point boundsOrigin_;
  bool hidden_ = false;
  double alpha_ = 1.0;
  // The values drawn changes start from, with their animations (0: none).
  double alphaFrom_ = 1.0;
  std::uint64_t alphaAnimation_ = 0;
  Rect frameFrom_;
  std::uint64_t frameAnimation_ = 0;
  int tag_ = 0;
  std::string name_;
  bool userInteraction_ = true;
  unsigned autoresizing_ = kAutoresizeNone;
  bool autoresizesSubviews_ = true;
  bool needsLayout_ = true;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::shared_ptr<Layer> layer_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
};

}  // namespace zuvo::platform::ui
