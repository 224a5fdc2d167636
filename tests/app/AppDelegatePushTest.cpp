// Push payloads in each application state, the in-application alert and its answers, local
// notifications, the opening of a notification's conversation, the alert text formatter with hostile
// formats, and the device token's text.

#include <gmock/gmock.h>

#include "app/PushAlertFormatter.h"
#include "chat/ChatUtil.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "tests/app/AppDelegateTestFixture.h"

namespace zuvo::testing {
namespace {

using platform::Value;
using platform::ValueDict;

// The push tests store the preferences of a user at some stage of sign-up, launch the delegate,
// choose an application state and deliver a push or a local notification. The outcome is read from
// the stack of screens, the alert in front, the analytics events, the recorded calls and the log.
// Preferences have to be written before launch(), because the first screen follows from them.
class AppDelegatePushTest : public AppDelegateTest {
protected:
  // Leaves the chat list as the only screen and the application active. Without
  // phoneNumberVerified the launch would stop at the verification screen, and with none of these
  // values at the welcome screen.
  void registered() {
    prefs().setBool("phoneContacts", true);
    prefs().setString("myPhoneNumber", "5551234567");
    prefs().setString("myCountryCode", "us");
    prefs().setBool("FinishedFirstStartPref", true);
    prefs().setBool("phoneNumberVerified", true);
    launch();
  }
  // The destination is the number that registered() stores for the user, so the resulting chat is
  // the one with `from` alone. A null alert leaves "aps" out altogether instead of adding an empty
  // one.
  static ValueDict payload(const std::string& from, int type, Value alert = Value()) {
    ValueDict p{{"MISSED_ZUVO_SRC", Value(from)},
                {"MISSED_ZUVO_DESTS", Value::array({"5551234567"})},
                {"MISSED_ZUVO_TYPE", Value(type)}};
    if (!alert.isNull()) p["aps"] = Value::dict({{"alert", alert}});
    return p;
  }
  static Value alertOf(const std::string& key, platform::ValueArray args) {
    return Value::dict({{"loc-key", Value(key)}, {"loc-args", Value(std::move(args))}});
  }
  void inState(ui::ApplicationState state) { app->setApplicationState(state); }
  ui::AlertView* frontAlert() { return ui::Driver(*app).frontAlert(); }
};

// Ten deliveries, five types in each of two states, and the stack is two screens deep after each
// one: a push opened over a conversation does not pile up another.
TEST_F(AppDelegatePushTest, APushOpenedFromOutsideOpensItsConversationInTheModeOfItsType) {
  registered();
  struct Case {
    Value type;
    const char* event;
    int index;
  };
  const Case cases[] = {
      {Value(0), "Push notification - PTT Call", 0},
      {Value(1), "Push notification - Chat", 1},
      {Value(2), "Push notification - Invalid MISSED_ZUVO_TYPE", 0},   // two modes only: push-to-talk
      {Value(-7), "Push notification - Invalid MISSED_ZUVO_TYPE", 0},
      {Value(1.5), "Push notification - Chat", 1},  // its integer value
  };
  for (const auto& state : {ui::ApplicationState::Inactive, ui::ApplicationState::Background}) {
    for (const auto& c : cases) {
      inState(state);
      ValueDict p = payload("5550201", 0);
      // payload() takes an int, so the type is put in afterwards as a Value; 1.5 then reaches the
      // delegate unrounded and is read there as 1.
      p["MISSED_ZUVO_TYPE"] = c.type;
      // Events add up over the cases: the chat event comes from 1 and from 1.5, the invalid one
      // from 2 and from -7. Only the growth by one belongs to this case.
      const std::size_t before = analytics.count(c.event);
      app->deliverRemoteNotification(p);
      if (app->applicationState() == ui::ApplicationState::Active) inState(state);
      SCOPED_TRACE(c.type.debugString());
      EXPECT_EQ(analytics.count(c.event), before + 1);
      ASSERT_EQ(stack(), (std::vector<std::string>{"ChatListViewController", "ChatViewController"}));
      EXPECT_EQ(top()->index, c.index);
      EXPECT_EQ(top()->chatId, realChatId({"5550201"}));
    }
  }
  EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
}

// While active a push asks with "Cancel" and "View". A later push while that alert is up is folded
// into it (its text, and "View" opens the later push's chat): one alert, however many pushes.
TEST_F(AppDelegatePushTest, WhileActiveAPushAsksWithViewAndCancelAndTheLaterPushWins) {
  registered();
  ASSERT_EQ(app->applicationState(), ui::ApplicationState::Active);
  ui::Driver driver(*app);
  // This push has type 1 and the next one type 0 with another source, so the checks after "View"
  // can tell whose info was kept.
  app->deliverRemoteNotification(payload("5550301", 1, alertOf("Missed ZuVO chat from %@", {"Ann"})));
  ASSERT_NE(frontAlert(), nullptr);
  EXPECT_EQ(frontAlert()->message(), "Missed ZuVO chat from Ann");
  app->deliverRemoteNotification(payload("5550302", 0, alertOf("Missed ZuVO call from %@", {"Bo"})));
  EXPECT_EQ(stack(), (std::vector<std::string>{"ChatListViewController"})) << "nothing opens by itself";
  EXPECT_EQ(analytics.count("Push notification - Chat"), 0u) << "no event while active";
  EXPECT_EQ(driver.queuedAlerts().size(), 1u) << "the later push is folded into the alert that is up";
  auto* first = frontAlert();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->message(), "Missed ZuVO call from Bo");
  EXPECT_EQ(first->buttonTitleAtIndex(0), "Cancel");
  EXPECT_EQ(first->buttonTitleAtIndex(1), "View");
  ASSERT_TRUE(driver.answerAlert("View"));
  ASSERT_EQ(stack(), (std::vector<std::string>{"ChatListViewController", "ChatViewController"}));
  EXPECT_EQ(top()->chatId, realChatId({"5550302"})) << "the later push's chat";
  EXPECT_EQ(top()->index, 0);
  EXPECT_EQ(frontAlert(), nullptr);
  EXPECT_FALSE(delegate->pendingNotificationInfo());

  app->deliverRemoteNotification(payload("5550303", 1, alertOf("Missed ZuVO chat from %@", {"Cy"})));
  ASSERT_TRUE(driver.answerAlert("Cancel"));
  EXPECT_EQ(top()->chatId, realChatId({"5550302"})) << "Cancel leaves the screen";
  EXPECT_TRUE(delegate->pendingNotificationInfo()) << "and the info kept";

  // Without a usable alert dictionary nothing shows, and the info waits for the next View.
  app->deliverRemoteNotification(payload("5550304", 1, Value("plain text")));
  // A plain string has no "loc-key", so there is no text to show. The info is replaced all the
  // same: 5550303 from the cancelled push gives way to 5550304.
  EXPECT_EQ(frontAlert(), nullptr);
  EXPECT_EQ(delegate->pendingNotificationInfo()->at("IncomingChatId"), Value(realChatId({"5550304"})));
}

// A flood of alert pushes while active leaves one alert up, not one per push; once it is answered,
// the next push shows a new one.
TEST_F(AppDelegatePushTest, AFloodOfPushesWhileActiveKeepsOneAlertUp) {
  registered();
  ui::Driver driver(*app);
  platform::LogCapture log;
  // Each push has its own text, N0 to N999, so the text left in front shows that the last push got
  // in.
  for (int i = 0; i < 1000; ++i) {
    app->deliverRemoteNotification(
        payload("5550310", 1, alertOf("Missed ZuVO chat from %@", {"N" + std::to_string(i)})));
  }
  EXPECT_EQ(driver.queuedAlerts().size(), 1u);
  ASSERT_NE(frontAlert(), nullptr);
  EXPECT_EQ(frontAlert()->message(), "Missed ZuVO chat from N999");
  EXPECT_TRUE(log.contains("folded"));
  ASSERT_TRUE(driver.answerAlert("Cancel"));
  EXPECT_EQ(frontAlert(), nullptr);
  app->deliverRemoteNotification(payload("5550311", 1, alertOf("Missed ZuVO chat from %@", {"Di"})));
  ASSERT_NE(frontAlert(), nullptr);
  EXPECT_EQ(frontAlert()->message(), "Missed ZuVO chat from Di");
}

// A push whose source has no number would make a chat of the user's own number alone: refused.
TEST_F(AppDelegatePushTest, APushWithoutASourceNumberIsRefusedWithALogLine) {
  registered();
  const size_t chatsBefore = ChatManager::instance().arrayOfChats().size();
  for (const char* source : {"", " ", "+"}) {
    SCOPED_TRACE(std::string("'") + source + "'");
    platform::LogCapture log;
    inState(ui::ApplicationState::Background);
    app->deliverRemoteNotification(payload(source, 1));
    // The refusal has to come before the lookup, since the lookup would make the missing chat.
    EXPECT_TRUE(calls.chatLookups.empty());
    EXPECT_TRUE(log.contains("without a source number"));
    EXPECT_EQ(stack(), (std::vector<std::string>{"ChatListViewController"}));
  }
  EXPECT_EQ(ChatManager::instance().arrayOfChats().size(), chatsBefore);
}

// A number entered but not verified yet: a push opened in the background, or a notification at
// launch, keeps the verification screen (its polls go on) and is opened once the number is
// verified.
TEST_F(AppDelegatePushTest, APushBeforeTheNumberIsVerifiedWaitsForTheVerification) {
  enum class How { BackgroundPush, LaunchPush, LaunchLocal };
  for (How how : {How::BackgroundPush, How::LaunchPush, How::LaunchLocal}) {
    SCOPED_TRACE(static_cast<int>(how));
    TempDir other;
    // The round before ended with the number verified, so each round gets a home of its own.
    // Locals are destroyed in reverse order, so `fresh` goes first, while the folder of `other`
    // still exists.
    platform::ScopedHome fresh(other.path());
    // The same values as in registered() except phoneNumberVerified, whose absence holds the
    // launch at the verification screen.
    prefs().setBool("phoneContacts", true);
    prefs().setString("myPhoneNumber", "5551234567");
    prefs().setString("myCountryCode", "us");
    prefs().setBool("FinishedFirstStartPref", true);
    const std::string chatId = realChatId({"5550601"});
    ui::LaunchOptions options;
    if (how == How::LaunchPush) options.remoteNotification = payload("5550601", 1);
    if (how == How::LaunchLocal) {
      ui::LocalNotification n;
      n.userInfo = {{"IncomingChatId", Value(chatId)}, {"MissedChatType", 1}};
      options.localNotification = n;
    }
    // For a notification at launch, the application of the round before goes first, so that the
    // launch options are the only way this one comes in.
    if (how != How::BackgroundPush) app.reset();
    launch(options);
    if (how == How::BackgroundPush) {
      inState(ui::ApplicationState::Background);
      app->deliverRemoteNotification(payload("5550601", 1));
    }
    ASSERT_EQ(stack(), (std::vector<std::string>{"AwaitingVerificationViewController"}));
    EXPECT_EQ(calls.controlStarts, 0);
    ASSERT_TRUE(delegate->infoAwaitingVerification());

    // Verified: the chat list replaces the verification screen, then the kept notification opens.
    prefs().setBool("phoneNumberVerified", true);
    delegate->navigationController->setViewControllers({MainScreens::makeChatList()}, false);
    // The stack is checked right after this call without running the main loop, so the kept
    // notification must open during post(). The chat list has to be in place by then, as the
    // conversation goes on top of it.
    platform::NotificationCenter::defaultCenter().post(
        AwaitingVerificationViewController::kDidVerifyNumberNotification);
    ASSERT_EQ(stack(), (std::vector<std::string>{"ChatListViewController", "ChatViewController"}));
    EXPECT_EQ(top()->chatId, chatId);
    EXPECT_EQ(top()->index, 1);
    EXPECT_FALSE(delegate->infoAwaitingVerification());
  }
}

TEST_F(AppDelegatePushTest, PayloadsWithMissingOrWrongTypedValuesOnlyLogNilParameter) {
  registered();
  inState(ui::ApplicationState::Background);
  // One fault in each payload: no source, a numeric source, destinations given as a single string,
  // a numeric destination, and a type given as text. A value of the wrong type counts as missing
  // and is not converted, so "0" is not read as 0.
  const ValueDict bad[] = {
      {{"MISSED_ZUVO_DESTS", Value::array({"1"})}, {"MISSED_ZUVO_TYPE", 0}},
      {{"MISSED_ZUVO_SRC", Value(5550401)}, {"MISSED_ZUVO_DESTS", Value::array({"1"})}, {"MISSED_ZUVO_TYPE", 0}},
      {{"MISSED_ZUVO_SRC", "5550401"}, {"MISSED_ZUVO_DESTS", "5551234567"}, {"MISSED_ZUVO_TYPE", 0}},
      {{"MISSED_ZUVO_SRC", "5550401"}, {"MISSED_ZUVO_DESTS", Value::array({Value(3)})}, {"MISSED_ZUVO_TYPE", 0}},
      {{"MISSED_ZUVO_SRC", "5550401"}, {"MISSED_ZUVO_DESTS", Value::array({"1"})}, {"MISSED_ZUVO_TYPE", "0"}},
  };
  for (const auto& p : bad) {
    app->deliverRemoteNotification(p);
    inState(ui::ApplicationState::Background);
  }
  EXPECT_EQ(analytics.count("Push notification - nil parameter"), std::size(bad));
  EXPECT_TRUE(calls.chatLookups.empty());
  EXPECT_EQ(stack(), (std::vector<std::string>{"ChatListViewController"}));
}

TEST_F(AppDelegatePushTest, AnUnknownChatIdOpensTheChatListAlone) {
  registered();
  ui::LocalNotification n;
  n.userInfo = {{"IncomingChatId", "0123456789ABCDEF0123456789ABCDEF"}, {"MissedChatType", 1}};
  inState(ui::ApplicationState::Background);
  app->presentLocalNotificationNow(n);
  ASSERT_TRUE(app->openLocalNotification(0));
  EXPECT_EQ(stack(), (std::vector<std::string>{"ChatListViewController"}));
  n.userInfo = {{"IncomingChatId", Value(42)}, {"MissedChatType", 0}};
  delegate->handleNotification(n.userInfo);
  EXPECT_EQ(stack(), (std::vector<std::string>{"ChatListViewController"})) << "a wrong-typed id names no chat";
}

TEST_F(AppDelegatePushTest, LocalNotificationsOpenOnlyFromOutsideAndNothingOpensBeforeANumber) {
  registered();
  ui::LocalNotification n;
  n.userInfo = {{"IncomingChatId", Value(realChatId({"5550501"}))}, {"MissedChatType", 0}};
  // The application is still active after registered(), and a notification that fires then does
  // not move the user off the screen.
  delegate->applicationDidReceiveLocalNotification(*app, n);  // fired while in front
  EXPECT_EQ(stack(), (std::vector<std::string>{"ChatListViewController"}));
  inState(ui::ApplicationState::Background);
  app->presentLocalNotificationNow(n);
  ASSERT_TRUE(app->openLocalNotification(0));
  EXPECT_EQ(stack(), (std::vector<std::string>{"ChatListViewController", "ChatViewController"}));

  // A fresh install: the chat of a push is made, nothing opens.
  TempDir other;
  platform::ScopedHome fresh(other.path());
  launch();
  inState(ui::ApplicationState::Background);
  app->deliverRemoteNotification(payload("5550502", 0));
  EXPECT_EQ(calls.chatLookups.size(), 1u) << "the chat is found or made";
  EXPECT_EQ(stack(), (std::vector<std::string>{"WelcomeViewController"}));
}

TEST_F(AppDelegatePushTest, TheDeviceTokenIsDescribedAndSentWithTheRegistration) {
  registered();
  // The registration is left to the main loop, so it is checked only after the loop has run.
  platform::RunLoop::main().runUntilIdle();
  EXPECT_EQ(calls.registrations, 1);
  ASSERT_EQ(calls.tokens.size(), 1u);
  EXPECT_EQ(calls.tokens[0], delegate->pushToken());
  // Two lower-case hexadecimal digits a byte, a space between groups of four bytes and angle
  // brackets around the whole. Nine bytes give two full groups and a last one of a single byte,
  // and 0x00 keeps both its zeros.
  EXPECT_EQ(AppDelegate::describeDeviceToken({0x00, 0x1f, 0xa0, 0xff, 0x12, 0x34, 0x56, 0x78, 0x9a}),
            "<001fa0ff 12345678 9a>");
}

TEST(PushAlertFormatterTest, OnlyObjectPlaceholdersTakeArgumentsAndEverythingElseStandsAsItIs) {
  using platform::ValueArray;
  struct Case {
    const char* format;
    ValueArray args;
    const char* text;
  };
  // A placeholder without an argument becomes empty: with Ann alone, the second %@ and %3$@ both
  // vanish. Positions 0 and 99999 are not taken as placeholders, so their text stays. %% is not
  // folded into one sign, a lone % at the end stays, and %d uses up no argument, which is why %@
  // still gets 42. A dictionary has no text, so nothing follows "1.5 ".
  const Case cases[] = {
      {"%s%n%@%@", {Value("Ann")}, "%s%nAnn"},
      {"Missed call from %@", {Value("Ann"), Value("extra")}, "Missed call from Ann"},
      {"%2$@ and %1$@", {Value("Ann"), Value("Bo")}, "Bo and Ann"},
      {"%3$@|%0$@|%99999$@", {Value("Ann")}, "|%0$@|%99999$@"},
      {"%d%% of %@ %x %", {Value(42)}, "%d%% of 42 %x %"},
      {"%@ %@", {Value(1.5), Value::dict({{"a", 1}})}, "1.5 "},
      {"%@", {}, ""},
      {"no placeholders", {Value("x")}, "no placeholders"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatPushAlert(c.format, c.args), c.text) << c.format;
}

}  // namespace
}  // namespace zuvo::testing
