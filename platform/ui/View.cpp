/*
 * Keeps the view tree and everything that walks it: geometry, layout, hit testing, drawing, first
 * responder and touch passing. Parents own their subviews through shared pointers, while the links
 * back up are raw pointers that attaching, removing and destruction keep in step. Size changes run
 * through setFrame, which resizes the subviews and asks for layout; layoutIfNeeded does that
 * layout later. Setters store the final value at once, and drawing blends towards it while an
 * Animator animation runs. Changes to what is shown move one global counter that readers compare.
 */
#include "platform/ui/View.h"

#include <algorithm>
#include <atomic>

#include "platform/ui/Animator.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"

namespace zuvo::platform::ui {
namespace {
// Relaxed order is enough because only the number itself is compared; it publishes no other data.
std::atomic<std::uint64_t> gGeneration{1};
}

std::uint64_t View::changeGeneration() { return gGeneration.load(std::memory_order_relaxed); }
void View::markChanged() { gGeneration.fetch_add(1, std::memory_order_relaxed); }

View::View(const Rect& frame) : frame_(frame), layer_(std::make_shared<Layer>()) {
  layer_->view_ = this;
  markChanged();
}

// Subviews, recognizers and the layer are shared and may outlive this view, so their raw back
// pointers are cleared here or they would dangle.
View::~View() {
  for (auto& s : subviews_) s->superview_ = nullptr;
  for (auto& r : recognizers_) r->view_ = nullptr;
  layer_->view_ = nullptr;
  markChanged();
}

void View::setFrame(const Rect& frame) {
  Size old = frame_.size;
  // While Animator captures changes, the blend starts from what is drawn now, read before frame_
  // is overwritten. A view moving from x 0 to 100 and redirected to 200 at progress 0.5 goes on
  // from 50 instead of jumping. Outside a capture the animation id is dropped and the new frame
  // shows at once.
  if (std::uint64_t id = Animator::capturingId()) {
    if (!(frame == frame_)) {
      frameFrom_ = presentationFrame();
      frameAnimation_ = id;
      Animator::noteDrawnChange();
    }
  } else {
    frameAnimation_ = 0;
  }
  frame_ = frame;
  frame_.size.width = std::max(0.0, frame_.size.width);
  frame_.size.height = std::max(0.0, frame_.size.height);
  // A pure move skips this block. Subviews are resized from the old size first, so the later
  // layoutSubviews sees them already adjusted and has the last word.
  if (!(old == frame_.size)) {
    if (autoresizesSubviews_) resizeSubviews(old);
    setNeedsLayout();
    frameSizeChanged(old);
  }
  markChanged();
}

void View::setBounds(const Rect& bounds) {
  // The centre is read before anything changes. A frame of (0, 0, 100, 50) given bounds of 60 x 30
  // keeps its centre (50, 25) and becomes (20, 10, 60, 30).
  Point c = center();
  boundsOrigin_ = bounds.origin;
  setFrame({c.x - bounds.width() / 2, c.y - bounds.height() / 2, bounds.width(), bounds.height()});
}

void View::setCenter(Point c) {
  setFrame({c.x - frame_.width() / 2, c.y - frame_.height() / 2, frame_.width(), frame_.height()});
}

void View::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  // A hidden view must not go on holding the keyboard, whether the holder is this view or one
  // below it.
  if (hidden) {
    if (Window* w = window()) {
      if (View* fr = w->firstResponder(); fr && fr->isDescendantOf(this)) fr->resignFirstResponder();
    }
  }
  markChanged();
}

void View::setAlpha(double alpha) {
  alpha = std::clamp(alpha, 0.0, 1.0);
  if (std::uint64_t id = Animator::capturingId()) {
    if (alpha != alpha_) {
      alphaFrom_ = presentationAlpha();
      alphaAnimation_ = id;
      Animator::noteDrawnChange();
    }
  } else {
    alphaAnimation_ = 0;
  }
  alpha_ = alpha;
  markChanged();
}

double View::presentationAlpha() const {
  if (!alphaAnimation_) return alpha_;
  double t = Animator::progress(alphaAnimation_);
  // Going from 1 to 0.2 at progress 0.25 gives 1 - 0.8 * 0.25 = 0.8.
  return alphaFrom_ + (alpha_ - alphaFrom_) * t;
}

Rect View::presentationFrame() const {
  if (!frameAnimation_) return frame_;
  double t = Animator::progress(frameAnimation_);
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  return {mix(frameFrom_.x(), frame_.x()), mix(frameFrom_.y(), frame_.y()), mix(frameFrom_.width(), frame_.width()),
          mix(frameFrom_.height(), frame_.height())};
}

View* View::viewWithTag(int tag) {
  // Tags start at 0, so a search for 0 stops at this view unless it was given another tag.
  if (tag_ == tag) return this;
  for (auto& s : subviews_) {
    if (View* v = s->viewWithTag(tag)) return v;
  }
  return nullptr;
}

View* View::viewWithName(const std::string& name) {
  if (name_ == name) return this;
  for (auto& s : subviews_) {
    if (View* v = s->viewWithName(name)) return v;
  }
  return nullptr;
}

void View::attach(std::shared_ptr<View> view, std::size_t index) {
  // Adding a view to itself or to one of its own descendants would close a loop: the upward walks
  // would never end and the shared pointers would never be freed.
  if (!view || view.get() == this || isDescendantOf(view.get())) return;
  if (view->superview_ == this) {
    // Moving within the same superview.
    auto it = std::find(subviews_.begin(), subviews_.end(), view);
    std::size_t old = static_cast<std::size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // `index` counts positions before the erase. Moving A to index 2 in [A, B, C] leaves [B, C],
    // so the index drops to 1 and the result is [B, A, C], with A still just below C.
    if (index > old) --index;
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    markChanged();
    return;
  }
  Window* oldWindow = view->window();
  view->removeFromSuperview();
  // Clamped after the removal, so the position fits the list as it stands now.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = this;
  view->didMoveToSuperview();
  if (view->window() != oldWindow) view->notifyMovedToWindow();
  didAddSubview(view.get());
  markChanged();
}

void View::addSubview(std::shared_ptr<View> view) { attach(std::move(view), subviews_.size()); }
void View::insertSubview(std::shared_ptr<View> view, std::size_t index) { attach(std::move(view), index); }

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
  // An unknown sibling leaves the index at 0, so the view goes to the back; insertSubviewAbove
  // puts it at the front in that case.
  std::size_t index = 0;
  for (std::size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].get() == sibling) index = i;
  }
  attach(std::move(view), index);
}

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
  std::size_t index = subviews_.size();
  for (std::size_t i = 0; i < subviews_.size(); ++i) {
    if (subviews_[i].get() == sibling) index = i + 1;
  }
  attach(std::move(view), index);
}

void View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  // The copy keeps the view alive through the erase, which also invalidates the iterator.
  auto keep = *it;
  subviews_.erase(it);
  subviews_.push_back(keep);
  markChanged();
}

void View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& s) { return s.get() == view; });
  if (it == subviews_.end()) return;
  auto keep = *it;
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), keep);
  markChanged();
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // The parent's list may hold the last reference, so this one keeps the view alive until the
  // hooks below have run. It requires the view to be owned by a shared_ptr.
  auto keep = shared_from_this();
  // The window is found by walking up superview_, so the keyboard holder has to be dropped and the
  // old window noted before the link is cut.
  if (Window* w = window()) {
    if (View* fr = w->firstResponder(); fr && fr->isDescendantOf(this)) w->dropFirstResponder();
  }
  parent->willRemoveSubview(this);
  Window* oldWindow = window();
  auto& list = parent->subviews_;
  list.erase(std::remove_if(list.begin(), list.end(), [&](auto& s) { return s.get() == this; }), list.end());
  superview_ = nullptr;
  didMoveToSuperview();
  if (oldWindow) notifyMovedToWindow();
  markChanged();
}

void View::notifyMovedToWindow() {
  didMoveToWindow();
  // Iterates over a copy because a hook may add or remove subviews, which would invalidate the
  // iteration.
  auto subs = subviews_;
  for (auto& s : subs) s->notifyMovedToWindow();
}

bool View::isDescendantOf(const View* ancestor) const {
  for (const View* v = this; v; v = v->superview_) {
    if (v == ancestor) return true;
  }
  return false;
}

std::size_t View::indexInSuperview() const {
  // 0 is also the answer for a view without a superview, so it does not prove that the view is the
  // first child.
  if (!superview_) return 0;
  auto& list = superview_->subviews_;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == this) return i;
  }
  return 0;
}

Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  // The cast gives nullptr when the root of the tree is not a Window, as in a detached subtree.
  return dynamic_cast<Window*>(const_cast<View*>(v));
}

void View::setUserInteractionEnabled(bool enabled) {
  userInteraction_ = enabled;
  markChanged();
}

void View::offsetFromWindow(double& x, double& y) const {
  x = 0;
  y = 0;
  // The root's own frame is left out, since window coordinates start there. A view at (10, 20)
  // scrolled to bounds origin (0, 100) directly under the root gets the offset (10, -80), so its
  // point (0, 100) lands at (10, 20).
  for (const View* v = this; v->superview_; v = v->superview_) {
    x += v->frame_.x() - v->boundsOrigin_.x;
    y += v->frame_.y() - v->boundsOrigin_.y;
  }
}

Point View::convertPointTo(Point p, const View* to) const {
  double ox, oy;
  offsetFromWindow(ox, oy);
  Point w{p.x + ox, p.y + oy};
  // Conversions go through window coordinates, so both views need the same root. Passing nullptr
  // ends the mutual calls between the two methods.
  return to ? to->convertPointFrom(w, nullptr) : w;
}

Point View::convertPointFrom(Point p, const View* from) const {
  Point w = from ? from->convertPointTo(p, nullptr) : p;
  double ox, oy;
  offsetFromWindow(ox, oy);
  return {w.x - ox, w.y - oy};
}

// Offsets only shift, never scale or turn, so the size carries over unchanged.
Rect View::convertRectTo(const Rect& r, const View* to) const { return {convertPointTo(r.origin, to), r.size}; }
Rect View::convertRectFrom(const Rect& r, const View* from) const { return {convertPointFrom(r.origin, from), r.size}; }

bool View::pointInside(Point p) const { return bounds().contains(p); }

View* View::hitTest(Point p) {
  // A subview that sticks out of its parent gets no hit there, because the parent's own test fails
  // first. The test uses the model alpha and frames, so a moving view is hit at its destination,
  // not where it is drawn.
  if (hidden_ || !userInteraction_ || alpha_ <= 0.01 || !pointInside(p)) return nullptr;
  // Runs backwards because the front-most subview is last.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    View* s = it->get();
    Point local{p.x - s->frame_.x() + s->boundsOrigin_.x, p.y - s->frame_.y() + s->boundsOrigin_.y};
    if (View* hit = s->hitTest(local)) return hit;
  }
  return this;
}

void View::setNeedsLayout() { needsLayout_ = true; }

void View::layoutIfNeeded() {
  if (needsLayout_) {
    // Cleared before the call, so a setNeedsLayout() made during layoutSubviews survives for the
    // next pass.
    needsLayout_ = false;
    layoutSubviews();
  }
  // Descends even when this view needs no layout, since a child's flag is not passed up to its
  // ancestors. The copy lets layout code change the list.
  auto subs = subviews_;
  for (auto& s : subs) s->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const { return frame_.size; }

void View::sizeToFit() {
  Size s = sizeThatFits({frame_.width(), frame_.height()});
  setFrame({frame_.origin, s});
}

void View::setNeedsDisplay() { markChanged(); }

void View::resizeSubviews(Size old) {
  double dw = frame_.width() - old.width, dh = frame_.height() - old.height;
  // Each flexible part of an axis takes a share of the change in proportion to its current size
  // (equal shares when all of them are zero).
  auto distribute = [](double delta, double margin1, double size, double margin2, bool f1, bool fs, bool f2,
                       double& outPos, double& outSize) {
    double total = (f1 ? margin1 : 0) + (fs ? size : 0) + (f2 ? margin2 : 0);
    int count = (f1 ? 1 : 0) + (fs ? 1 : 0) + (f2 ? 1 : 0);
    double d1 = 0, ds = 0;
    if (count > 0) {
      // With x 20, width 60 and right margin 20, both margins flexible and a change of 100, the
      // left margin takes 100 * 20 / 40 = 50: x becomes 70 and the width stays 60. The right
      // margin is not returned; it is whatever remains.
      if (total > 0) {
        d1 = f1 ? delta * margin1 / total : 0;
        ds = fs ? delta * size / total : 0;
      } else {
        d1 = f1 ? delta / count : 0;
        ds = fs ? delta / count : 0;
      }
    }
    outPos = margin1 + d1;
    outSize = std::max(0.0, size + ds);
  };
  for (auto& s : subviews_) {
    unsigned m = s->autoresizing_;
    if (m == kAutoresizeNone) continue;
    Rect f = s->frame_;
    double x, w, y, h;
    distribute(dw, f.x(), f.width(), old.width - f.maxX(), m & kFlexibleLeftMargin, m & kFlexibleWidth,
               m & kFlexibleRightMargin, x, w);
    distribute(dh, f.y(), f.height(), old.height - f.maxY(), m & kFlexibleTopMargin, m & kFlexibleHeight,
               m & kFlexibleBottomMargin, y, h);
    // Going through setFrame carries the change on to deeper levels and, during a capture,
    // animates the subviews along with their parent.
    s->setFrame({x, y, w, h});
  }
}

void View::drawHierarchy(Canvas& canvas) const {
  double alpha = presentationAlpha();
  if (hidden_ || alpha <= 0.01 || layer_->isHidden()) return;
  // The two opacities multiply: 0.5 on the view and 0.5 on the layer draw at 0.25.
  double opacity = alpha * layer_->presentationOpacity();
  if (opacity <= 0.01) return;
  Rect frame = presentationFrame();
  canvas.save();
  canvas.translate(frame.x(), frame.y());
  // A layer animation may turn the view about its centre.
  if (const double turn = layer_->presentationRotation(); turn != 0) canvas.rotateAboutCentre(frame.size, turn);
  // Anything noticeably see-through is drawn as a group and faded once, so overlapping subviews do
  // not show through each other.
  bool group = opacity < 0.999;
  if (group) canvas.beginGroup();
  // Background, clip and border follow the animated size, while draw() gets the final bounds.
  Rect local(0, 0, frame.width(), frame.height());
  double radius = layer_->cornerRadius();
  // This inner save limits the clip and the scroll shift to the content. Both are undone before
  // the border is stroked, so it lies over the subviews and does not scroll.
  canvas.save();
  if (layer_->masksToBounds()) canvas.clipRoundedRect(local, radius);
  canvas.fillRoundedRect(local, radius, layer_->backgroundColor());
  canvas.translate(-boundsOrigin_.x, -boundsOrigin_.y);
  for (auto& s : layer_->sublayers()) s->drawAsSublayer(canvas);
  draw(canvas, bounds());
  for (auto& s : subviews_) s->drawHierarchy(canvas);
  drawOverSubviews(canvas, bounds());
  canvas.restore();
  if (layer_->borderWidth() > 0) canvas.strokeRoundedRect(local, radius, layer_->borderWidth(), layer_->borderColor());
  if (group) canvas.endGroup(opacity);
  canvas.restore();
}

bool View::becomeFirstResponder() {
  Window* w = window();
  if (!w || !canBecomeFirstResponder()) return false;
  return w->makeFirstResponder(this);
}

bool View::resignFirstResponder() {
  Window* w = window();
  // A view that does not hold the keyboard has nothing to give up, which counts as success.
  if (!w || w->firstResponder() != this) return true;
  return w->makeFirstResponder(nullptr);
}

bool View::isFirstResponder() const {
  Window* w = window();
  return w && w->firstResponder() == this;
}

void View::touchesBegan(const Touch& t) {
  // Passed up unchanged until an override takes it; touches are in window coordinates, so no
  // conversion is needed.
  if (superview_) superview_->touchesBegan(t);
}
void View::touchesMoved(const Touch& t) {
  if (superview_) superview_->touchesMoved(t);
}
void View::touchesEnded(const Touch& t) {
  if (superview_) superview_->touchesEnded(t);
}
void View::touchesCancelled(const Touch& t) {
  if (superview_) superview_->touchesCancelled(t);
}

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> r) {
  if (!r) return;
  // A recognizer has a single view_, so it leaves its former view first; the parameter keeps it
  // alive meanwhile.
  if (r->view_ && r->view_ != this) r->view_->removeGestureRecognizer(r.get());
  r->view_ = this;
  recognizers_.push_back(std::move(r));
}

void View::removeGestureRecognizer(const GestureRecognizer* r) {
  auto it = std::find_if(recognizers_.begin(), recognizers_.end(), [&](auto& x) { return x.get() == r; });
  if (it == recognizers_.end()) return;
  (*it)->view_ = nullptr;
  recognizers_.erase(it);
}

void View::animate(double duration, const std::function<void()>& changes, std::function<void(bool)> completion) {
  Animator::animate(duration, changes, std::move(completion));
}

void View::transition(View& from, std::shared_ptr<View> to, double duration, ViewTransition kind,
                      std::function<void(bool)> completion) {
  // Indexed by the enum's value, so the order must match ViewTransition.
  static const char* kNames[] = {"flipFromLeft",  "flipFromRight", "curlUp",        "curlDown",
                                 "crossDissolve", "flipFromTop",   "flipFromBottom"};
  if (View* parent = from.superview(); parent && to) {
    // The index is read before the removal, after which it would be 0. `keep` holds `from` alive,
    // as the parent may have been its only owner.
    std::size_t index = from.indexInSuperview();
    auto keep = from.shared_from_this();
    from.removeFromSuperview();
    parent->insertSubview(std::move(to), index);
  }
  // Started even when nothing was swapped, so the completion is handed on in either case.
  Animator::start(AnimationRecord::Kind::Transition, kNames[static_cast<int>(kind)], {}, duration,
                  std::move(completion));
}

}  // namespace zuvo::platform::ui
