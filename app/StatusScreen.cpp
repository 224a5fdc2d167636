/*
 * Builds a plain screen of three labels and keeps two of them in step with notifications. The
 * builder given to the interface registry creates the labels and stores them in the controller's
 * fields; viewDidLoad then fills them, so the interface has to be registered before the controller
 * loads its view. Each notification goes from the posting thread to the main run loop and only
 * there changes a label.
 */
#include "app/StatusScreen.h"

#include "platform/foundation/Localized.h"
#include "platform/foundation/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;

void registerStatusInterface() {
  if (InterfaceRegistry::hasInterface("StatusViewController")) return;
  InterfaceRegistry::registerInterface("StatusViewController", [](InterfaceOwner& owner) {
    // The reference cast throws std::bad_cast when an owner of another class asks for this
    // interface, instead of writing labels into the wrong object.
    auto& screen = dynamic_cast<StatusViewController&>(owner);
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::rgb(0.93, 0.94, 0.96));
    auto makeLabel = [&](double y, double size) {
      auto label = Label::create(Rect(20, y, 280, 30));
      label->setFont(Font::system(size));
      label->setTextAlignment(TextAlignment::Center);
      label->setAutoresizingMask(kFlexibleWidth);
      root->addSubview(label);
      return label;
    };
    screen.numberLabel = makeLabel(40, 20);
    screen.connectionLabel = makeLabel(90, 16);
    screen.sessionLabel = makeLabel(130, 16);
    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

StatusViewController::StatusViewController() : ViewController("StatusViewController") {}

// The observers were all added under `this`, so this one call takes them all out.
StatusViewController::~StatusViewController() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void StatusViewController::viewDidLoad() {
  setTitle("ZuVO");
  auto& prefs = platform::Preferences::standard();
  const std::string country = prefs.stringForKey("myCountryCode").value_or("");
  const std::string number = prefs.stringForKey("myPhoneNumber").value_or("");
  // An empty number alone decides for the placeholder; country "1" with number "5550100" shows as
  // "+1 5550100".
  numberLabel->setText(number.empty() ? localized("No number entered") : "+" + country + " " + number);
  connectionLabel->setText(localized("Not connected"));
  sessionLabel->setText(localized("No push-to-talk session"));
  // A null text leaves that label alone: connection news never changes the session line, nor the
  // reverse.
  observe("Connecting", "Connecting", nullptr);
  observe("Connected", "Connected", nullptr);
  observe("SESSION_DID_START", nullptr, "In a push-to-talk session");
  observe("SESSION_DID_END", nullptr, "No push-to-talk session");
}

void StatusViewController::observe(const char* name, const char* connectionText, const char* sessionText) {
  // Weak, because the notification center keeps the callback: a strong pointer there would keep
  // the controller alive and its destructor, which removes the observer, would not run. The texts
  // are captured as bare pointers, so callers must pass string literals or others that last as
  // long.
  std::weak_ptr<StatusViewController> weak = sharedAs<StatusViewController>();
  platform::NotificationCenter::defaultCenter().addObserver(
      this, name, nullptr, [weak, connectionText, sessionText](const platform::Notification&) {
        // Posted on the control or session thread: the labels change on the main thread.
        platform::RunLoop::main().perform([weak, connectionText, sessionText] {
          // Locked only here, since the controller may go away between the posting and this turn
          // of the main loop.
          auto self = weak.lock();
          if (!self) return;
          if (connectionText) self->connectionLabel->setText(localized(connectionText));
          if (sessionText) self->sessionLabel->setText(localized(sessionText));
        });
      });
}

bool StatusAppDelegate::applicationDidFinishLaunchingWithOptions(Application&, const LaunchOptions&) {
  registerStatusInterface();
  auto window = Window::create();
  screen = std::make_shared<StatusViewController>();
  window->setRootViewController(NavigationController::create(screen));
  window->makeKeyAndVisible();
  return true;
}

}  // namespace zuvo
