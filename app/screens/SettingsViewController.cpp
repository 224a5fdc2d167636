/*
 * Lays out the Settings screen in code under its interface name and fills it from the stored
 * preferences when the view loads. The layout builder sets the outlets that viewDidLoad() then
 * uses without a null check. Each switch writes its preference the moment it changes, so Done has
 * nothing left to save and just dismisses. The server line shows the time that
 * saveServerContactTime() stored, as it was when the title was last set.
 */
#include "app/screens/SettingsViewController.h"

#include "contacts/AddressBookManager.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/base/DateFormat.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMeasure.h"

namespace zuvo {

using namespace platform::ui;
using platform::formatString;
using platform::localized;
using platform::Preferences;

namespace {

// One row of a switch: its label and the switch, together in a view of their own.
std::shared_ptr<View> switchRow(double y, const std::string& text, const std::shared_ptr<Switch>& control) {
  auto row = View::make(Rect(10, y, 300, 40));
  row->setBackgroundColor(Color::whiteColor());
  auto label = Label::create(Rect(10, 5, 180, 30), localized(text));
  label->setFont(Font::boldSystem(17));
  row->addSubview(label);
  // Only the position is given; the switch keeps its own size. The label ends at 10 + 180 = 190,
  // six points before the switch starts.
  control->setFrame(Rect(196, 6, control->frame().width(), control->frame().height()));
  row->addSubview(control);
  return row;
}

// The button starts without a title: the texts depend on stored values and are set in
// viewDidLoad().
std::shared_ptr<Button> infoButton(const std::shared_ptr<SettingsViewController>& self, const char* name, double y) {
  auto button = Button::create(ButtonType::RoundedRect, Rect(20, y, 280, 37));
  button->setName(name);
  button->addTarget(self, &SettingsViewController::infoButtonTapped, kTouchUpInside);
  return button;
}

void registerInterface() {
  // Each new screen calls this, and only the first call registers. The builder captures nothing
  // and works on the owner it is given, so one registration serves every instance.
  if (InterfaceRegistry::hasInterface(SettingsViewController::kInterfaceFile)) return;
  InterfaceRegistry::registerInterface(SettingsViewController::kInterfaceFile, [](InterfaceOwner& owner) {
    // The reference cast throws std::bad_cast if another class loads this interface.
    auto& screen = dynamic_cast<SettingsViewController&>(owner);
    auto self = screen.sharedAs<SettingsViewController>();
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::rgb(0.93, 0.94, 0.96));

    auto dnd = Switch::create();
    dnd->setName("doNotDistPref");
    dnd->addTarget(self, &SettingsViewController::dndToggle, kValueChanged);
    root->addSubview(switchRow(20, "Do Not Disturb", dnd));

    auto vibrate = Switch::create();
    vibrate->setName("vibratePref");
    vibrate->addTarget(self, &SettingsViewController::vibrateToggle, kValueChanged);
    root->addSubview(switchRow(66, "Vibrate", vibrate));

    auto version = infoButton(self, "prefZuVOVersion", 120);
    auto server = infoButton(self, "prefServerContact", 167);
    auto phone = infoButton(self, "prefMyPhoneInfo", 214);
    for (auto& b : {version, server, phone}) root->addSubview(b);

    auto tos = Button::create(ButtonType::Custom, Rect(20, 280, 280, 30));
    tos->setName("tosButton");
    tos->setTitle(localized("Terms of Service"));
    tos->setTitleColor(Color::rgb(0.2, 0.3, 0.6));
    tos->addTarget(self, &SettingsViewController::onTOSClick, kTouchUpInside);
    root->addSubview(tos);

    // The outlets have to be filled here, before viewDidLoad() reads them.
    screen.doNotDistPref = dnd;
    screen.vibratePref = vibrate;
    screen.prefZuVOVersion = version;
    screen.prefServerContact = server;
    screen.prefMyPhoneInfo = phone;
    screen.tosButton = tos;
    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

}  // namespace

SettingsViewController::SettingsViewController() : ViewController(kInterfaceFile) { registerInterface(); }

void SettingsViewController::saveServerContactTime() {
  // Only stores the time: an open Settings screen keeps its old line until setKeepAlivePref() runs
  // again.
  Preferences::standard().setDate(kServerContactTimeKey, platform::Date{platform::currentClock().now()});
}

void SettingsViewController::viewDidLoad() {
  setTitle(localized("Settings"));
  auto done = BarButtonItem::system(SystemItem::Done);
  done->setTarget(sharedAs<SettingsViewController>(), &SettingsViewController::doneButtonTapped);
  navigationItem().setRightBarButtonItem(done, false);

  auto& prefs = Preferences::standard();
  // A preference that was never stored counts as off.
  doNotDistPref->setOn(prefs.boolForKey(kDoNotDisturbKey).value_or(false));
  vibratePref->setOn(prefs.boolForKey(kVibrateKey).value_or(false));
  // Only a phone vibrates: elsewhere the switch shows off and cannot be used (the preference stays).
  if (Device::current().model != "iPhone") {
    vibratePref->setOn(false);
    vibratePref->setEnabled(false);
  }
  // The blank and the version stay outside the localized text, so the lookup key does not change
  // from build to build.
  prefZuVOVersion->setTitle(localized("ZuVO Version") + formatString(" %@", {platform::Bundle::main().version()}));
  setKeepAlivePref();
  // A missing country code or number becomes empty text, so the title still shows its label and
  // colon.
  prefMyPhoneInfo->setTitle(localized("My Phone Info") +
                            formatString(": %@ %@", {PhoneContacts::getMyCountryCode().value_or(""),
                                                     PhoneContacts::getMyNumber().value_or("")}));
}

void SettingsViewController::setKeepAlivePref() {
  if (auto date = Preferences::standard().dateForKey(kServerContactTimeKey)) {
    auto formatter = platform::DateFormatter::withPattern("yyyy-MM-dd HH:mm:ss ZZZ", "");
    prefServerContact->setTitle(localized("Server") + " --> " + formatter.format(*date));
  } else {
    prefServerContact->setTitle(localized("Server not connected"));
  }
  // The line with the date is wider than the button in its bold 15 points: the font shrinks until
  // the whole line fits (down to 10 points), rather than the date being cut.
  const double room = prefServerContact->frame().width() - 8;
  // Measures the title set just above, so the order matters. The button is 280 wide, which leaves
  // 272 points. The size goes 15, 14.5, 14 and so on; at 10 the loop ends without measuring again,
  // so a very long title may still be wider. A title that fits at once gets 15 points back,
  // whatever an earlier call had left.
  double size = 15;
  while (size > 10 && TextMeasure::sizeOfText(prefServerContact->title(), Font::boldSystem(size)).width > room) {
    size -= 0.5;
  }
  prefServerContact->setTitleFont(Font::boldSystem(size));
}

void SettingsViewController::viewDidAppear(bool) {
  // A manager set on this screen goes first. Without one the process-wide manager is asked, and
  // when that is absent too no alert is shown.
  auto manager = manager_ ? manager_ : AddressBookManager::instancePtr();
  if (manager) manager->showContactAccessAlertIfNeeded();
}

void SettingsViewController::viewDidUnload() {
  doNotDistPref.reset();
  vibratePref.reset();
  prefZuVOVersion.reset();
  prefServerContact.reset();
}

void SettingsViewController::doneButtonTapped() { dismissModalViewController(true); }

void SettingsViewController::dndToggle(Control& sender) {
  // The cast is unchecked and holds because this action is attached to a Switch only; the same
  // goes for vibrateToggle().
  const bool on = static_cast<Switch&>(sender).isOn();
  Preferences::standard().setBool(kDoNotDisturbKey, on);
  // Written out at once, so the choice does not wait for a later save.
  Preferences::standard().synchronize();
  platform::Analytics::logEvent(on ? "Settings DnD-On" : "Settings Dnd-Off");
}

void SettingsViewController::vibrateToggle(Control& sender) {
  const bool on = static_cast<Switch&>(sender).isOn();
  Preferences::standard().setBool(kVibrateKey, on);
  Preferences::standard().synchronize();
  platform::Analytics::logEvent(on ? "Settings Vibrate-On" : "Settings Vibrate-Off");
}

void SettingsViewController::onTOSClick() {
  // termsHost() is used as the start of the address just as it stands; only the path is added.
  Application::shared().openURL(platform::Settings::current()->termsHost() + "/tos");
  platform::Analytics::logEvent("Menu Tos");
}

}  // namespace zuvo
