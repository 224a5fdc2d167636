#pragma once
// A stack of screens under a navigation bar. Pushing, popping and replacing the stack change the
// stack at once; while the navigation controller is on screen each change also runs, in this order:
// the new top's view loads (viewDidLoad), the delegate hears willShowViewController, the old top gets
// viewWillDisappear and the new one viewWillAppear; when the transition ends (on the clock when
// animated) the old top gets viewDidDisappear, the new one viewDidAppear, and the delegate hears
// didShowViewController. A change started while another transition runs ends that one first.
// The delegate is held weakly.

#include <memory>
#include <vector>

#include "platform/ui/NavigationBar.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {

class NavigationController;

class NavigationControllerDelegate {
public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void navigationControllerWillShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
  virtual void navigationControllerDidShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
  static constexpr double kTransitionDuration = 0.35;

  NavigationController();
  static std::shared_ptr<NavigationController> create(std::shared_ptr<ViewController> root = nullptr);
  const char* className() const override { return "NavigationController"; }

  void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
  // Pops the top screen (never the last one); returns it, or nullptr.
  std::shared_ptr<ViewController> popViewController(bool animated);
  // Pops down to `controller`; returns the popped screens (empty when it is not on the stack).
  std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller, bool animated);
  std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  ViewController* topViewController() const { return stack_.empty() ? nullptr : stack_.back().get(); }
  // The screen presented over this controller, else the top one.
  ViewController* visibleViewController() const;

  NavigationBar& navigationBar() { return *bar_; }
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);

  void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  // A screen leaving the role stops being the delegate.
  void clearDelegate() { delegate_.reset(); }
  NavigationControllerDelegate* delegate() const { return delegate_.lock().get(); }

  void loadView() override;
  // The area below the bar in which the top screen's view is placed.
  Rect contentFrame() const;

protected:
  void forwardAppearanceBegin(bool appearing, bool animated) override;
  void forwardAppearanceEnd() override;

private:
  void adopt(const std::shared_ptr<ViewController>& controller);
  void release(const std::shared_ptr<ViewController>& controller);
  void changeTop(std::shared_ptr<ViewController> from, std::vector<std::shared_ptr<ViewController>> removed,
                 bool animated, const char* kind);
  void placeTopView();
  void syncBar();
  void layoutBar();

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<View> content_;
  bool barHidden_ = false;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
  std::uint64_t pending_ = 0;
  std::weak_ptr<ViewController> forwardedTo_;
};

}  // namespace zuvo::platform::ui
