// The settings screen: the switches stored at once (and kept over a restart), the information
// buttons, the terms of service handed to the system, and the server-contact record.

#include <gmock/gmock.h>

#include "app/AlertViewContactAccessAlert.h"
#include "app/screens/SettingsViewController.h"
#include "contacts/PhoneContacts.h"
#include "platform/audio/ScopedAudioBackend.h"
#include "platform/base/Analytics.h"
#include "platform/base/Text.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/TextMeasure.h"
#include "session/ZuVOSounds.h"
#include "tests/app/screens/ScreenTestSupport.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {
namespace {

using namespace platform::ui;
using platform::Preferences;

// Drives the real settings screen through the harness's simulated window and checks it against
// what lies behind it: stored preferences, recorded analytics events, access alerts, vibrations
// and opened URLs. Tests first set preferences, device model or clock, then call open(), which
// presents the screen from the opener and lets animations and queued work finish. Switches and
// buttons are then worked through the driver, which can refuse an action. Preferences, device
// information and the main run loop are process-wide, so the fixture's members set up a home,
// locale and clock of their own, and TearDown resets the device.
class SettingsScreenTest : public ::testing::Test {
protected:
  // Members are constructed before this runs, so the scoped home is already current when the
  // number is set. The number appears in the phone-info title, and the iPhone model is what leaves
  // the vibrate switch enabled.
  void SetUp() override {
    PhoneContacts::setMyCountryCode("us");
    PhoneContacts::setPhoneNumber("5551234567");
    device("iPhone");
  }
  void TearDown() override { Device::reset(); }

  // Changes the model alone: the current information is copied first, so its other fields keep
  // their values.
  static void device(const std::string& model) {
    DeviceInfo info = Device::current();
    info.model = model;
    Device::setCurrent(info);
  }

  // The screen presented as the chat list does it.
  std::shared_ptr<SettingsViewController> open() {
    auto screen = SettingsViewController::init();
    // The member is read at this point, so a test that wants another contacts manager must replace
    // it before calling open().
    screen->setAddressBookManager(manager);
    ui.opener->presentModalViewController(NavigationController::create(screen), true);
    ui.settle();
    return screen;
  }

  // Declaration order matters from here on: the home needs the folder, and the manager needs both
  // a current home and the alerts. Destruction runs in reverse, so the manager goes before the
  // home, and the home before its folder.
  platform::ScopedLocale locale{"en_US", "Europe/Berlin"};
  TempDir dir;
  std::optional<platform::ScopedHome> home{std::in_place, dir.path()};
  ScreenHarness ui;
  platform::AnalyticsRecorder events;
  std::shared_ptr<CountingAccessAlerts> alerts = std::make_shared<CountingAccessAlerts>();
  std::shared_ptr<AddressBookManager> manager = deniedManagerWithoutStore(alerts);

  std::vector<std::string> settingsEvents() const {
    std::vector<std::string> out;
    // Keeps recording order but drops events without the prefix, such as "Menu Tos", so tests can
    // compare the exact sequence.
    for (auto& name : events.names())
      if (name.starts_with("Settings")) out.push_back(name);
    return out;
  }
};

TEST_F(SettingsScreenTest, SwitchesShowTheStoredPreferencesAndStoreChangesAtOnce) {
  // The two preferences start with opposite values, so a screen that mixed up its switches would
  // fail.
  Preferences::standard().setBool("donotdisturbpref", false);
  Preferences::standard().setBool("vibratepref", true);
  auto screen = open();
  EXPECT_EQ(screen->title(), "Settings");
  EXPECT_FALSE(screen->doNotDistPref->isOn());
  EXPECT_TRUE(screen->vibratePref->isOn());
  EXPECT_TRUE(screen->vibratePref->isEnabled());
  EXPECT_EQ(alerts->shown, 1) << "appearing with contacts access off tells the user";

  ASSERT_TRUE(ui.driver.toggleSwitch(*screen->doNotDistPref)) << ui.driver.lastRefusal();
  ASSERT_TRUE(ui.driver.toggleSwitch(*screen->vibratePref));
  EXPECT_EQ(Preferences::standard().boolForKey("donotdisturbpref"), true);
  EXPECT_EQ(Preferences::standard().boolForKey("vibratepref"), false);
  // Two flips each end where they began: do-not-disturb goes on, off, on and vibrate goes off, on,
  // off. The final values therefore equal those just checked, while the events must show each
  // step.
  ASSERT_TRUE(ui.driver.toggleSwitch(*screen->doNotDistPref));
  ASSERT_TRUE(ui.driver.toggleSwitch(*screen->doNotDistPref));
  ASSERT_TRUE(ui.driver.toggleSwitch(*screen->vibratePref));
  ASSERT_TRUE(ui.driver.toggleSwitch(*screen->vibratePref));
  EXPECT_THAT(settingsEvents(),
              ::testing::ElementsAre("Settings DnD-On", "Settings Vibrate-Off", "Settings Dnd-Off", "Settings DnD-On",
                                     "Settings Vibrate-On", "Settings Vibrate-Off"));

  // Both are on disk at once: a restart (the preferences read again from the file) keeps them.
  const auto file = Preferences::standard().path();
  // A separate object has to load the file itself, so values held only in the standard
  // preferences' memory would not pass.
  Preferences reread;
  ASSERT_TRUE(reread.open(file));
  EXPECT_EQ(reread.boolForKey("donotdisturbpref"), true);
  EXPECT_EQ(reread.boolForKey("vibratepref"), false);

  ASSERT_TRUE(ui.driver.tapBarItem(Driver::BarItem::Right));
  ui.settle();
  EXPECT_EQ(ui.driver.presentedModal(), nullptr);
}

TEST_F(SettingsScreenTest, WithContactsAccessOffEachAppearanceShowsTheAccessAlert) {
  auto book = platform::AddressBookSource::createInMemory();
  book->setAuthorizationStatus(platform::AddressBookAuthorizationStatus::Denied);
  AddressBookManager::Dependencies d;
  d.addressBook = book;
  // Replaces the fixture's counting presenter, which shows nothing, with the one that puts up an
  // alert view the driver can find.
  d.accessAlert = std::make_shared<AlertViewContactAccessAlertPresenter>();
  manager = AddressBookManager::create(d);
  ui.settle();

  // The second round proves the alert is not limited to the first appearance. Each round must
  // close both alert and screen, so the next starts from the opener with no alert left over.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    open();
    auto* alert = ui.driver.frontAlert();
    ASSERT_NE(alert, nullptr) << "appearing with contacts access off shows the alert";
    EXPECT_EQ(alert->title(), "ZuVO");
    EXPECT_EQ(alert->message(),
              "You must turn on access to Contacts to call or chat. Please go to your iPhone's Settings and select "
              "Privacy > Contacts > ZuVO.");
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    EXPECT_EQ(ui.driver.queuedAlerts().size(), 1u);
    ASSERT_TRUE(alert->userClickButton(0));
    ui.settle();
    EXPECT_EQ(ui.driver.frontAlert(), nullptr);
    ASSERT_TRUE(ui.driver.tapBarItem(Driver::BarItem::Right));
    ui.settle();
  }
}

TEST_F(SettingsScreenTest, TheVibrateSwitchDecidesAtOnceWhetherAnIncomingSessionVibrates) {
  platform::ScopedAudioBackend audio;
  ZuVOSounds sounds;
  sounds.initAudioSystem();
  auto vibrations = [&] {
    // Clearing first makes the count cover this one sound alone, so each call gives 0 or 1 rather
    // than a running total.
    audio->systemSounds().clearPlays();
    sounds.playSessionStartSound(false);  // a session someone else started
    return audio->systemSounds().vibrationCount();
  };
  Preferences::standard().setBool("vibratepref", true);
  auto screen = open();
  EXPECT_EQ(vibrations(), 1u);
  ASSERT_TRUE(ui.driver.toggleSwitch(*screen->vibratePref));
  EXPECT_EQ(vibrations(), 0u) << "vibrate off stops vibration at once";
  ASSERT_TRUE(ui.driver.toggleSwitch(*screen->vibratePref));
  EXPECT_EQ(vibrations(), 1u);
}

TEST_F(SettingsScreenTest, VibrateSwitchIsOffAndDisabledOnADeviceOtherThanAPhone) {
  struct Case {
    std::string model;
    std::optional<bool> stored;
    bool shownOn;
    bool enabled;
  };
  // With nothing stored, the phone shows the switch off but usable. With true stored, "Desktop"
  // shows it off and disabled while the stored value stays true. "iPhone Simulator" shows that a
  // model merely beginning with "iPhone" does not count as a phone.
  for (const Case& c : std::vector<Case>{{"iPhone", true, true, true},
                                         {"iPhone", std::nullopt, false, true},
                                         {"Desktop", true, false, false},
                                         {"iPhone Simulator", true, false, false}}) {
    SCOPED_TRACE(c.model);
    device(c.model);
    if (c.stored) {
      Preferences::standard().setBool("vibratepref", *c.stored);
    } else {
      // The previous case stored true, which would otherwise carry over into the case that needs
      // no value.
      Preferences::standard().remove("vibratepref");
    }
    auto screen = open();
    EXPECT_EQ(screen->vibratePref->isOn(), c.shownOn);
    EXPECT_EQ(screen->vibratePref->isEnabled(), c.enabled);
    EXPECT_EQ(Preferences::standard().boolForKey("vibratepref"), c.stored) << "the preference keeps its value";
    if (!c.enabled) {
      EXPECT_FALSE(ui.driver.toggleSwitch(*screen->vibratePref));
    }
    screen->dismissModalViewController(false);
    ui.settle();
  }
}

TEST_F(SettingsScreenTest, InformationButtonsShowVersionServerContactAndOwnNumber) {
  auto screen = open();
  EXPECT_EQ(screen->prefZuVOVersion->title(), "ZuVO Version " + platform::Bundle::main().version());
  EXPECT_EQ(screen->prefMyPhoneInfo->title(), "My Phone Info: us 5551234567");
  EXPECT_EQ(screen->prefServerContact->title(), "Server not connected");
  screen->dismissModalViewController(false);
  ui.settle();

  // 2013-02-14 08:05:31 UTC, shown in the device's time zone.
  ui.clock->setWallTime(1360829131.0);
  SettingsViewController::saveServerContactTime();
  auto again = open();
  // Berlin is one hour ahead of UTC in February, so 08:05:31 becomes 09:05:31 with the offset
  // +0100.
  EXPECT_EQ(again->prefServerContact->title(), "Server --> 2013-02-14 09:05:31 +0100");

  // The whole line is drawn: its ink spans the width the whole text measures in the button's font.
  Button& server = *again->prefServerContact;
  const double full = TextMeasure::sizeOfText(server.title(), server.titleFont()).width;
  EXPECT_LE(full, server.frame().width() - 8);
  const Image drawn = PngRenderer::render(server);
  // These starting values make a drawing without ink fail: at a width of 300, right - left + 1
  // would be -1 - 300 + 1 = -300.
  int left = drawn.width(), right = -1;
  // A pixel counts as ink when its top byte exceeds 200 and bits 16 to 23 are below 120. Fainter
  // glyph edges are left out, which the slack of 4 in the width check allows for.
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x)
      if (const std::uint32_t p = drawn.pixelAt(x, y); (p >> 24) > 200 && ((p >> 16) & 0xff) < 120) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  EXPECT_GE(right - left + 1, full - 4) << "the line is cut";
}

TEST_F(SettingsScreenTest, TermsOfServiceAreHandedToTheSystem) {
  auto screen = open();
  ASSERT_TRUE(ui.driver.tap(*screen->tosButton)) << ui.driver.lastRefusal();
  // The expected address is built from the current settings' host, and the match requires exactly
  // one opened URL.
  EXPECT_THAT(ui.driver.openedURLs(), ::testing::ElementsAre(platform::Settings::current()->termsHost() + "/tos"));
  EXPECT_EQ(events.count("Menu Tos"), 1u);
}

}  // namespace
}  // namespace zuvo::testing
