#pragma once
// The window: the root of a view tree, with a status bar strip, the root view controller's view below
// it, modal views above, and the keyboard and the alert layer always in front. It holds the first
// responder and shows the keyboard while a text view holds it. Touches from the pointer (the desktop
// window) and from the test driver enter here.

#include <memory>

#include "platform/ui/View.h"

namespace zuvo::platform::ui {

class TextInput;
class ViewController;

class Window : public View {
public:
  static constexpr double kStatusBarHeight = 20;

  explicit Window(const Rect& frame);
  ~Window() override;
  const char* className() const override { return "Window"; }
  // A window of the application's screen size.
  static std::shared_ptr<Window> create();

  void setRootViewController(std::shared_ptr<ViewController> controller);
  ViewController* rootViewController() const { return root_.get(); }
  std::shared_ptr<ViewController> rootViewControllerPtr() const { return root_; }
  // The frame of the root view controller's view and of modal views (below the status bar).
  Rect contentFrame() const;

  void makeKeyAndVisible();
  bool isKeyWindow() const;
  bool isVisible() const { return visible_; }

  View* firstResponder() const { return firstResponder_.lock().get(); }
  // Makes `view` (or nobody) first responder, through the views' hooks; false when refused.
  bool makeFirstResponder(View* view);
  // Takes first responder away without asking (its view leaves the window).
  void dropFirstResponder();

  // The keyboard shows while the first responder types text and no other screen covers it (a
  // screen presented over it hides the keyboard; dismissing that screen shows it again).
  bool isKeyboardShown() const { return keyboardShown_; }
  Rect keyboardFrame() const;
  View& keyboardView() { return *keyboardView_; }
  // The text view that typing goes to: the first responder while the keyboard shows, else nullptr.
  TextInput* activeTextInput() const;
  // Moves the keyboard to the next text view of the front screen in reading order (top to bottom,
  // left to right, round to the first), as the Tab key does; false when there is none to take it.
  bool focusNextTextInput();

  // Alerts and action sheets live here, in front of everything else.
  View& popupLayer() { return *popupLayer_; }

  // Touches by pointer, in window coordinates: down hit-tests, move and up go to the same view.
  bool pointerDown(Point p);
  void pointerMoved(Point p);
  void pointerUp(Point p);
  void pointerCancelled();
  // A touch going down on `target` at `p` (window coordinates), without hit testing.
  void beginTouch(View& target, Point p);
  bool isTracking() const { return !tracking_.expired(); }

protected:
  void didAddSubview(View* view) override;
  void willRemoveSubview(View* view) override;
  void frameSizeChanged(Size oldSize) override;

private:
  // `leaving` is a subview about to be removed, counted as gone.
  void updateKeyboard(const View* leaving = nullptr);
  // The view of the screen presented last over the root that sits in this window (not counting
  // `leaving`), or nullptr when nothing is presented.
  View* frontPresentedView(const View* leaving = nullptr) const;
  void keepOverlaysInFront();
  void layoutOverlays();

  std::shared_ptr<ViewController> root_;
  std::weak_ptr<View> firstResponder_;
  bool visible_ = false;
  bool keyboardShown_ = false;
  std::shared_ptr<View> statusBar_;
  std::shared_ptr<View> keyboardView_;
  std::weak_ptr<View> keyboardTarget_;  // the text view the keyboard was last prepared for
  std::shared_ptr<View> popupLayer_;
  std::weak_ptr<View> tracking_;
  std::vector<std::weak_ptr<GestureRecognizer>> trackingRecognizers_;
  Touch touch_;
  bool reordering_ = false;
};

}  // namespace zuvo::platform::ui
