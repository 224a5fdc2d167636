#include "platform/ui/Window.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardPanel.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {
namespace {

// Dims the screen behind the front alert; takes every touch that misses the alert.
class PopupLayer : public View {
public:
  const char* className() const override { return "PopupLayer"; }
  void draw(Canvas& canvas, const Rect& b) const override { canvas.fillRect(b, Color::black().withAlpha(0.4)); }
};

}  // namespace

Window::Window(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::black());
  statusBar_ = View::make(Rect(0, 0, frame.width(), kStatusBarHeight));
  statusBar_->setBackgroundColor(Color::black());
  statusBar_->setUserInteractionEnabled(false);
  statusBar_->setAutoresizingMask(kFlexibleWidth);
  keyboardView_ = std::make_shared<KeyboardPanel>();
  keyboardView_->setHidden(true);
  popupLayer_ = std::make_shared<PopupLayer>();
  popupLayer_->setHidden(true);
  keepOverlaysInFront();
}

Window::~Window() = default;

std::shared_ptr<Window> Window::create() {
  auto w = std::make_shared<Window>(Application::shared().screenBounds());
  Application::shared().addWindow(w);
  return w;
}

Rect Window::contentFrame() const {
  // A 320 by 480 window gives {0, 20, 320, 460}.
  return {0, kStatusBarHeight, bounds().width(), bounds().height() - kStatusBarHeight};
}

void Window::keepOverlaysInFront() {
  // Inserting the status bar reports back through didAddSubview(), which calls this method again;
  // the flag ends that recursion.
  if (reordering_) return;
  reordering_ = true;
  if (statusBar_->superview() != this) insertSubview(statusBar_, 0);
  addSubview(keyboardView_);
  addSubview(popupLayer_);
  layoutOverlays();
  reordering_ = false;
}

void Window::layoutOverlays() {
  keyboardView_->setFrame(keyboardFrame());
  popupLayer_->setFrame(bounds());
}

void Window::didAddSubview(View* view) {
  if (view == keyboardView_.get() || view == popupLayer_.get()) return;
  keepOverlaysInFront();
  // A screen put over the text view that holds the keyboard covers it.
  updateKeyboard();
}

void Window::willRemoveSubview(View* view) {
  if (view == keyboardView_.get() || view == popupLayer_.get() || view == statusBar_.get()) return;
  updateKeyboard(view);
}

View* Window::frontPresentedView(const View* leaving) const {
  View* front = nullptr;
  for (ViewController* vc = root_ ? root_->presentedViewController() : nullptr; vc;
       vc = vc->presentedViewController()) {
    if (!vc->isViewLoaded()) continue;
    View* v = vc->viewPtr().get();
    if (v != leaving && v->superview() == this) front = v;
  }
  return front;
}

TextInput* Window::activeTextInput() const {
  return keyboardShown_ ? dynamic_cast<TextInput*>(firstResponder()) : nullptr;
}

bool Window::focusNextTextInput() {
  View* front = frontPresentedView();
  if (!front) front = root_ && root_->isViewLoaded() ? root_->viewPtr().get() : this;
  std::vector<TextInput*> inputs;
  std::function<void(View&)> collect = [&](View& v) {
    if (v.isHidden() || v.alpha() <= 0.01 || !v.isUserInteractionEnabled()) return;
    if (auto* t = dynamic_cast<TextInput*>(&v); t && t->canBecomeFirstResponder()) inputs.push_back(t);
    for (auto& s : v.subviews()) collect(*s);
  };
  collect(*front);
  if (inputs.empty()) return false;
  // Reading order: top to bottom, then left to right.
  auto origin = [](const TextInput* t) { return t->convertPointTo({0, 0}, nullptr); };
  std::stable_sort(inputs.begin(), inputs.end(), [&](const TextInput* a, const TextInput* b) {
    Point pa = origin(a), pb = origin(b);
    return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
  });
  auto current = std::find(inputs.begin(), inputs.end(), firstResponder());
  for (std::size_t step = 1; step <= inputs.size(); ++step) {
    std::size_t start =
        current == inputs.end() ? inputs.size() - 1 : static_cast<std::size_t>(current - inputs.begin());
    TextInput* next = inputs[(start + step) % inputs.size()];
    if (next == firstResponder()) return true;
    if (next->becomeFirstResponder()) return true;
  }
  return false;
}

void Window::frameSizeChanged(Size) { layoutOverlays(); }

void Window::setRootViewController(std::shared_ptr<ViewController> controller) {
  if (controller == root_) return;
  auto old = root_;
  // The two transitions interleave: old begins, new begins, old ends, new ends. A window that is
  // not yet visible makes none of these calls.
  if (old && visible_) old->beginAppearanceTransition(false, false);
  if (old && old->isViewLoaded()) old->viewPtr()->removeFromSuperview();
  root_ = std::move(controller);
  if (root_) {
    auto v = root_->viewPtr();
    v->setFrame(contentFrame());
    // Index 1 is right above the status bar, so the new root view goes below whatever else is
    // already in the window.
    insertSubview(v, statusBar_->superview() == this ? 1 : 0);
    keepOverlaysInFront();
    if (visible_) root_->beginAppearanceTransition(true, false);
  }
  if (old && visible_) old->endAppearanceTransition();
  if (root_ && visible_) root_->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
  keepOverlaysInFront();
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  Application::shared().addWindow(self);
  Application::shared().setKeyWindow(self);
  // Later calls still make the window key, but the root screen must not be told a second time that
  // it appears.
  if (visible_) return;
  visible_ = true;
  markChanged();
  if (root_) {
    root_->beginAppearanceTransition(true, false);
    root_->endAppearanceTransition();
  }
}

bool Window::isKeyWindow() const { return Application::hasCurrent() && Application::shared().keyWindow() == this; }

bool Window::makeFirstResponder(View* view) {
  View* old = firstResponder();
  if (old == view) return true;
  if (view && (view->window() != this || !view->canBecomeFirstResponder())) return false;
  // The new view is asked before the old one, so if it declines, the old holder has not been asked
  // to resign.
  if (view && !view->willBecomeFirstResponder()) return false;
  if (old && !old->willResignFirstResponder()) return false;
  // firstResponder_ is only a weak reference; this strong one keeps the old view alive through the
  // hooks below.
  auto keepOld = old ? old->weak_from_this().lock() : nullptr;
  // Set before the two "did" hooks, so firstResponder() already gives the new holder inside them.
  firstResponder_ = view ? view->weak_from_this() : std::weak_ptr<View>();
  if (old) old->didResignFirstResponder();
  if (view) view->didBecomeFirstResponder();
  updateKeyboard();
  return true;
}

void Window::dropFirstResponder() {
  auto old = firstResponder_.lock();
  if (!old) return;
  firstResponder_.reset();
  old->didResignFirstResponder();
  updateKeyboard();
}

Rect Window::keyboardFrame() const {
  return {0, bounds().height() - kKeyboardHeight, bounds().width(), kKeyboardHeight};
}

void Window::updateKeyboard(const View* leaving) {
  View* fr = firstResponder();
  // The keyboard types into the text view holding it only while no presented screen covers that view.
  View* front = fr ? frontPresentedView(leaving) : nullptr;
  bool wants = fr && fr->wantsKeyboard() && (!front || fr->isDescendantOf(front));
  if (wants) {
    if (auto* input = dynamic_cast<TextInput*>(fr); input && input != keyboardTarget_.lock().get()) {
      static_cast<KeyboardPanel&>(*keyboardView_).prepareFor(*input);
      keyboardTarget_ = input->weak_from_this();
    }
  } else {
    keyboardTarget_.reset();
  }
  if (wants == keyboardShown_) return;
  keyboardShown_ = wants;
  keyboardView_->setHidden(!wants);
  Rect shown = keyboardFrame();
  Rect hidden = shown.offsetBy(0, kKeyboardHeight);
  ValueDict info;
  info[kKeyboardFrameBeginKey] = rectValue(wants ? hidden : shown);
  info[kKeyboardFrameEndKey] = rectValue(wants ? shown : hidden);
  info[kKeyboardAnimationDurationKey] = kKeyboardAnimationDuration;
  NotificationCenter::defaultCenter().post(wants ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, this,
                                           std::move(info));
}

void Window::beginTouch(View& target, Point p) {
  if (auto t = tracking_.lock()) {
    tracking_.reset();
    t->touchesCancelled(touch_);
  }
  // Both points start at p. The window later overwrites windowLocation only, so the other still
  // tells where the touch went down.
  touch_ = Touch{p, p, 1};
  tracking_ = target.weak_from_this();
  trackingRecognizers_.clear();
  for (View* v = &target; v; v = v->superview()) {
    for (auto& r : v->gestureRecognizers()) {
      if (r->isEnabled()) trackingRecognizers_.push_back(r);
    }
  }
  // Recognizers run before the view does, and their handlers may drop the target; this reference
  // keeps it alive until touchesBegan() returns.
  auto keep = target.shared_from_this();
  for (auto& w : trackingRecognizers_) {
    if (auto r = w.lock()) r->touchBegan(touch_);
  }
  target.touchesBegan(touch_);
}

bool Window::pointerDown(Point p) {
  View* hit = hitTest(p);
  if (!hit) return false;
  beginTouch(*hit, p);
  return true;
}

void Window::pointerMoved(Point p) {
  auto t = tracking_.lock();
  if (!t) return;
  touch_.windowLocation = p;
  for (auto& w : trackingRecognizers_) {
    if (auto r = w.lock()) r->touchMoved(touch_);
  }
  t->touchesMoved(touch_);
}

void Window::pointerUp(Point p) {
  auto t = tracking_.lock();
  if (!t) return;
  touch_.windowLocation = p;
  // Tracking ends before any handler runs, so isTracking() is false inside them and a handler may
  // begin a new touch.
  tracking_.reset();
  // The list is moved into a local because a touch begun by a handler refills the member while
  // this loop still needs the old entries.
  auto recognizers = std::move(trackingRecognizers_);
  trackingRecognizers_.clear();
  t->touchesEnded(touch_);
  for (auto& w : recognizers) {
    if (auto r = w.lock()) r->touchEnded(touch_);
  }
}

void Window::pointerCancelled() {
  auto t = tracking_.lock();
  if (!t) return;
  tracking_.reset();
  auto recognizers = std::move(trackingRecognizers_);
  trackingRecognizers_.clear();
  t->touchesCancelled(touch_);
  for (auto& w : recognizers) {
    if (auto r = w.lock()) r->touchCancelled(touch_);
  }
}

}  // namespace zuvo::platform::ui
