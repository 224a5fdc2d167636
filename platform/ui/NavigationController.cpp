/*
 * Keeps a stack of screens and shows the top one below a navigation bar. Push, pop and
 * setViewControllers() first edit stack_, then pass the old top and the removed screens to
 * changeTop(), which updates the bar and either swaps the views quietly or runs an appearance
 * transition. pending_ holds the running transition, which is ended before another change goes
 * ahead. When the controller itself appears or disappears, the forwardAppearance methods pass that
 * on to the top screen.
 */
#include "platform/ui/NavigationController.h"

#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/ProgrammingError.h"
#include "platform/ui/View.h"

namespace zuvo::platform::ui {

NavigationController::NavigationController() : bar_(std::make_shared<NavigationBar>()) {}

std::shared_ptr<NavigationController> NavigationController::create(std::shared_ptr<ViewController> root) {
  // The screens are set after construction because adopt() gives them weak references to the
  // controller, which needs a shared owner first.
  auto nav = std::make_shared<NavigationController>();
  if (root) nav->setViewControllers({std::move(root)}, false);
  return nav;
}

void NavigationController::loadView() {
  Rect frame({0, 0}, Application::shared().applicationFrame().size);
  auto root = std::make_shared<View>(frame);
  root->setBackgroundColor(Color::whiteColor());
  content_ = std::make_shared<View>();
  content_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  root->addSubview(content_);
  bar_->setAutoresizingMask(kFlexibleWidth);
  root->addSubview(bar_);
  // The view must be set before layoutBar(), which does nothing until it is loaded. layoutBar() in
  // turn comes before placeTopView(), which sizes the screen to content_.
  setView(root);
  bar_->setBackAction([this] { popViewController(true); });
  layoutBar();
  placeTopView();
}

Rect NavigationController::contentFrame() const {
  double w = isViewLoaded() ? const_cast<NavigationController*>(this)->view().bounds().width()
                            : Application::shared().applicationFrame().width();
  double h = isViewLoaded() ? const_cast<NavigationController*>(this)->view().bounds().height()
                            : Application::shared().applicationFrame().height();
  // In a view of 320 by 460 the content is 416 high and starts at 44; with the bar hidden it takes
  // the full 460 from 0.
  double top = barHidden_ ? 0 : NavigationBar::kHeight;
  return {0, top, w, std::max(0.0, h - top)};
}

void NavigationController::layoutBar() {
  // content_ does not exist before loading. A barHidden_ set earlier is kept and takes effect when
  // loadView() calls this.
  if (!isViewLoaded()) return;
  bar_->setFrame({0, 0, view().bounds().width(), NavigationBar::kHeight});
  bar_->setHidden(barHidden_);
  content_->setFrame(contentFrame());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
  barHidden_ = hidden;
  layoutBar();
  View::markChanged();
}

void NavigationController::placeTopView() {
  if (!content_) return;
  ViewController* top = topViewController();
  for (auto& s : std::vector<std::shared_ptr<View>>(content_->subviews())) {
    // A top view that is already in place stays there, so it is not taken out and put back when
    // only lower screens change.
    if (!top || !top->isViewLoaded() || s.get() != top->viewPtr().get()) s->removeFromSuperview();
  }
  if (!top) return;
  auto v = top->viewPtr();
  v->setFrame(content_->bounds());
  // The flexible flags are added to the screen's own mask, not put in its place.
  v->setAutoresizingMask(v->autoresizingMask() | kFlexibleWidth | kFlexibleHeight);
  if (v->superview() != content_.get()) content_->addSubview(v);
}

void NavigationController::syncBar() {
  std::vector<std::shared_ptr<NavigationItem>> items;
  for (auto& vc : stack_) items.push_back(vc->navigationItemPtr());
  bar_->setItems(std::move(items));
}

void NavigationController::adopt(const std::shared_ptr<ViewController>& c) {
  // A screen that already belongs to this controller passes without a report, so
  // setViewControllers() can adopt the ones it keeps again.
  if (auto nav = c->navigationController_.lock(); nav && nav.get() != this) {
    reportProgrammingError("a screen is pushed onto a second navigation controller");
  }
  c->navigationController_ = weakAs<NavigationController>();
}

void NavigationController::release(const std::shared_ptr<ViewController>& c) {
  // The link is cleared only while it still points here; a screen that has since gone to another
  // controller keeps its new one.
  if (c->navigationController_.lock().get() == this) c->navigationController_.reset();
}

ViewController* NavigationController::visibleViewController() const {
  if (auto p = presentedViewControllerPtr()) return p.get();
  return topViewController();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
  if (!controller) return;
  for (auto& vc : stack_) {
    if (vc == controller) {
      reportProgrammingError("pushing a screen that is already on the stack");
      return;
    }
  }
  std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
  adopt(controller);
  stack_.push_back(std::move(controller));
  changeTop(from, {}, animated, "push");
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
  // The root screen cannot be popped; the back action relies on this too.
  if (stack_.size() < 2) return nullptr;
  auto popped = stack_.back();
  stack_.pop_back();
  changeTop(popped, {popped}, animated, "pop");
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* target,
                                                                                       bool animated) {
  // The stack size stands for not found. With A, B, C, D and target B the index is 1, C and D are
  // popped and D is the old top. A target that is missing or already on top gives an empty result
  // and no transition.
  std::size_t index = stack_.size();
  for (std::size_t i = 0; i < stack_.size(); ++i) {
    if (stack_[i].get() == target) index = i;
  }
  if (index >= stack_.size() || index + 1 == stack_.size()) return {};
  std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                                                      stack_.end());
  auto from = stack_.back();
  stack_.resize(index + 1);
  changeTop(from, popped, animated, "pop");
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
  // front() on an empty vector is undefined, hence the early return.
  if (stack_.empty()) return {};
  return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated) {
  std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
  // Worked out before stack_ is replaced. Going from A, B to B, null, C, B removes A and leaves B,
  // C: nulls are skipped and the first of two equal entries stays.
  std::vector<std::shared_ptr<ViewController>> removed;
  for (auto& old : stack_) {
    bool kept = false;
    for (auto& c : controllers) kept = kept || c == old;
    if (!kept) removed.push_back(old);
  }
  std::vector<std::shared_ptr<ViewController>> unique;
  for (auto& c : controllers) {
    if (!c) continue;
    bool dup = false;
    for (auto& u : unique) dup = dup || u == c;
    if (!dup) unique.push_back(c);
  }
  stack_ = std::move(unique);
  for (auto& c : stack_) adopt(c);
  changeTop(from, std::move(removed), animated, "setViewControllers");
}

void NavigationController::changeTop(std::shared_ptr<ViewController> from,
                                     std::vector<std::shared_ptr<ViewController>> removed, bool animated,
                                     const char* kind) {
  if (pending_) Animator::end(pending_, true);
  syncBar();
  std::shared_ptr<ViewController> to = stack_.empty() ? nullptr : stack_.back();
  bool visible = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
  // Nothing to animate when the view is not loaded, the controller is off screen, or the top is
  // unchanged because only lower screens differ. The removed screens are then released at once,
  // and no appearance calls or delegate calls are made.
  if (!isViewLoaded() || !visible || from == to) {
    if (isViewLoaded()) placeTopView();
    for (auto& r : removed) release(r);
    forwardedTo_ = to;
    return;
  }
  if (to) to->viewPtr();
  if (to) {
    if (auto d = delegate_.lock()) d->navigationControllerWillShowViewController(*this, *to, animated);
  }
  // Only the old and the new top take part in the transition; screens popped from between them are
  // just released at its end.
  if (from) from->beginAppearanceTransition(false, animated);
  if (to) to->beginAppearanceTransition(true, animated);
  forwardedTo_ = to;
  placeTopView();
  std::weak_ptr<NavigationController> weakSelf = weakAs<NavigationController>();
  pending_ = 0;
  pending_ = Animator::start(AnimationRecord::Kind::Transition, kind, {}, animated ? kTransitionDuration : 0,
                             [weakSelf, from, to, removed, animated](bool) {
                               // The callback holds the screens strongly and the controller
                               // weakly, so both screens get their end calls even if the
                               // controller is gone. Removed screens are released after those
                               // calls, so a popped screen can still reach its navigation
                               // controller while it finishes disappearing.
                               auto self = weakSelf.lock();
                               if (self) self->pending_ = 0;
                               if (from) from->endAppearanceTransition();
                               if (to) to->endAppearanceTransition();
                               if (self) {
                                 for (auto& r : removed) self->release(r);
                                 if (auto d = self->delegate_.lock(); d && to) {
                                   d->navigationControllerDidShowViewController(*self, *to, animated);
                                 }
                               }
                             });
}

void NavigationController::forwardAppearanceBegin(bool appearing, bool animated) {
  if (pending_) Animator::end(pending_, true);
  auto top = stack_.empty() ? nullptr : stack_.back();
  if (!top) return;
  if (appearing) {
    // The top view is in place before the delegate and the screen hear that it will show.
    placeTopView();
    if (auto d = delegate_.lock()) d->navigationControllerWillShowViewController(*this, *top, animated);
  }
  forwardedTo_ = top;
  top->beginAppearanceTransition(appearing, animated);
}

void NavigationController::forwardAppearanceEnd() {
  // The reference is weak, so a screen destroyed between begin and end is simply passed over.
  if (auto top = forwardedTo_.lock()) top->endAppearanceTransition();
}

}  // namespace zuvo::platform::ui
