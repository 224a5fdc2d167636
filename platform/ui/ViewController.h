#pragma once
// A screen: a view loaded lazily on first access (from its named interface file, or plain), the
// life-cycle calls, its navigation item, modal presentation and child screens.
//
// Life cycle: view() loads the view once (loadView, then viewDidLoad); appearance calls come from the
// window, the navigation controller and modal presentation, in the order will-appear / will-disappear
// at the start of a transition and did-appear / did-disappear when it ends (on the clock when
// animated). A memory warning unloads the view of a screen that is not in a window (viewDidUnload);
// the next access loads it again.
//
// Child screens added with addChildViewController() get no appearance calls from the toolkit: their
// parent makes them by hand. Containers (the navigation controller) forward appearance calls to the
// child they show.
//
// Controllers must be held by std::shared_ptr (they hand out weak references to themselves); the view
// must not be accessed from a constructor.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/InterfaceOwner.h"
#include "platform/ui/NavigationItem.h"

namespace zuvo::platform::ui {

class NavigationController;
class View;
class Window;

class ViewController : public InterfaceOwner {
public:
  explicit ViewController(std::string interfaceFile = {});
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  virtual const char* className() const { return "ViewController"; }
  const std::string& interfaceFile() const { return interfaceFile_; }

  // The view, loaded on first access.
  View& view();
  std::shared_ptr<View> viewPtr();
  bool isViewLoaded() const { return view_ != nullptr; }
  // Sets the view (interface builders, loadView overrides); does not call viewDidLoad.
  void setView(std::shared_ptr<View> view);

  // Life cycle, for subclasses.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void viewDidUnload() {}
  // Default: unloads the view when it is not in a window.
  virtual void didReceiveMemoryWarning();

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  NavigationItem& navigationItem();
  std::shared_ptr<NavigationItem> navigationItemPtr();

  NavigationController* navigationController() const;
  ViewController* parentViewController() const;

  // Child screens (appearance calls by hand only).
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return children_; }
  void addChildViewController(std::shared_ptr<ViewController> child);
  void removeFromParentViewController();

  // Modal presentation over the screen's container (the navigation controller it is in, if any).
  // Presenting while that container already presents is refused (logged).
  void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated,
                                  std::function<void()> completion = {});
  // Dismisses what this screen (or its container) presents, or, called on the presented screen, the
  // screen itself.
  void dismissModalViewController(bool animated, std::function<void()> completion = {});
  ViewController* presentedViewController() const { return presented_.get(); }
  std::shared_ptr<ViewController> presentedViewControllerPtr() const { return presented_; }
  ViewController* presentingViewController() const { return presenting_.lock().get(); }

  // The view under this screen's view that holds the keyboard (breadth-first search), or nullptr.
  View* getFirstResponder();

  // Appearance transitions, driven by the window, containers and modal presentation.
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  Appearance appearance() const { return appearance_; }
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

  // The controller whose view sits directly in the window for this one (its outermost container).
  ViewController* outermostContainer();

protected:
  // Containers pass appearance transitions on to the child they show.
  virtual void forwardAppearanceBegin(bool /*appearing*/, bool /*animated*/) {}
  virtual void forwardAppearanceEnd() {}

private:
  friend class NavigationController;
  Window* windowForPresentation();
  void dismissPresented(bool animated, std::function<void()> completion);

  std::string interfaceFile_;
  std::shared_ptr<View> view_;
  bool loading_ = false;
  std::string title_;
  std::shared_ptr<NavigationItem> navigationItem_;
  std::weak_ptr<ViewController> parent_;
  std::weak_ptr<NavigationController> navigationController_;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  std::weak_ptr<ViewController> presenting_;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearingAnimated_ = false;
  std::uint64_t pendingTransition_ = 0;
};

}  // namespace zuvo::platform::ui
