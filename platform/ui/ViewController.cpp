/*
 * Manages a screen's lazily loaded view, its place among container controllers, its appearance
 * callbacks and modal presentation. Appearance moves through a begin and an end call: begin fires
 * the "will" hook and end the "did" hook, both forwarded to contained controllers. Presenting and
 * dismissing work on the outermost container, change the view tree at once and leave the end calls
 * to the completion of an Animator transition. A host has one presented_ screen and one
 * pendingTransition_ slot, so a running transition is ended before the next begins.
 */
#include "platform/ui/ViewController.h"

#include <deque>
#include <unordered_set>

#include "platform/base/Log.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgrammingError.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace zuvo::platform::ui {

namespace {
constexpr double kModalDuration = 0.4;
}

ViewController::ViewController(std::string interfaceFile) : interfaceFile_(std::move(interfaceFile)) {}

ViewController::~ViewController() {
  // By now weak pointers to this controller have expired, so the transition callbacks that lock it
  // as host leave it alone.
  if (pendingTransition_) Animator::end(pendingTransition_, true);
}

View& ViewController::view() { return *viewPtr(); }

std::shared_ptr<View> ViewController::viewPtr() {
  if (view_) return view_;
  // A loadView that reads view() would otherwise recurse without end. The caller gets a temporary
  // view that is not stored.
  if (loading_) {
    reportProgrammingError(std::string(className()) + ": view accessed while it loads");
    return std::make_shared<View>();
  }
  loading_ = true;
  loadView();
  if (!view_) view_ = std::make_shared<View>(Rect({0, 0}, Application::shared().applicationFrame().size));
  // Cleared before viewDidLoad so that the hook can use view() normally. The copy in keep gives
  // the caller a valid view even if the hook resets view_.
  loading_ = false;
  auto keep = view_;
  viewDidLoad();
  return view_ ? view_ : keep;
}

void ViewController::setView(std::shared_ptr<View> view) {
  view_ = std::move(view);
  View::markChanged();
}

void ViewController::loadView() {
  if (interfaceFile_.empty()) return;
  auto top = InterfaceRegistry::load(interfaceFile_, *this);
  // A view set while the interface loads takes precedence over the first top-level object.
  if (!view_ && top && !top->empty()) view_ = top->front();
}

void ViewController::didReceiveMemoryWarning() {
  // A view in a window is in use and is kept. Once dropped, the next viewPtr call loads it again
  // and viewDidLoad runs again, so that hook must bear repetition.
  if (!view_ || view_->window()) return;
  view_->removeFromSuperview();
  view_.reset();
  viewDidUnload();
}

void ViewController::setTitle(std::string title) {
  title_ = title;
  navigationItem().setTitle(std::move(title));
}

NavigationItem& ViewController::navigationItem() { return *navigationItemPtr(); }

std::shared_ptr<NavigationItem> ViewController::navigationItemPtr() {
  // The item is made on first use and picks up the title set so far; later changes reach it
  // through setTitle.
  if (!navigationItem_) {
    navigationItem_ = std::make_shared<NavigationItem>();
    navigationItem_->setTitle(title_);
  }
  return navigationItem_;
}

NavigationController* ViewController::navigationController() const {
  if (auto nav = navigationController_.lock()) return nav.get();
  // A child without its own navigation controller uses the nearest one found up its chain of
  // parents.
  if (auto parent = parent_.lock()) return parent->navigationController();
  return nullptr;
}

ViewController* ViewController::parentViewController() const {
  if (auto nav = navigationController_.lock()) return nav.get();
  return parent_.lock().get();
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
  if (!child || child.get() == this) return;
  // Leaving the old parent first keeps the child in one children_ list at a time. No appearance
  // hooks are called here; that is left to the container.
  child->removeFromParentViewController();
  child->parent_ = weakAs<ViewController>();
  children_.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
  auto parent = parent_.lock();
  // Cleared before the erase below, which may release the last reference to this controller. After
  // that erase nothing touches its members.
  parent_.reset();
  if (!parent) return;
  auto& list = parent->children_;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == this) {
      list.erase(it);
      break;
    }
  }
}

ViewController* ViewController::outermostContainer() {
  ViewController* vc = this;
  while (ViewController* p = vc->parentViewController()) vc = p;
  return vc;
}

Window* ViewController::windowForPresentation() {
  if (view_) {
    if (Window* w = view_->window()) return w;
  }
  // A view that is not loaded or not in a window gives no window of its own, so the key window is
  // used without forcing a load.
  return Application::shared().keyWindow();
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  if (appearing) {
    // Repeating the current direction does nothing, so hooks do not fire twice. Reversing midway
    // is allowed: Appearing goes straight to Disappearing and viewDidAppear is skipped.
    if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
    // Loads the view first so that viewDidLoad comes before viewWillAppear.
    viewPtr();
    appearance_ = Appearance::Appearing;
    appearingAnimated_ = animated;
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
    appearance_ = Appearance::Disappearing;
    appearingAnimated_ = animated;
    viewWillDisappear(animated);
  }
  forwardAppearanceBegin(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  // Acts just on a begun transition, so a second end call is harmless. The animated value is the
  // one stored by the latest begin.
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(appearingAnimated_);
    forwardAppearanceEnd();
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(appearingAnimated_);
    forwardAppearanceEnd();
  }
}

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller, bool animated,
                                                std::function<void()> completion) {
  if (!controller) return;
  ViewController* host = outermostContainer();
  // A refused presentation returns without running completion, here and in the check below.
  if (host->presented_) {
    logWarning("ui", std::string(className()) + " already presents a screen; presenting another is refused");
    return;
  }
  if (controller->presentingViewController() || controller->parentViewController()) {
    reportProgrammingError("presenting a screen that is already presented or contained");
    return;
  }
  if (host->pendingTransition_) Animator::end(host->pendingTransition_, true);
  Window* window = host->windowForPresentation();
  host->presented_ = controller;
  // The host owns the presented controller, while the way back is weak so the two do not keep each
  // other alive.
  controller->presenting_ = host->weakAs<ViewController>();
  auto view = controller->viewPtr();
  bool visible = window && window->isVisible();
  if (window) {
    view->setFrame(window->contentFrame());
    window->addSubview(view);
  }
  // Recorded before the begin calls change the state, so the completion ends just what was begun.
  // In a window that is not visible neither side gets appearance calls.
  bool hostShown = host->appearance_ == Appearance::Appeared || host->appearance_ == Appearance::Appearing;
  if (visible && hostShown) host->beginAppearanceTransition(false, animated);
  if (visible) controller->beginAppearanceTransition(true, animated);
  std::weak_ptr<ViewController> weakHost = host->weakAs<ViewController>();
  std::weak_ptr<ViewController> weakVc = controller;
  bool hideHost = visible && hostShown;
  host->pendingTransition_ = 0;
  std::uint64_t id =
      Animator::start(AnimationRecord::Kind::Transition, "present", {}, animated && visible ? kModalDuration : 0,
                      [weakHost, weakVc, hideHost, visible, completion](bool) {
                        auto h = weakHost.lock();
                        // Cleared before the hooks so that a hook that presents or dismisses does
                        // not try to end this same transition. The caller's completion runs last,
                        // after both sides have settled.
                        if (h) h->pendingTransition_ = 0;
                        if (auto vc = weakVc.lock(); vc && visible) vc->endAppearanceTransition();
                        if (h && hideHost) h->endAppearanceTransition();
                        if (completion) completion();
                      });
  host->pendingTransition_ = id;
}

void ViewController::dismissModalViewController(bool animated, std::function<void()> completion) {
  ViewController* host = outermostContainer();
  // Works from either side. With A presenting B and B presenting C, a call on B or on C removes C,
  // while a call on A removes B after C.
  if (host->presented_) {
    host->dismissPresented(animated, std::move(completion));
  } else if (auto presenter = host->presenting_.lock()) {
    presenter->dismissPresented(animated, std::move(completion));
  }
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion) {
  // This copy keeps the controller alive after presented_ is reset below.
  auto vc = presented_;
  if (!vc) return;
  // Screens stacked above go first, without animation, so none is left presented by a controller
  // that is itself leaving.
  if (vc->presented_) vc->dismissPresented(false, {});
  if (pendingTransition_) Animator::end(pendingTransition_, true);
  if (vc->pendingTransition_) Animator::end(vc->pendingTransition_, true);
  Window* window = vc->isViewLoaded() ? vc->viewPtr()->window() : nullptr;
  bool visible = window && window->isVisible();
  bool vcShown = vc->appearance_ == Appearance::Appeared || vc->appearance_ == Appearance::Appearing;
  bool hostHidden = appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing;
  // The host gets appearance calls only if it was hidden and its view is in the same window that
  // is being uncovered.
  bool showHost = visible && hostHidden && view_ && view_->window() == window;
  // Begun before the view is removed, so viewWillDisappear still finds it in its window.
  // viewDidDisappear comes later, from the completion.
  if (vcShown) vc->beginAppearanceTransition(false, animated);
  if (showHost) beginAppearanceTransition(true, animated);
  if (vc->isViewLoaded()) vc->viewPtr()->removeFromSuperview();
  presented_.reset();
  vc->presenting_.reset();
  std::weak_ptr<ViewController> weakHost = weakAs<ViewController>();
  pendingTransition_ = 0;
  std::uint64_t id =
      Animator::start(AnimationRecord::Kind::Transition, "dismiss", {}, animated && visible ? kModalDuration : 0,
                      [weakHost, vc, vcShown, showHost, completion](bool) {
                        auto h = weakHost.lock();
                        if (h) h->pendingTransition_ = 0;
                        if (vcShown) vc->endAppearanceTransition();
                        if (h && showHost) h->endAppearanceTransition();
                        if (completion) completion();
                      });
  pendingTransition_ = id;
}

View* ViewController::getFirstResponder() {
  // Searching does not load the view.
  if (!view_) return nullptr;
  std::deque<View*> queue{view_.get()};
  std::unordered_set<View*> visited;
  while (!queue.empty()) {
    View* v = queue.front();
    queue.pop_front();
    // Breadth first, so views nearer the root are checked earlier. The visited set keeps a view
    // from being expanded twice.
    if (!visited.insert(v).second) continue;
    for (auto& s : v->subviews()) queue.push_back(s.get());
    if (v->isFirstResponder()) return v;
  }
  return nullptr;
}

}  // namespace zuvo::platform::ui
