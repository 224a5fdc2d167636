// The launch sequence over the cases a new, an upgraded, a half-registered and a registered install
// bring, the life-cycle rules (reconnect at 240 s, the daily usage event, the keep-alive) and the
// welcome screen's defaults.

#include <gmock/gmock.h>

#include "app/screens/WelcomeViewController.h"
#include "contacts/PhoneContacts.h"
#include "tests/app/AppDelegateTestFixture.h"

namespace zuvo::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Runs the launch once per set of stored preferences. The control thread is expected only when the
// number is verified or grandfathered; a number that was merely entered leads to the waiting
// screen without it.
TEST_F(AppDelegateTest, LaunchChoosesTheFirstScreenWritesItsFlagsAndStartsTheControlThreadWhenRegistered) {
  const std::string chatNumber = "5550101";
  struct Case {
    const char* name;
    platform::ValueDict prefs;
    // A function, so the options are built when the case launches, after its preferences are in
    // place, and not while the table is set up.
    std::function<ui::LaunchOptions()> options;
    std::vector<std::string> stack;
    bool grandfathered;
    std::vector<int> imports;
    int controlStarts;
  };
  // The base for later states: a number was entered but neither verified nor grandfathered. The
  // copies below add just the flags that change the outcome.
  const platform::ValueDict entered{{"phoneContacts", true},
                                    {"myPhoneNumber", "5551234567"},
                                    {"myCountryCode", "us"},
                                    {"FinishedFirstStartPref", true}};
  platform::ValueDict verified = entered;
  verified["phoneNumberVerified"] = true;
  // Has a number but neither FinishedFirstStartPref nor a country code. The launch is expected to
  // grandfather this number and run one import.
  platform::ValueDict upgrade{{"phoneContacts", true}, {"myPhoneNumber", "5551234567"}};
  platform::ValueDict grandfatheredLater = entered;
  grandfatheredLater["phoneNumberGrandfathered"] = true;
  grandfatheredLater["finishedFirstAddressBookImportPref"] = true;
  auto none = [] { return ui::LaunchOptions{}; };
  auto local = [&] {
    ui::LaunchOptions o;
    ui::LocalNotification n;
    // The stored type 1 has to come back as index 1 on the chat screen, which is checked at the
    // end of the loop.
    n.userInfo = {{"IncomingChatId", realChatId({chatNumber})}, {"MissedChatType", 1}};
    o.localNotification = n;
    return o;
  };
  auto remote = [] {
    ui::LaunchOptions o;
    o.remoteNotification = platform::ValueDict{{"MISSED_ZUVO_SRC", "5550102"},
                                               {"MISSED_ZUVO_DESTS", platform::Value::array({"5551234567"})},
                                               {"MISSED_ZUVO_TYPE", 0}};
    return o;
  };
  const Case cases[] = {
      {"fresh install", {}, none, {"WelcomeViewController"}, false, {}, 0},
      {"upgrade from an older client", upgrade, none, {"ChatListViewController"}, true, {1}, 1},
      {"grandfathered, later launch", grandfatheredLater, none, {"ChatListViewController"}, true, {}, 1},
      {"entered but not verified", entered, none, {"AwaitingVerificationViewController"}, false, {}, 0},
      {"verified", verified, none, {"ChatListViewController"}, false, {}, 1},
      {"opened from a local notification", verified, local, {"ChatListViewController", "ChatViewController"}, false,
       {}, 1},
      {"remote payload before any number", {}, remote, {"WelcomeViewController"}, false, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Flags written by the previous launch would otherwise decide this one, so every stored key is
    // removed before the case's own are set.
    for (const auto& [key, value] : prefs().dictionaryRepresentation()) prefs().remove(key);
    for (const auto& [key, value] : c.prefs) prefs().setObject(key, value);
    // Reset before the launch, so the counts below belong to this case alone.
    calls = {};
    launch(c.options());
    EXPECT_EQ(stack(), c.stack);
    // Expected even for a fresh install that has only reached the welcome screen. A missing key
    // counts as false.
    EXPECT_TRUE(prefs().boolForKey("FinishedFirstStartPref").value_or(false));
    EXPECT_EQ(prefs().boolForKey("phoneNumberGrandfathered").value_or(false), c.grandfathered);
    EXPECT_EQ(calls.imports, c.imports);
    EXPECT_EQ(calls.controlStarts, c.controlStarts);
    EXPECT_EQ(delegate->controlThreadStarted(), c.controlStarts > 0);
    EXPECT_TRUE(calls.chatLookups.empty()) << "a payload is not acted on before any number";
    // The rest of the sequence runs in every case.
    EXPECT_EQ(calls.markContacts, 1);
    EXPECT_EQ(calls.speakers, 1);
    EXPECT_EQ(calls.reachability, 1);
    EXPECT_EQ(calls.analyticsKeys.size(), 1u);
    EXPECT_EQ(calls.crashIds.size(), 1u);
    EXPECT_TRUE(app->hasKeepAliveHandler());
    EXPECT_EQ(app->keepAlivePeriod(), AppDelegate::kKeepAlivePeriodSeconds);
    EXPECT_EQ(app->enabledRemoteNotificationTypes(), 7u);
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
    // Only the local notification case expects a second screen, so top() is the chat screen here.
    if (c.stack.size() == 2) {
      EXPECT_EQ(top()->index, 1) << "text mode, as the notification says";
      EXPECT_EQ(top()->chatId, realChatId({chatNumber}));
    }
  }
}

TEST_F(AppDelegateTest, AnUpgradeImportsTheOlderClientsCountryCodeOnlyWhenNoneIsStored) {
  prefs().setBool("phoneContacts", true);
  prefs().setString("myPhoneNumber", "7599123456");
  prefs().setString("myCountryCode", "gb");
  launch();
  EXPECT_EQ(PhoneContacts::getMyCountryCode(), "gb");

  TempDir other;
  // Gives the second launch its own home directory, so the stored "gb" is not seen. It is declared
  // after the directory and is therefore destroyed before it.
  platform::ScopedHome second(other.path());
  prefs().setBool("phoneContacts", true);
  prefs().setString("myPhoneNumber", "5551234567");
  launch();
  // Compared with the guess and not with a fixed code, because the result depends on the locale of
  // the machine running the test.
  EXPECT_EQ(PhoneContacts::getMyCountryCode(), PhoneContacts::guessMyCountryCode())
      << "the locale's region when the older client stored none";
}

TEST_F(AppDelegateTest, BecomingActiveDropsTheConnectionFrom240SecondsUnlessASessionRuns) {
  launch();
  struct Case {
    double seconds;
    bool inSession;
    int drops;
  };
  // The limit is inclusive: 239.9 s keeps the connection and 240.0 s drops it once. A running
  // session keeps it however long the silence, as 10000 s shows.
  const Case cases[] = {{239.9, false, 0}, {240.0, false, 1}, {600, false, 1}, {240.0, true, 0}, {10000, true, 0}};
  for (const auto& c : cases) {
    calls.drops = 0;
    secondsSinceContact = c.seconds;
    inSession = c.inSession;
    // Going through Background first makes every case a real change to Active.
    app->setApplicationState(ui::ApplicationState::Background);
    app->setApplicationState(ui::ApplicationState::Active);
    EXPECT_EQ(calls.drops, c.drops) << c.seconds << (c.inSession ? " in a session" : "");
  }
  EXPECT_EQ(calls.foreground.back(), true);
}

TEST_F(AppDelegateTest, LifeCycleKeepsTheTalkButtonUpAndTheForegroundFlagTrue) {
  launch();
  // Discards what the launch itself recorded, so the lists below hold only the transitions. They
  // then grow across both steps, which is why the later expectations repeat the earlier entries.
  calls = {};
  app->setApplicationState(ui::ApplicationState::Background);
  EXPECT_THAT(calls.foreground, ElementsAre(false));
  EXPECT_THAT(calls.buttonDowns, ElementsAre(false, false)) << "resign active, then background";
  app->setApplicationState(ui::ApplicationState::Active);
  EXPECT_THAT(calls.foreground, ElementsAre(false, true));
  EXPECT_THAT(calls.buttonDowns, ElementsAre(false, false, false)) << "and entering the foreground";
  EXPECT_EQ(calls.restartPlayers, 2) << "entering the foreground and becoming active";
}

TEST_F(AppDelegateTest, TheDailyUsageEventIsLoggedOncePerLocalDay) {
  // Set before the launch, because the launch already logs the event. From noon UTC the 60 seconds
  // added below stay within the same local day in whole-hour time zones.
  clock->setWallTime(1767268800);  // 2026-01-01 12:00 UTC
  launch();
  EXPECT_EQ(analytics.count("UniqueUser Daily"), 1u);
  EXPECT_TRUE(prefs().boolForKey("sendDailyUserEvent").value_or(false));
  // The second activation on the same day must leave this false; a flag raised again would have
  // the event sent twice.
  prefs().setBool("sendDailyUserEvent", false);  // the control channel sent it
  clock->advance(60);
  app->setApplicationState(ui::ApplicationState::Background);
  app->setApplicationState(ui::ApplicationState::Active);
  EXPECT_EQ(analytics.count("UniqueUser Daily"), 1u);
  EXPECT_FALSE(prefs().boolForKey("sendDailyUserEvent").value_or(false));
  // Two full days change the local date whatever the time zone or a clock change does.
  clock->advance(2 * 86400);
  app->setApplicationState(ui::ApplicationState::Background);
  app->setApplicationState(ui::ApplicationState::Active);
  EXPECT_EQ(analytics.count("UniqueUser Daily"), 2u);
  EXPECT_TRUE(prefs().boolForKey("sendDailyUserEvent").value_or(false));
}

TEST_F(AppDelegateTest, TheKeepAliveChecksTheConnectionOfARegisteredNumberOnly) {
  struct Case {
    platform::ValueDict prefs;
    int checks;
  };
  // The outcome follows the two flags and not the number: a stored but unverified number gets no
  // check, while phoneNumberVerified alone, without any number, gets one.
  const Case cases[] = {
      {{}, 0},
      {{{"phoneContacts", true}, {"myPhoneNumber", "5551234567"}, {"FinishedFirstStartPref", true}}, 0},
      {{{"phoneNumberVerified", true}}, 1},
      {{{"phoneNumberGrandfathered", true}, {"FinishedFirstStartPref", true}}, 1},
  };
  for (const auto& c : cases) {
    for (const auto& [key, value] : prefs().dictionaryRepresentation()) prefs().remove(key);
    for (const auto& [key, value] : c.prefs) prefs().setObject(key, value);
    launch();
    // Cleared after the launch, so only checks made while in the background are counted.
    calls.connectionChecks = 0;
    app->setApplicationState(ui::ApplicationState::Background);
    // One second past the period, enough for a single keep-alive to come due.
    advanceAndRun(*clock, AppDelegate::kKeepAlivePeriodSeconds + 1);
    EXPECT_EQ(calls.connectionChecks, c.checks) << platform::Value(c.prefs).debugString();
  }
}

TEST_F(AppDelegateTest, WelcomeWritesTheSettingsDefaultsOnlyWhereAbsent) {
  // Stored before the launch, so the welcome screen finds this key present and the vibrate key
  // absent.
  prefs().setBool("donotdisturbpref", true);
  launch();
  EXPECT_EQ(stack(), (std::vector<std::string>{"WelcomeViewController"}));
  EXPECT_EQ(prefs().boolForKey("donotdisturbpref"), true) << "the user's choice stays";
  EXPECT_EQ(prefs().boolForKey("vibratepref"), true) << "the absent default is written";

  ui::Driver driver(*app);
  ASSERT_TRUE(driver.tapBarItem(ui::Driver::BarItem::Right)) << driver.lastRefusal();
  EXPECT_EQ(stack(), (std::vector<std::string>{"WelcomeViewController", "SetupProfileViewController"}));
  // The value is compared as an optional, so a missing key would fail too: false must actually
  // have been stored.
  EXPECT_EQ(prefs().boolForKey("addressBookGranted"), false);
  EXPECT_EQ(analytics.count("Setup - WelcomeDone"), 1u);
}

}  // namespace
}  // namespace zuvo::testing
