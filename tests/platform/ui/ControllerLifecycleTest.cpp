// Lazy loading, the order of life-cycle calls for push, pop, modal presentation and dismissal, hand-
// managed children, the weak navigation delegate, memory warnings and the first-responder search.

#include <gmock/gmock.h>

#include "platform/ui/Button.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace zuvo::platform::ui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A screen whose view comes from a registered interface. It inherits the constructors, so the
// name, the log and the interface name go straight to the base.
class OutletScreen : public RecordingScreen {
public:
  using RecordingScreen::RecordingScreen;
  // Filled by the interface builder, so it is null until the view has been loaded.
  std::shared_ptr<Button> okButton;
  int okTaps = 0;
  void okTapped() { ++okTaps; }
};

class LifecycleTest : public UiTest {
protected:
  void SetUp() override {
    // The base fixture is set up before this one adds to it, and TearDown undoes the two in the
    // opposite order.
    UiTest::SetUp();
    InterfaceRegistry::registerInterface("OutletScreen", [](InterfaceOwner& owner) {
      // A cast to a reference throws std::bad_cast if some other kind of owner loads this
      // interface, so a wrong pairing fails at once.
      auto& screen = dynamic_cast<OutletScreen&>(owner);
      auto root = View::make(Rect(0, 0, 320, 416));
      auto ok = Button::create(ButtonType::RoundedRect, Rect(10, 10, 100, 44));
      ok->setTitle("OK");
      ok->addTarget(screen.sharedAs<OutletScreen>(), &OutletScreen::okTapped, kTouchUpInside);
      root->addSubview(ok);
      // Sets the outlet by hand during the load; this is what turns okButton from null into a
      // usable pointer.
      screen.okButton = ok;
      // The returned root becomes the owner's view, which the test confirms through the button's
      // superview.
      return std::vector<std::shared_ptr<View>>{root};
    });
  }
  void TearDown() override {
    InterfaceRegistry::unregisterInterface("OutletScreen");
    UiTest::TearDown();
  }
  Log log = makeLog();
};

TEST_F(LifecycleTest, ViewLoadsFromItsInterfaceFileOnFirstAccessOnly) {
  // The count keeps growing over repeated loads, so the test compares against the value at its
  // start instead of a fixed number.
  int loadsBefore = InterfaceRegistry::loadCount("OutletScreen");
  auto screen = std::make_shared<OutletScreen>("S", log, "OutletScreen");
  // Being the root of a navigation controller is not enough to load the screen; that waits until
  // the controller is put in the window.
  auto nav = NavigationController::create(screen);
  EXPECT_FALSE(screen->isViewLoaded());
  EXPECT_EQ(InterfaceRegistry::loadCount("OutletScreen"), loadsBefore);
  EXPECT_EQ(screen->okButton, nullptr);

  window->setRootViewController(nav);
  ASSERT_TRUE(screen->isViewLoaded());
  EXPECT_EQ(InterfaceRegistry::loadCount("OutletScreen"), loadsBefore + 1);
  ASSERT_NE(screen->okButton, nullptr);
  EXPECT_EQ(&screen->view(), screen->okButton->superview());
  // A second access returns the view that is already there, so the load count stays at one above
  // the start.
  screen->view();
  EXPECT_EQ(InterfaceRegistry::loadCount("OutletScreen"), loadsBefore + 1);
  EXPECT_THAT(*log, ElementsAre("S.viewDidLoad", "S.viewWillAppear", "S.viewDidAppear"));

  // The action is bound to the owner: a tap reaches it.
  ASSERT_TRUE(driver.tap(*screen->okButton)) << driver.lastRefusal();
  EXPECT_EQ(screen->okTaps, 1);
}

TEST_F(LifecycleTest, PushAndPopCallAppearanceInOrderAndFinishOnTheClock) {
  auto a = std::make_shared<RecordingScreen>("A", log);
  auto nav = NavigationController::create(a);
  window->setRootViewController(nav);
  log->clear();

  auto b = std::make_shared<RecordingScreen>("B", log);
  nav->pushViewController(b, true);
  // An animated push loads the new view and makes both "will" calls before returning. The two
  // "did" calls wait for the transition to end.
  EXPECT_THAT(*log, ElementsAre("B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"));
  // The stack and the back link change at once, even though the transition is still running.
  EXPECT_EQ(nav->topViewController(), b.get());
  EXPECT_EQ(b->navigationController(), nav.get());
  log->clear();
  // Stops 0.01 s short of the end, where nothing more may have been logged.
  advance(NavigationController::kTransitionDuration - 0.01);
  EXPECT_THAT(*log, IsEmpty());
  advance(0.01);
  EXPECT_THAT(*log, ElementsAre("A.viewDidDisappear", "B.viewDidAppear"));

  log->clear();
  auto popped = nav->popViewController(true);
  // The popped screen is handed back to the caller and is still loaded, which matters when it is
  // pushed again below.
  EXPECT_EQ(popped, b);
  EXPECT_THAT(*log, ElementsAre("B.viewWillDisappear", "A.viewWillAppear"));
  advance(NavigationController::kTransitionDuration);
  EXPECT_THAT(*log, ElementsAre("B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear", "A.viewDidAppear"));
  EXPECT_EQ(b->navigationController(), nullptr);
  EXPECT_EQ(nav->popViewController(false), nullptr) << "the root screen is never popped";

  // A change started while a transition runs ends that one first.
  log->clear();
  auto c = std::make_shared<RecordingScreen>("C", log);
  nav->pushViewController(b, true);
  // The first push is still running, so its two "did" calls come before anything about C. B logs
  // no viewDidLoad here because its view was kept from the first push.
  nav->pushViewController(c, true);
  EXPECT_THAT(*log, ElementsAre("A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear", "B.viewDidAppear",
                                "C.viewDidLoad", "B.viewWillDisappear", "C.viewWillAppear"));
}

TEST_F(LifecycleTest, BackBarButtonPopsWithThePreviousTitle) {
  auto a = std::make_shared<RecordingScreen>("A", log);
  a->setTitle("List");
  auto nav = NavigationController::create(a);
  window->setRootViewController(nav);
  auto b = std::make_shared<RecordingScreen>("B", log);
  nav->pushViewController(b, false);
  // The bar brings its buttons up to date during layout, so layout is forced before the caption is
  // read.
  window->layoutIfNeeded();
  ASSERT_NE(nav->navigationBar().backButton(), nullptr);
  EXPECT_EQ(nav->navigationBar().backButton()->currentTitle(), "List");
  // The item is set on the screen below, not on the one showing: the caption of the back button
  // comes from where it leads, and "Done" now replaces the title "List".
  a->navigationItem().setBackBarButtonItem(BarButtonItem::titled("Done", BarButtonStyle::Plain));
  window->layoutIfNeeded();
  EXPECT_EQ(nav->navigationBar().backButton()->currentTitle(), "Done");
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Back)) << driver.lastRefusal();
  // One second is more than enough for the pop to finish before the top screen is checked.
  advance(1);
  EXPECT_EQ(nav->topViewController(), a.get());
}

TEST_F(LifecycleTest, ModalPresentAndDismissCallAppearanceOnBothSides) {
  auto a = std::make_shared<RecordingScreen>("A", log);
  auto nav = NavigationController::create(a);
  window->setRootViewController(nav);
  log->clear();

  auto m = std::make_shared<RecordingScreen>("M", log);
  a->presentModalViewController(m, false);
  // The presented screen finishes appearing before the covered one finishes disappearing, the
  // reverse of the "did" order in a push.
  EXPECT_THAT(*log, ElementsAre("M.viewDidLoad", "A.viewWillDisappear", "M.viewWillAppear", "M.viewDidAppear",
                                "A.viewDidDisappear"));
  // The request was made on A, but A sits in a container, so the navigation controller becomes the
  // presenter.
  EXPECT_EQ(m->presentingViewController(), nav.get()) << "the container presents";
  EXPECT_EQ(nav->presentedViewController(), m.get());
  EXPECT_EQ(driver.presentedModal(), m.get());
  EXPECT_EQ(m->view().window(), window.get());

  // A second presentation over the same container is refused.
  auto other = std::make_shared<RecordingScreen>("X", log);
  a->presentModalViewController(other, false);
  // The refused request leaves the first modal screen in place.
  EXPECT_EQ(nav->presentedViewController(), m.get());

  log->clear();
  m->dismissModalViewController(true);  // called on the presented screen itself
  EXPECT_THAT(*log, ElementsAre("M.viewWillDisappear", "A.viewWillAppear"));
  // The link and the view's place in the window are gone as soon as the call returns; only the two
  // "did" calls wait for the clock.
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_EQ(m->view().window(), nullptr);
  advance(1);
  EXPECT_THAT(*log, ElementsAre("M.viewWillDisappear", "A.viewWillAppear", "M.viewDidDisappear", "A.viewDidAppear"));
}

TEST_F(LifecycleTest, HandManagedChildrenGetNoAppearanceCallsFromTheToolkit) {
  auto parent = std::make_shared<RecordingScreen>("P", log);
  auto child = std::make_shared<RecordingScreen>("C", log);
  // This sets up only the parent link; showing the child's view remains the parent's job.
  parent->addChildViewController(child);
  auto nav = NavigationController::create(parent);
  window->setRootViewController(nav);
  parent->view().addSubview(child->viewPtr());
  // Pushing and popping makes the parent disappear and appear again, which gives the toolkit a
  // chance to forward those calls to the child if it did so.
  nav->pushViewController(std::make_shared<RecordingScreen>("Q", log), false);
  nav->popViewController(false);
  // Loading the child's view was the parent's own doing; no appearance call reached it.
  for (auto& line : *log) {
    if (line != "C.viewDidLoad") {
      // rfind with position 0 can match only at the start, so it returns 0 just for entries
      // beginning with "C.", and "P.viewDidLoad" passes.
      EXPECT_NE(line.rfind("C.", 0), 0u) << line;
    }
  }
  EXPECT_EQ(child->appearance(), ViewController::Appearance::Disappeared);
  EXPECT_EQ(child->parentViewController(), parent.get());
  // The child is not on the stack itself; its navigation controller is found through its parent.
  EXPECT_EQ(child->navigationController(), nav.get());
}

class RecordingNavDelegate : public NavigationControllerDelegate {
public:
  explicit RecordingNavDelegate(Log log) : log_(std::move(log)) {}
  bool leaveOnShow = false;
  void navigationControllerWillShowViewController(NavigationController& nav, ViewController& vc, bool) override {
    log_->push_back(std::string("delegate.willShow ") + vc.className());
    // Drops the delegate from inside its own callback, so the controller has to look again before
    // it makes the next delegate call.
    if (leaveOnShow) nav.clearDelegate();
  }
  void navigationControllerDidShowViewController(NavigationController&, ViewController&, bool) override {
    log_->push_back("delegate.didShow");
  }

private:
  Log log_;
};

TEST_F(LifecycleTest, NavigationDelegateIsToldFirstAndHeldWeakly) {
  auto a = std::make_shared<RecordingScreen>("A", log);
  auto nav = NavigationController::create(a);
  window->setRootViewController(nav);
  auto delegate = std::make_shared<RecordingNavDelegate>(log);
  nav->setDelegate(delegate);
  log->clear();
  nav->pushViewController(std::make_shared<RecordingScreen>("B", log), false);
  // The view is loaded before the delegate hears of it, and the delegate's two calls enclose the
  // appearance calls of both screens. className() gives the same text for these screens, so
  // entries do not tell them apart.
  EXPECT_THAT(*log, ElementsAre("B.viewDidLoad", "delegate.willShow ViewController", "A.viewWillDisappear",
                                "B.viewWillAppear", "A.viewDidDisappear", "B.viewDidAppear", "delegate.didShow"));

  // A delegate that stops being the delegate inside willShow is not told again.
  delegate->leaveOnShow = true;
  log->clear();
  nav->popViewController(false);
  nav->pushViewController(std::make_shared<RecordingScreen>("C", log), false);
  // The pop tells the delegate once and loses it there, so the push that follows adds no second
  // entry.
  EXPECT_EQ(std::count(log->begin(), log->end(), "delegate.willShow ViewController"), 1);
  EXPECT_EQ(nav->delegate(), nullptr);

  // A destroyed delegate is never called.
  nav->setDelegate(delegate);
  // The controller holds the delegate weakly, so letting go of this one reference destroys it.
  delegate.reset();
  log->clear();
  nav->popViewController(false);
  // B was popped earlier, so this pop goes from C to A and logs only the screens' own calls.
  EXPECT_THAT(*log, ElementsAre("C.viewWillDisappear", "A.viewWillAppear", "C.viewDidDisappear", "A.viewDidAppear"));
}

TEST_F(LifecycleTest, MemoryWarningUnloadsOnlyViewsOutsideTheWindowAndTheyReload) {
  auto a = std::make_shared<RecordingScreen>("A", log);
  auto nav = NavigationController::create(a);
  window->setRootViewController(nav);
  auto b = std::make_shared<RecordingScreen>("B", log);
  nav->pushViewController(b, false);
  log->clear();
  // A lies under B and its view is out of the window, so A unloads. B is on show and keeps its
  // view.
  app.simulateMemoryWarning();
  EXPECT_THAT(*log, ElementsAre("A.viewDidUnload"));
  EXPECT_FALSE(a->isViewLoaded());
  EXPECT_TRUE(b->isViewLoaded());
  log->clear();
  nav->popViewController(false);
  // The pop has to load A's view again before any appearance call, which is why a second
  // viewDidLoad comes first.
  EXPECT_THAT(*log, ElementsAre("A.viewDidLoad", "B.viewWillDisappear", "A.viewWillAppear", "B.viewDidDisappear",
                                "A.viewDidAppear"));
  EXPECT_EQ(a->view().window(), window.get());
}

TEST_F(LifecycleTest, GetFirstResponderSearchesTheWholeTree) {
  auto screen = std::make_shared<RecordingScreen>("S", log);
  window->setRootViewController(NavigationController::create(screen));
  auto level1 = View::make(Rect(0, 0, 320, 200));
  auto level2 = View::make(Rect(0, 0, 320, 100));
  auto field = TextField::create(Rect(10, 10, 200, 31));
  auto other = TextField::create(Rect(10, 60, 200, 31));
  // The field sits two views below the screen's own view, so a search of direct subviews alone
  // would miss it.
  level2->addSubview(field);
  level1->addSubview(level2);
  screen->view().addSubview(level1);
  screen->view().addSubview(other);
  EXPECT_EQ(screen->getFirstResponder(), nullptr);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(screen->getFirstResponder(), field.get());
  // Only one view holds the keyboard at a time: the second field takes over without the first
  // being told to resign.
  ASSERT_TRUE(other->becomeFirstResponder());
  EXPECT_EQ(screen->getFirstResponder(), other.get());
  other->resignFirstResponder();
  EXPECT_EQ(screen->getFirstResponder(), nullptr);
  // A view leaving the window gives the keyboard up.
  ASSERT_TRUE(field->becomeFirstResponder());
  // An ancestor is removed, not the field itself, so the window has to notice a first responder
  // anywhere in the departing subtree.
  level1->removeFromSuperview();
  EXPECT_EQ(window->firstResponder(), nullptr);
  EXPECT_FALSE(window->isKeyboardShown());
}

}  // namespace
}  // namespace zuvo::platform::ui::testing
