// The verification protocol against a scripted service: the request, polls every 5 s, the answers
// "0", "1", "2" and a seed, the local code check and its five attempts, the call request and its
// spacing, and what ends the polling (leaving the stack, a changed transaction, status errors).

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "app/screens/AwaitingVerificationViewController.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/foundation/Settings.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

namespace zuvo {
namespace {

namespace ui = platform::ui;
using Handler = platform::HttpClient::Handler;

// Goes into the settings in SetUp and into each expectedCode call here, so the tests work out the
// same three digits that the screen accepts.
constexpr const char* kConstant = "0123456789ABCDEF0123456789ABCDEF";

// The verification service as the screen sees it: every poll waits for the test's answer.
struct ScriptedService {
  // One captured request with both its handlers. Nothing is sent, and neither handler runs until a
  // test calls answer() or fail().
  struct Poll {
    platform::HttpRequest request;
    Handler done;
    Handler failed;
    bool cancelled = false;
  };
  // Only grows: answered and cancelled polls stay, so the size is the number of polls started so
  // far and an id keeps pointing at its entry.
  std::vector<Poll> polls;
  // Written on the global work queue without a lock, so a test drains that queue before it reads
  // the count.
  int checks = 0;

  AwaitingVerificationViewController::Services services() {
    AwaitingVerificationViewController::Services s;
    // The id is the size after the push, so ids start at 1: the first poll is polls[0] with id 1.
    // cancelRequest takes the 1 off again, and at() throws for an id that was never handed out.
    s.startRequest = [this](platform::HttpRequest r, Handler done, Handler failed) {
      polls.push_back({std::move(r), std::move(done), std::move(failed)});
      return static_cast<platform::HttpClient::RequestId>(polls.size());
    };
    s.cancelRequest = [this](platform::HttpClient::RequestId id) { polls.at(id - 1).cancelled = true; };
    s.verifiedConnectionCheck = [this] { ++checks; };
    s.makeChatList = [] {
      struct ChatList : ui::ViewController {
        const char* className() const override { return "ChatListViewController"; }
      };
      return std::make_shared<ChatList>();
    };
    s.random = [] { return 1234u; };
    return s;
  }
  // Answers the last poll (it must still be open).
  void answer(int status, std::string body) {
    // A failed ASSERT leaves only this function: the calling test goes on, with the poll
    // unanswered.
    ASSERT_FALSE(polls.empty());
    auto& p = polls.back();
    ASSERT_FALSE(p.cancelled);
    platform::HttpResponse r;
    r.status = status;
    r.body = std::move(body);
    p.done(r);
  }
  // Takes the failure handler, where answer() takes the success handler whatever the status: a 500
  // page is an answer, a refused connection is a failure.
  void fail(platform::HttpError error = platform::HttpError::ConnectFailed, std::string text = {}) {
    platform::HttpResponse r;
    r.error = error;
    r.errorText = std::move(text);
    polls.back().failed(r);
  }
  // Counts what was not cancelled. An answered poll still counts as open, so this tells something
  // only about polls that were left waiting.
  std::size_t open() const {
    std::size_t n = 0;
    for (const auto& p : polls) n += !p.cancelled;
    return n;
  }
};

class AwaitingVerificationTest : public ::testing::Test {
protected:
  // The settings, the number and the services have to stand before show() makes a screen, because
  // its view polls as soon as it loads. The animation switch, the settings and the default
  // services are global, not part of the fixture.
  void SetUp() override {
    ui::Animator::setAnimationsEnabled(false);
    // The host comes back in the poll's URL and the support address at the end of the "Country
    // Unsupported" message.
    platform::Settings::setCurrent(std::make_shared<platform::Settings>(platform::Settings::fromDictionary(
        {{"verificationConstant", kConstant}, {"verificationHost", "127.0.0.1:47104"}, {"supportEmail", "help@x"}})));
    PhoneContacts::setMyCountryCode("us");
    PhoneContacts::setPhoneNumber("5551234567");
    AwaitingVerificationViewController::setDefaultServices(service.services());
    window = ui::Window::create();
    welcome = std::make_shared<ui::ViewController>();
    nav = ui::NavigationController::create(welcome);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    // The connection check runs on the global queue and counts into `service`: it ends first.
    platform::WorkQueue::global().drain();
    app.popups().clear();
    // The default services hold a pointer to `service`, which dies with this fixture, so they must
    // not stay behind for the next test.
    AwaitingVerificationViewController::setDefaultServices(std::nullopt);
    ui::Animator::setAnimationsEnabled(true);
  }
  // Pushes without animation and runs the loop until idle, so the view has loaded and its first
  // poll is in `polls` on return. With `changed` false the screen comes from create() instead of
  // initWithChangedNumber().
  std::shared_ptr<AwaitingVerificationViewController> show(bool changed = true) {
    auto screen = changed ? AwaitingVerificationViewController::initWithChangedNumber()
                          : AwaitingVerificationViewController::create();
    nav->pushViewController(screen, false);
    platform::RunLoop::main().runUntilIdle();
    return screen;
  }
  std::string transaction() {
    return platform::Preferences::standard().stringForKey(AwaitingVerificationViewController::kTransactionIdKey)
        .value_or("");
  }
  // Gives -1 when nothing is stored, so a missing count can't be taken for zero attempts left.
  std::int64_t attempts() {
    return platform::Preferences::standard().integerForKey(AwaitingVerificationViewController::kRetryKey).value_or(-1);
  }
  void advance(double s) { zuvo::testing::advanceAndRun(*clock, s); }
  // Gives "000" unless that happens to be the right code, then "111". It reads the stored
  // transaction, so the result may differ once the fifth wrong code has replaced that transaction.
  std::string wrongCode(const std::string& seed) {
    const std::string right = AwaitingVerificationViewController::expectedCode(seed, kConstant, transaction());
    return right == "000" ? "111" : "000";
  }

  // The order matters, as members are destroyed from the last to the first: the stack, the window
  // and the screens go while `service`, which their callbacks point to, is still there. `home`
  // takes its path from `dir`, so `dir` comes before it.
  platform::ScopedManualClock clock;
  zuvo::testing::TempDir dir;
  platform::ScopedHome home{dir.path()};
  platform::AnalyticsRecorder analytics;
  ScriptedService service;
  ui::Application app;
  ui::Driver driver{app};
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::ViewController> welcome;
  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(AwaitingVerificationTest, APollCarriesTheTransactionAndRepeatsEveryFiveSecondsUntilAnAnswer) {
  auto screen = show();
  ASSERT_EQ(service.polls.size(), 1u) << "the view's load polls at once";
  const auto& first = service.polls[0].request;
  EXPECT_EQ(first.url, "https://127.0.0.1:47104/PhoneNumberAuthen/4444");
  EXPECT_EQ(first.method, platform::HttpMethod::Post);
  const auto body = nlohmann::json::parse(first.body);
  EXPECT_EQ(body["transaction_id"], transaction());
  EXPECT_EQ(body["phone_number"], "5551234567");
  EXPECT_EQ(body["country_code"], "us");
  EXPECT_EQ(body["prod"], "1.1");
  EXPECT_EQ(body["platform"], 0);
  EXPECT_EQ(attempts(), 5);

  // pollsAfter5s is the running total with the poll from loading included: the first row expects
  // 2, that one and its repeat.
  struct Step {
    int status;
    const char* body;
    bool failed;
    std::size_t pollsAfter5s;
  };
  // None of these rows is a seed or a verdict: "0", an empty answer, a failed connection, and
  // error statuses with and without a body. "7Q" would be a seed with status 200; with 500 it must
  // be dropped.
  const Step steps[] = {
      {200, "0", false, 2}, {200, "", false, 3}, {0, "", true, 4}, {500, "7Q", false, 5}, {404, "", false, 6},
  };
  for (const auto& s : steps) {
    if (s.failed) {
      service.fail();
    } else {
      service.answer(s.status, s.body);
    }
    // 4.9 s and then 0.1 s pin the interval from both sides: a poll that comes early fails the
    // first check, a late one the second.
    advance(4.9);
    EXPECT_EQ(service.polls.size(), s.pollsAfter5s - 1) << "not before 5 s";
    advance(0.1);
    EXPECT_EQ(service.polls.size(), s.pollsAfter5s) << s.status << " " << s.body;
    EXPECT_EQ(screen->code(), "@") << "an error page is no seed";
  }
  // Answers the sixth poll. Only the exact text "1" means verified, so the line break turns this
  // answer into a seed.
  service.answer(200, "1\n");
  EXPECT_EQ(screen->code(), "1\n") << "the answer is not trimmed: a seed";
  // Six intervals long, so polling that had gone on would show.
  advance(30);
  EXPECT_EQ(service.polls.size(), 6u) << "a seed ends the polling";
}

TEST_F(AwaitingVerificationTest, APollFollowsNoRedirectHasADeadlineAndEachFailureIsLoggedWithoutTheNumber) {
  show();
  ASSERT_EQ(service.polls.size(), 1u);
  const auto& request = service.polls[0].request;
  EXPECT_FALSE(request.followRedirects) << "the number would go wherever the answer points";
  EXPECT_GT(request.totalTimeoutSeconds, 0);
  EXPECT_LE(request.totalTimeoutSeconds, 30);
  EXPECT_GT(request.lowSpeedBytesPerSecond, 0);
  using platform::HttpError;
  // Each round fails the newest poll, and the 5 s at its end start the one that the next round
  // fails: 1 + 4 = 5 polls.
  for (HttpError error :
       {HttpError::TimedOut, HttpError::TlsFailed, HttpError::RedirectRefused, HttpError::ResponseTooLarge}) {
    // A new capture for each round, so a line logged for an earlier error can't satisfy the check.
    platform::LogCapture log;
    service.fail(error, "curl says why");
    EXPECT_TRUE(log.contains(std::string("verification poll failed: ") + platform::httpErrorName(error)))
        << platform::httpErrorName(error);
    EXPECT_FALSE(log.contains("5551234567"));
    advance(5.0);
  }
  EXPECT_EQ(service.polls.size(), 5u) << "each failure polls again 5 s later";
}

TEST_F(AwaitingVerificationTest, AnswerOneVerifiesAndTheChatListReplacesTheStack) {
  platform::NotificationRecorder verified({AwaitingVerificationViewController::kDidVerifyNumberNotification});
  auto screen = show();
  service.answer(200, "1");
  EXPECT_TRUE(platform::Preferences::standard().boolForKey("phoneNumberVerified").value_or(false));
  // The check runs on the global queue; without the drain the count could still be 0 here.
  platform::WorkQueue::global().drain();
  EXPECT_EQ(service.checks, 1) << "the connection check starts the control channel";
  // The welcome screen and this one are still there: the preference is set with the answer, but
  // the stack is replaced and the notification posted only after a short delay.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(verified.count(AwaitingVerificationViewController::kDidVerifyNumberNotification), 0u);
  advance(0.1);
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_STREQ(nav->topViewController()->className(), "ChatListViewController");
  // Once the chat list is in place, a notification kept back for the verification may open.
  EXPECT_EQ(verified.count(AwaitingVerificationViewController::kDidVerifyNumberNotification), 1u);
  EXPECT_EQ(analytics.count("Setup - Verified"), 1u);
  EXPECT_EQ(analytics.count("Setup - Complete"), 1u);
}

TEST_F(AwaitingVerificationTest, AnswerTwoShowsCountryUnsupportedAndStopsUntilACallRequest) {
  auto screen = show();
  service.answer(200, "2");
  auto* alert = driver.frontAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Country Unsupported");
  EXPECT_THAT(alert->message(), ::testing::EndsWith("help@x"));
  // Four intervals without a poll: unlike "0", this answer ends the polling.
  advance(20);
  EXPECT_EQ(service.polls.size(), 1u);
  driver.answerAlert("OK");
  ASSERT_TRUE(driver.tap(*screen->button)) << driver.lastRefusal();
  advance(5);
  // The call request starts the polling again, and "prod" now says "1.2" where the first poll said
  // "1.1".
  ASSERT_EQ(service.polls.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(service.polls[1].request.body)["prod"], "1.2");
}

TEST_F(AwaitingVerificationTest, TheCodeIsCheckedLocallyWithFiveAttemptsThenANewTransaction) {
  auto screen = show();
  service.answer(200, "SEED42");
  const std::string firstTransaction = transaction();
  for (int attempt = 1; attempt <= 5; ++attempt) {
    // Typing the third digit is enough to start the check; no button is tapped.
    driver.type(*screen->codeField, wrongCode("SEED42"));
    auto* alert = driver.frontAlert();
    ASSERT_NE(alert, nullptr) << attempt;
    // Attempt 1 leaves 4 and attempt 4 leaves 1. The fifth shows another message, replaces the
    // transaction and sets the count back to 5.
    if (attempt < 5) {
      EXPECT_EQ(alert->message(), "The code you entered, " + wrongCode("SEED42") + ", was incorrect. You have " +
                                      std::to_string(5 - attempt) + " attempts remaining.");
      EXPECT_EQ(transaction(), firstTransaction);
    } else {
      EXPECT_THAT(alert->message(), ::testing::HasSubstr("exceeded your retry attempts"));
      EXPECT_NE(transaction(), firstTransaction) << "a new transaction";
      EXPECT_EQ(attempts(), 5);
      EXPECT_EQ(screen->code(), "@") << "the old seed means nothing now";
    }
    driver.answerAlert("OK");
    EXPECT_EQ(screen->codeField->text(), "") << "answering empties the field";
  }
  // The seed had stopped the polling; the fifth wrong code starts it again.
  advance(5);
  ASSERT_EQ(service.polls.size(), 2u) << "the new transaction is polled";
  EXPECT_EQ(nlohmann::json::parse(service.polls[1].request.body)["transaction_id"], transaction());
  // The transaction id is part of the digest, so the right code has to be worked out from the new
  // seed together with the new id.
  service.answer(200, "NEWSEED");
  driver.type(*screen->codeField,
              AwaitingVerificationViewController::expectedCode("NEWSEED", kConstant, transaction()));
  EXPECT_TRUE(platform::Preferences::standard().boolForKey("phoneNumberVerified").value_or(false));
}

TEST_F(AwaitingVerificationTest, TheExpectedCodeIsTheFirstThreeDigitsOfTheDigestPaddedWithZeros) {
  // md5("@" + constant + id without hyphens), as the service computes it.
  const std::string code = AwaitingVerificationViewController::expectedCode("@", kConstant, "A-B-C");
  EXPECT_EQ(code, AwaitingVerificationViewController::expectedCode("@", kConstant, "ABC"));
  EXPECT_EQ(code.size(), 3u);
  struct Case {
    const char* digest;
    const char* code;
  };
  // Letters are skipped wherever they stand, so both of the first two digests give 7, 0, 9.
  // Missing digits are filled on the right: 4 and 2 become "420", not "042", and a digest without
  // digits gives "000".
  const Case cases[] = {
      {"ABCDEF709ABCDEF0123456789ABCDEF0", "709"},
      {"AB7CD0EF9ABCDEF0123456789ABCDEF0", "709"},
      {"ABCDEF4ABCDEFABCDE2FABCDEFABCDEF", "420"},
      {"ABCDEFABCDEFABCDEFABCDEFABCDEFAB", "000"},
  };
  for (const auto& c : cases) EXPECT_EQ(AwaitingVerificationViewController::codeFromDigest(c.digest), c.code);
}

TEST_F(AwaitingVerificationTest, CallRequestsAreSpacedTenSecondsAfterTheFirst) {
  auto screen = show();
  service.answer(200, "SEED");
  ASSERT_TRUE(driver.tap(*screen->button));
  // The call request drops the seed, so polling starts again, with the next poll 5 s later.
  EXPECT_EQ(screen->code(), "@");
  EXPECT_EQ(analytics.count("Setup - Phone Call Requested"), 1u);
  advance(5);
  ASSERT_EQ(service.polls.size(), 2u);
  service.answer(200, "0");
  driver.tap(*screen->button);
  EXPECT_EQ(analytics.count("Setup - Phone Call Requested"), 1u) << "within 10 s: nothing";
  // 5 s + 5.1 s = 10.1 s since the first request, just past the spacing.
  advance(5.1);
  driver.tap(*screen->button);
  EXPECT_EQ(analytics.count("Setup - Phone Call Requested"), 2u);
}

TEST_F(AwaitingVerificationTest, LeavingTheStackStopsThePollsAndLateAnswersForAnotherTransactionAreIgnored) {
  auto screen = show();
  EXPECT_TRUE(screen->isPolling());
  ASSERT_TRUE(driver.tapBarItem(ui::Driver::BarItem::Back)) << driver.lastRefusal();
  EXPECT_FALSE(screen->isPolling());
  EXPECT_EQ(service.open(), 0u) << "the poll in flight is cancelled";
  // Twelve intervals: no timer of the screen that left may start another poll.
  advance(60);
  EXPECT_EQ(service.polls.size(), 1u);

  // A second screen; its answer arrives after the number changed (a new transaction).
  auto second = show(false);
  ASSERT_EQ(service.polls.size(), 2u);
  // Changes the stored id while the poll is under way. That poll isn't cancelled, so its answer
  // does reach the screen, which has to notice that it belongs to the earlier transaction.
  platform::Preferences::standard().setString(AwaitingVerificationViewController::kTransactionIdKey, "OTHER");
  // "1" would verify the number if the transaction still matched.
  service.answer(200, "1");
  EXPECT_FALSE(platform::Preferences::standard().boolForKey("phoneNumberVerified").value_or(false));
  EXPECT_EQ(second->code(), "@");
}

}  // namespace
}  // namespace zuvo
