// The welcome, profile and region-picker screens driven as a user would: the number field's entry
// rules (digits only, the region's length, the "us" first digit), Return moving on, the region
// picker, and Done handing over to the verification screen with or without a new transaction.

#include <gmock/gmock.h>

#include "app/screens/AwaitingVerificationViewController.h"
#include "app/screens/SelectCountryCodeViewController.h"
#include "app/screens/SetupProfileViewController.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "tests/support/TempDir.h"

namespace zuvo {
namespace {

namespace ui = platform::ui;

// Puts the profile screen at the root of a window and drives it through Driver. Two of its
// services are replaced by lambdas that record error sounds and address book imports in the
// fixture, where the tests read them.
class OnboardingScreensTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A static switch, so TearDown turns animations on again for the tests that follow.
    ui::Animator::setAnimationsEnabled(false);
    AwaitingVerificationViewController::Services none;
    // The other services stay as they are by default. As the number is the same 7 on each call,
    // the new transaction id expected in the last test cannot come from this value alone.
    none.random = [] { return 7u; };
    // Set before Done can open the verification screen, which is not built by the test and so
    // takes its services from this default.
    AwaitingVerificationViewController::setDefaultServices(none);
    window = ui::Window::create();
    profile = std::make_shared<SetupProfileViewController>();
    profile->services.playErrorSound = [this] { ++errorSounds; };
    // Keeps the flag of each import in order, so the length of the list also tells how many
    // imports were started.
    profile->services.initAddressBook = [this](int flag) { imports.push_back(flag); };
    nav = ui::NavigationController::create(profile);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    platform::RunLoop::main().runUntilIdle();
  }
  void TearDown() override {
    // Popups belong to the application object, so they are dropped while the window and its
    // screens still exist.
    app.popups().clear();
    AwaitingVerificationViewController::setDefaultServices(std::nullopt);
    ui::Animator::setAnimationsEnabled(true);
  }
  bool doneEnabled() { return profile->navigationItem().rightBarButtonItem()->isEnabled(); }
  // Types into the number field from empty; the text it ends with.
  std::string typeNumber(const std::string& keys) {
    // Clears the text directly and not by key presses, so no key is refused and no error sound is
    // counted before the typing starts.
    profile->phoneNumberTF->setText("");
    driver.type(*profile->phoneNumberTF, keys);
    return profile->phoneNumberTF->text();
  }

  platform::ScopedManualClock clock;
  zuvo::testing::TempDir dir;
  platform::ScopedHome home{dir.path()};
  platform::AnalyticsRecorder analytics;
  ui::Application app;
  // The driver keeps working on app, so app has to be declared before it.
  ui::Driver driver{app};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<SetupProfileViewController> profile;
  std::shared_ptr<ui::NavigationController> nav;
  int errorSounds = 0;
  std::vector<int> imports;
};

TEST_F(OnboardingScreensTest, TheNumberFieldTakesDigitsUpToTheRegionsLengthAndNothingElse) {
  PhoneContacts::setMyCountryCode("us");
  // Makes the call that a pick of a region leads to, with the name, the numeric code and the
  // region. The cases below show what "us" brings: ten digits, and no 0 or 1 in front.
  profile->didSelectCountry({"United States", "1", "us"});
  struct Case {
    const char* keys;
    const char* kept;
    // One sound for each refused key. "555-123" has one hyphen and "55512345678" one digit too
    // many, so both expect 1.
    int sounds;
    bool done;
  };
  // The order of the rows matters. The field is emptied between them, but a refused key does not
  // touch Done, so "0" and "1" expect it disabled because the row with "2" left it that way.
  const Case cases[] = {
      {"5551234567", "5551234567", 0, true},
      {"55512345678", "5551234567", 1, true},  // the eleventh digit is refused
      {"2", "2", 0, false},
      {"0", "", 1, false},  // "us": no leading 0 or 1 (a refused key leaves Done as it was)
      {"1", "", 1, false},
      {"555-123", "555123", 1, false},  // a hyphen from a hardware keyboard
      {"55a5", "555", 1, false},
  };
  for (const auto& c : cases) {
    // The counter belongs to the fixture and adds up, so it starts from zero for each row.
    errorSounds = 0;
    EXPECT_EQ(typeNumber(c.keys), c.kept) << c.keys;
    EXPECT_EQ(errorSounds, c.sounds) << c.keys;
    EXPECT_EQ(doneEnabled(), c.done) << c.keys;
  }
  // A paste with anything but digits is refused whole.
  profile->phoneNumberTF->setText("");
  errorSounds = 0;
  // Typed key by key, the digits would be kept and each other character refused with a sound of
  // its own. A paste is judged as one piece: nothing is kept and there is one sound.
  driver.paste(*profile->phoneNumberTF, "+1 555 123 4567");
  EXPECT_EQ(profile->phoneNumberTF->text(), "");
  EXPECT_EQ(errorSounds, 1);
  driver.paste(*profile->phoneNumberTF, "5551234567");
  EXPECT_EQ(profile->phoneNumberTF->text(), "5551234567");
  EXPECT_TRUE(doneEnabled());
  // Deleting a digit, or starting to edit another field, disables Done again.
  driver.deleteBackward(*profile->phoneNumberTF);
  EXPECT_FALSE(doneEnabled());
  // Nine digits were left after the deletion, so one more makes ten and enables Done again.
  driver.type(*profile->phoneNumberTF, "7");
  EXPECT_TRUE(doneEnabled());
  // The number is still complete here. Editing the name is enough to disable Done.
  driver.type(*profile->firstNameTF, "A");
  EXPECT_FALSE(doneEnabled());
}

TEST_F(OnboardingScreensTest, TheRegionPickerListsFourteenRegionsAndAPickSwitchesTheRule) {
  ASSERT_TRUE(driver.tap(*profile->countryCodeButton)) << driver.lastRefusal();
  auto* picker = dynamic_cast<ui::NavigationController*>(nav->presentedViewController());
  ASSERT_NE(picker, nullptr);
  auto* regions = dynamic_cast<SelectCountryCodeViewController*>(picker->topViewController());
  ASSERT_NE(regions, nullptr);
  // The sections follow these letters, so a letter's position is its section number: B is 0, C 1,
  // F 2, I 3 and J 4, which is the section used for Japan below.
  EXPECT_EQ(regions->countryLetters(), (std::vector<std::string>{"B", "C", "F", "I", "J", "M", "S", "U"}));
  std::size_t rows = 0;
  for (const auto& section : regions->countryCodes()) rows += section.size();
  EXPECT_EQ(rows, 14u);
  // Japan: section J, its only row.
  ASSERT_TRUE(driver.selectRow(*regions->countriesTableView, {4, 0})) << driver.lastRefusal();
  // Runs what the pick left on the main loop before the test looks at the closed picker and the
  // new region.
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_EQ(PhoneContacts::getMyCountryCode(), "jp");
  EXPECT_EQ(profile->countryCodeButton->currentTitle(), "Japan (+81)");
  EXPECT_EQ(profile->phoneNumberTF->placeholder(), "09044445555");
  EXPECT_EQ(typeNumber("09044445555"), "09044445555") << "eleven digits, a leading 0 is fine outside us";
  EXPECT_TRUE(doneEnabled());
  EXPECT_TRUE(profile->didCountryOrNumberChange());
  // A region that is not in the list gives no value instead of a default one, so a caller has to
  // deal with the empty result.
  EXPECT_EQ(SelectCountryCodeViewController::getCountryNameAndNumericCode("de"), std::nullopt);
}

TEST_F(OnboardingScreensTest, ReturnMovesThroughTheFieldsAndDoneHandsOverToVerification) {
  driver.type(*profile->firstNameTF, "Ann");
  driver.returnKey(*profile->firstNameTF);
  EXPECT_TRUE(profile->lastNameTF->isFirstResponder());
  driver.type(*profile->lastNameTF, "Lee");
  driver.returnKey(*profile->lastNameTF);
  EXPECT_TRUE(profile->phoneNumberTF->isFirstResponder());
  // The region is set before the number is typed, because each key is judged by the rule of the
  // region in force at that moment.
  PhoneContacts::setMyCountryCode("us");
  profile->didSelectCountry({"United States", "1", "us"});
  driver.type(*profile->phoneNumberTF, "5551234567");

  ASSERT_TRUE(driver.tapBarItem(ui::Driver::BarItem::Right)) << driver.lastRefusal();
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_STREQ(nav->topViewController()->className(), "AwaitingVerificationViewController");
  // Done is what stores the number and the name, so both are read back after the tap.
  EXPECT_EQ(PhoneContacts::getMyNumber(), "5551234567");
  EXPECT_EQ(platform::Preferences::standard().stringForKey("myFirstName"), "Ann");
  EXPECT_EQ(imports, (std::vector<int>{1})) << "the first Done counts as a change";
  const auto transaction =
      platform::Preferences::standard().stringForKey(AwaitingVerificationViewController::kTransactionIdKey);
  // Makes sure there is an id at all. Without this the comparison after the second Done would also
  // hold for two missing values.
  ASSERT_TRUE(transaction);
  EXPECT_EQ(analytics.count("Setup - PhoneNumberEntered"), 1u);

  // Back without changes and Done again: no import, the transaction goes on.
  ASSERT_TRUE(driver.tapBarItem(ui::Driver::BarItem::Back)) << driver.lastRefusal();
  // The number is still in the field after Back, so Done can be tapped again without typing.
  EXPECT_EQ(profile->phoneNumberTF->text(), "5551234567");
  ASSERT_TRUE(driver.tapBarItem(ui::Driver::BarItem::Right)) << driver.lastRefusal();
  // The list adds up over the whole test, so a single entry here means that the second Done
  // started no import.
  EXPECT_EQ(imports, (std::vector<int>{1}));
  EXPECT_EQ(platform::Preferences::standard().stringForKey(AwaitingVerificationViewController::kTransactionIdKey),
            transaction);

  // Back, another region with the same number: a change, a new transaction and a new import.
  ASSERT_TRUE(driver.tapBarItem(ui::Driver::BarItem::Back));
  // Canada shares the numeric code 1 with the United States and the number stays the same. The
  // region alone, "ca" in place of "us", has to count as a change.
  profile->didSelectCountry({"Canada", "1", "ca"});
  ASSERT_TRUE(driver.tapBarItem(ui::Driver::BarItem::Right)) << driver.lastRefusal();
  EXPECT_EQ(imports, (std::vector<int>{1, 1}));
  EXPECT_NE(platform::Preferences::standard().stringForKey(AwaitingVerificationViewController::kTransactionIdKey),
            transaction);
}

}  // namespace
}  // namespace zuvo
