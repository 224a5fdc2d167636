/*
 * Builds the welcome view in code and registers the builder under the name that the constructor
 * passes to its base class. Once the view has loaded, viewDidLoad fills in missing preferences and
 * puts the "Next" button into the navigation bar. Its tap arrives in continueTapped, which pushes
 * the profile screen and records that this step is done.
 */
#include "app/screens/WelcomeViewController.h"

#include "app/screens/SetupProfileViewController.h"
#include "platform/base/Analytics.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Preferences.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;

void WelcomeViewController::registerInterfaces() {
  // The constructor runs this for each instance, so registrations after the first are skipped.
  if (InterfaceRegistry::hasInterface("WelcomeViewController")) return;
  InterfaceRegistry::registerInterface("WelcomeViewController", [](InterfaceOwner& owner) {
    // The cast to a reference throws std::bad_cast for an owner of another class, so this
    // interface name must be used by WelcomeViewController alone.
    auto& screen = dynamic_cast<WelcomeViewController&>(owner);
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::rgb(0.93, 0.94, 0.96));
    root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    auto title = Label::create(Rect(20, 60, 280, 40), localized("Welcome to ZuVO"));
    title->setFont(Font::boldSystem(24));
    title->setTextAlignment(TextAlignment::Center);
    root->addSubview(title);
    auto text = Label::create(Rect(20, 110, 280, 90),
                              localized("Hold to talk to your friends, or chat with text, photos and voice notes."));
    text->setFont(Font::system(16));
    text->setNumberOfLines(0);
    text->setTextAlignment(TextAlignment::Center);
    root->addSubview(text);
    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

WelcomeViewController::WelcomeViewController() : ViewController("WelcomeViewController") { registerInterfaces(); }

void WelcomeViewController::viewDidLoad() {
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
  // The settings screen's defaults, written only where the user has not chosen yet: the view loads
  // at every launch of a new user, and must not undo a choice.
  auto& prefs = platform::Preferences::standard();
  // The test is for presence, not for the value: a stored false is a choice too, and testing the
  // value of "vibratepref" would turn vibration back on for a user who had switched it off.
  if (!prefs.contains("donotdisturbpref")) prefs.setBool("donotdisturbpref", false);
  if (!prefs.contains("vibratepref")) prefs.setBool("vibratepref", true);
  setTitle("");
  auto next = BarButtonItem::titled(localized("Next"), BarButtonStyle::Bordered);
  next->setTarget(sharedAs<WelcomeViewController>(), &WelcomeViewController::continueTapped);
  next->setEnabled(true);
  navigationItem().setRightBarButtonItem(next);
}

void WelcomeViewController::continueTapped() {
  if (auto* nav = navigationController()) nav->pushViewController(std::make_shared<SetupProfileViewController>(), true);
  auto& prefs = platform::Preferences::standard();
  // Unlike the defaults above, this is written on every tap, so coming back and tapping "Next"
  // again resets it to false. It is also written when there is no navigation controller to push
  // onto.
  prefs.setBool("addressBookGranted", false);
  prefs.synchronize();
  platform::Analytics::logEvent("Setup - WelcomeDone");
}

}  // namespace zuvo
