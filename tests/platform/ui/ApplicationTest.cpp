// Application states (delegate first, notification after), launch from the main interface file,
// local and remote notifications, the background keep-alive on the clock, opened URLs.

#include <gmock/gmock.h>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/InterfaceRegistry.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace zuvo::platform::ui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Logs the calls with a "delegate " prefix so they can be told apart from the "note " entries of
// the fixture's observers, and keeps copies of the payloads for comparison.
class RecordingAppDelegate : public ApplicationDelegate {
public:
  explicit RecordingAppDelegate(Log log) : log_(std::move(log)) {}
  // Stays unset until launch, so tests read through it only after the application has launched.
  std::optional<LaunchOptions> launchOptions;
  std::vector<Bytes> tokens;
  std::vector<LocalNotification> locals;
  std::vector<ValueDict> remotes;
  // Gains one state with each "delegate" entry and none with a "note" entry, so an index here
  // counts delegate calls, not log lines.
  std::vector<ApplicationState> statesSeen;

  bool applicationDidFinishLaunchingWithOptions(Application& app, const LaunchOptions& o) override {
    launchOptions = o;
    note("didFinishLaunching", app);
    return true;
  }
  void applicationWillResignActive(Application& a) override { note("willResignActive", a); }
  void applicationDidEnterBackground(Application& a) override { note("didEnterBackground", a); }
  void applicationWillEnterForeground(Application& a) override { note("willEnterForeground", a); }
  void applicationDidBecomeActive(Application& a) override { note("didBecomeActive", a); }
  void applicationDidReceiveLocalNotification(Application& a, const LocalNotification& n) override {
    locals.push_back(n);
    note("local", a);
  }
  void applicationDidReceiveRemoteNotification(Application& a, const ValueDict& p) override {
    remotes.push_back(p);
    note("remote", a);
  }
  // Keeps only the token: no log entry and no state, so registration leaves the expected sequences
  // alone.
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&, const Bytes& t) override {
    tokens.push_back(t);
  }

private:
  void note(const char* what, Application& app) {
    log_->push_back(std::string("delegate ") + what);
    // Sampled inside the call, which shows whether the state had already changed when the delegate
    // was told.
    statesSeen.push_back(app.applicationState());
  }
  Log log_;
};

class ApplicationTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The delegate has to be in place before launch, because launching already calls it.
    app.setDelegate(delegate);
    for (const char* name : {kApplicationDidFinishLaunchingNotification, kApplicationWillResignActiveNotification,
                             kApplicationDidEnterBackgroundNotification, kApplicationWillEnterForegroundNotification,
                             kApplicationDidBecomeActiveNotification}) {
      // The observer outlives this loop, so the name is copied into a string that the lambda
      // captures by value.
      std::string n = name;
      // Passing this as the observer lets TearDown drop all five registrations in one call, and
      // &app ties them to this application.
      NotificationCenter::defaultCenter().addObserver(this, n, &app, [this, n](const Notification&) {
        // Cuts the first 11 characters, so "ApplicationDidBecomeActiveNotification" is logged as
        // "note DidBecomeActiveNotification".
        log->push_back("note " + n.substr(std::string("Application").size()));
      });
    }
    // The builder returns a window as its top-level object, and launching makes a window the key
    // window, so no test has to create one.
    InterfaceRegistry::registerInterface("TestMainWindow", [](InterfaceOwner&) {
      auto w = std::make_shared<Window>(Rect(0, 0, 320, 480));
      return std::vector<std::shared_ptr<View>>{w};
    });
    app.setMainInterfaceFile("TestMainWindow");
  }
  void TearDown() override {
    // The centre and the registry are shared beyond this fixture. The observers capture this, so
    // they must be gone before the fixture is destroyed.
    NotificationCenter::defaultCenter().removeObserver(this);
    InterfaceRegistry::unregisterInterface("TestMainWindow");
  }
  void advance(double s) { zuvo::testing::advanceAndRun(*clock, s); }

  // Declared first, so the manual clock is in place before the application is built and is put
  // back only after the application is destroyed.
  ScopedManualClock clock;
  Application app;
  Log log = makeLog();
  std::shared_ptr<RecordingAppDelegate> delegate = std::make_shared<RecordingAppDelegate>(log);
  Driver driver{app};
};

TEST_F(ApplicationTest, LaunchTakesTheMainWindowThenBecomesActive) {
  ASSERT_TRUE(app.launch());
  ASSERT_NE(app.keyWindow(), nullptr);
  EXPECT_TRUE(app.keyWindow()->isVisible());
  EXPECT_THAT(*log, ElementsAre("delegate didFinishLaunching", "note DidFinishLaunchingNotification",
                                "delegate didBecomeActive", "note DidBecomeActiveNotification"));
  EXPECT_EQ(app.applicationState(), ApplicationState::Active);
  // A plain launch passes options that exist but carry no notification.
  EXPECT_FALSE(delegate->launchOptions->localNotification.has_value());
}

TEST_F(ApplicationTest, StateChangesCallTheDelegateBeforeTheNotification) {
  app.launch();
  // Launching already logged four entries and two states; both lists are emptied so that only the
  // changes below are compared.
  log->clear();
  delegate->statesSeen.clear();
  // One driver call runs through two steps, resigning active and then entering the background. The
  // way back runs through two as well.
  driver.setAppState(ApplicationState::Background);
  driver.setAppState(ApplicationState::Active);
  EXPECT_THAT(*log, ElementsAre("delegate willResignActive", "note WillResignActiveNotification",
                                "delegate didEnterBackground", "note DidEnterBackgroundNotification",
                                "delegate willEnterForeground", "note WillEnterForegroundNotification",
                                "delegate didBecomeActive", "note DidBecomeActiveNotification"));
  // The "will" calls still see the old state and the "did" calls see the new one: Active while
  // resigning, Background once there, still Background before entering the foreground, then
  // Active.
  EXPECT_THAT(delegate->statesSeen, ElementsAre(ApplicationState::Active, ApplicationState::Background,
                                                ApplicationState::Background, ApplicationState::Active));
}

TEST_F(ApplicationTest, KeepAliveRunsOnlyInTheBackgroundEveryPeriod) {
  app.launch();
  int calls = 0;
  // 600 s is the shortest accepted period. 599 is refused, and its handler must not be counted
  // later.
  EXPECT_FALSE(app.setKeepAliveTimeout(599, [&] { ++calls; }));
  ASSERT_TRUE(app.setKeepAliveTimeout(600, [&] { ++calls; }));
  // More than two periods pass while active, and the handler is not called.
  advance(1300);
  EXPECT_EQ(calls, 0);
  driver.setAppState(ApplicationState::Background);
  // The period is counted from entering the background. Counted from registration, the next
  // multiple of 600 after 1300 s would be 1800, only 500 s from here, and this check would already
  // see a call.
  advance(599);
  EXPECT_EQ(calls, 0);
  advance(1);
  EXPECT_EQ(calls, 1);
  advance(600);
  EXPECT_EQ(calls, 2);
  driver.setAppState(ApplicationState::Active);
  // Three full periods in the foreground add nothing to the two calls made in the background.
  advance(1800);
  EXPECT_EQ(calls, 2);
}

TEST_F(ApplicationTest, LocalNotificationsGoToTheDelegateWhenActiveElseWaitToBeOpened) {
  app.launch();
  LocalNotification call;
  call.alertBody = "Incoming ZuVO call from Ann\n";
  call.userInfo = {{"IncomingChatId", Value("chat-1")}, {"MissedChatType", Value(0)}};
  call.applicationIconBadgeNumber = 3;
  app.presentLocalNotificationNow(call);
  EXPECT_EQ(delegate->locals.size(), 1u);
  // While active the notification goes straight to the delegate and is not kept for opening.
  EXPECT_THAT(app.deliveredLocalNotifications(), IsEmpty());

  driver.setAppState(ApplicationState::Background);
  app.presentLocalNotificationNow(call);
  ASSERT_EQ(app.deliveredLocalNotifications().size(), 1u);
  EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
  log->clear();
  delegate->statesSeen.clear();
  // Opening brings the application forward, and the notification arrives between entering the
  // foreground and becoming active.
  ASSERT_TRUE(driver.openLocalNotification(0));
  EXPECT_THAT(*log, ElementsAre("delegate willEnterForeground", "note WillEnterForegroundNotification",
                                "delegate local", "delegate didBecomeActive", "note DidBecomeActiveNotification"));
  // Entry 0 is willEnterForeground and entry 1 is the notification, so the delegate receives it
  // while the state is Inactive.
  EXPECT_EQ(delegate->statesSeen[1], ApplicationState::Inactive);
  EXPECT_EQ(delegate->locals.back(), call);
  // Opening took the entry out of the delivered list, so index 0 no longer names anything.
  EXPECT_FALSE(driver.openLocalNotification(0));

  app.presentLocalNotificationNow(call);  // active: straight to the delegate
  driver.setAppState(ApplicationState::Background);
  app.presentLocalNotificationNow(call);
  // Cancelling also clears what was already delivered, not just what is still to come.
  app.cancelAllLocalNotifications();
  EXPECT_THAT(app.deliveredLocalNotifications(), IsEmpty());
}

TEST_F(ApplicationTest, OpeningANotificationOfAStoppedApplicationLaunchesWithIt) {
  LocalNotification chat;
  chat.userInfo = {{"MissedChatType", Value(1)}};
  // The application has not been launched yet, so the notification is kept and can be opened by
  // index.
  app.presentLocalNotificationNow(chat);
  ASSERT_TRUE(driver.openLocalNotification(0));
  ASSERT_TRUE(app.isLaunched());
  ASSERT_TRUE(delegate->launchOptions->localNotification.has_value());
  EXPECT_EQ(*delegate->launchOptions->localNotification, chat);
  EXPECT_TRUE(delegate->locals.empty()) << "the launch carries it; it is not delivered twice";
}

TEST_F(ApplicationTest, RemotePayloadLaunchesAStoppedApplication) {
  ValueDict payload{{"MISSED_ZUVO_SRC", Value("15551234567")}, {"MISSED_ZUVO_TYPE", Value(1)}};
  // The first payload starts the application and travels in the launch options. The second finds
  // it running and goes to the delegate, so two deliveries leave one entry in remotes.
  driver.deliverRemote(payload);
  ASSERT_TRUE(app.isLaunched());
  EXPECT_EQ(delegate->launchOptions->remoteNotification, payload);
  driver.deliverRemote(payload);
  EXPECT_EQ(delegate->remotes.size(), 1u);
}

TEST_F(ApplicationTest, RemoteRegistrationAnswersOnTheNextTurnWithAStableToken) {
  app.launch();
  app.registerForRemoteNotificationTypes(kRemoteNotificationBadge | kRemoteNotificationSound |
                                         kRemoteNotificationAlert);
  // The three types combine to 7, the same value the second registration passes directly.
  EXPECT_EQ(app.enabledRemoteNotificationTypes(), 7u);
  EXPECT_TRUE(delegate->tokens.empty());
  // The token comes from the run loop and not from inside the registering call, so the loop has to
  // run before a token can be expected.
  RunLoop::main().runUntilIdle();
  ASSERT_EQ(delegate->tokens.size(), 1u);
  EXPECT_EQ(delegate->tokens[0].size(), 32u);
  app.registerForRemoteNotificationTypes(7);
  RunLoop::main().runUntilIdle();
  // Registering again answers again, with the same 32 bytes.
  ASSERT_EQ(delegate->tokens.size(), 2u);
  EXPECT_EQ(delegate->tokens[0], delegate->tokens[1]);
}

TEST_F(ApplicationTest, OpenedUrlsAreRecordedAndBadgeNeverNegative) {
  app.openURL("http://127.0.0.1:8080/tos");
  EXPECT_THAT(driver.openedURLs(), ElementsAre("http://127.0.0.1:8080/tos"));
  // The badge is raised to 1 first, so the 0 below must come from the negative value being clamped
  // and not from an untouched badge.
  app.setApplicationIconBadgeNumber(1);
  app.setApplicationIconBadgeNumber(-4);
  EXPECT_EQ(app.applicationIconBadgeNumber(), 0);
}

}  // namespace
}  // namespace zuvo::platform::ui::testing
