/*
 * Drives the push-to-talk button of an open conversation and checks the session, the sounds, the
 * alerts, the toasts and the overlay that follow. A press is processed on a background thread,
 * which sends the request to a fake world and hands its screen work to the main thread. Tests
 * therefore wait for that thread first and then settle the main thread before they look at the
 * screen. To check a release at an exact moment, a gate stops the processing at a chosen point,
 * either in the processing hook or inside the answer to the request. State in the world that the
 * thread also uses is read through a locked accessor or set under its mutex where the two may
 * overlap.
 */
#include "app/screens/PTTViewController.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "platform/base/Analytics.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/ProgressHud.h"
#include "tests/app/screens/ScreenTestFixture.h"

using namespace zuvo;
using namespace zuvo::platform::ui;
using zuvo::testing::FakeWorld;
using zuvo::testing::ScreenTest;
using Point_ = PTTViewController::ProcessingPoint;

namespace {

// Stops a background thread at one place until the test lets it go (bounded waits).
class Gate {
public:
  // Called on the thread to be stopped. It reports its arrival and then waits; the wait gives up
  // the mutex, so open() can take it. After five seconds the thread goes on by itself, so a failed
  // test can't hang it for good.
  void arrive() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(5), [this] { return open_; });
  }
  // Returns false when nobody arrives within five seconds. An arrival before this call counts too,
  // because the flag is kept.
  bool waitReached() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [this] { return reached_; });
  }
  // The gate stays open for good, so later arrivals pass without stopping. That makes a gate good
  // for one stop only, and each new stop needs a new one.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool reached_ = false;
  bool open_ = false;
};

class PTTViewControllerTest : public ScreenTest {
protected:
  // Builds list, navigation and conversation, and returns the button's controller. No numbers
  // gives a chat without participants. The reference doesn't keep the controller alive, and a
  // second call replaces the screens held in the members, so a reference from an earlier call
  // shouldn't be used after it.
  PTTViewController& openConversation(std::vector<std::string> numbers) {
    platform::Preferences::standard().setBool("didShowCoachmarksView", true);
    list = std::make_shared<ChatListViewController>();
    nav = show(list);
    auto chat = numbers.empty() ? manager->createChatWithParticipantNumbers({}, "EMPTY") : chatWith(numbers);
    conversation = ChatViewController::initWithChat(chat);
    nav->pushViewController(conversation, false);
    settle();
    return *conversation->pttViewController;
  }
  // The order matters: the processing thread has to finish before the main thread is settled, or
  // work it posts late would still be waiting when the test looks at the screen. False means that
  // it didn't finish in five seconds.
  bool processed() {
    bool done = PTTViewController::waitForPressProcessing(5);
    settle();
    return done;
  }
  // Gives an empty string for a hidden toast, so one comparison checks both that it shows and what
  // it says.
  std::string toast() {
    auto& t = *conversation->pttViewController->simulToastButton;
    return t.isHidden() ? std::string() : t.title();
  }

  std::shared_ptr<ChatListViewController> list;
  std::shared_ptr<NavigationController> nav;
  std::shared_ptr<ChatViewController> conversation;
};

TEST_F(PTTViewControllerTest, AHeldPressRequestsAndStartsASessionThatTransmitsUntilTheRelease) {
  // Has to exist before the press, so that the events of the press are counted.
  platform::AnalyticsRecorder events;
  auto& ptt = openConversation({"5550000002"});
  ASSERT_TRUE(driver.press(*ptt.pttButton));
  ASSERT_TRUE(processed());
  ASSERT_EQ(world->read(&FakeWorld::starts).size(), 1u);
  const auto start = world->read(&FakeWorld::starts)[0];
  EXPECT_EQ(start.destinations, std::vector<std::string>{"5550000002"});
  EXPECT_EQ(start.id, 77);
  EXPECT_EQ(start.host, "127.0.0.1");
  EXPECT_EQ(start.port, 40000);
  EXPECT_TRUE(start.initiated);
  EXPECT_EQ(events.count("Call Outgoing-Success"), 1u);
  EXPECT_TRUE(world->transmitting());
  EXPECT_EQ(ptt.pttStateImage->image()->sourceName(), "pttbuttonon.png");

  ASSERT_TRUE(driver.release(*ptt.pttButton));
  EXPECT_FALSE(world->transmitting());
  // The release reaches the session on the calling thread: it is checked at once, with no wait for
  // the processing.
  EXPECT_EQ(world->read(&FakeWorld::buttonUps), 1);
  EXPECT_EQ(ptt.pttStateImage->image()->sourceName(), "pttbuttonoff.png");

  // With the session running a press sends no request and talks at once.
  ASSERT_TRUE(driver.press(*ptt.pttButton));
  ASSERT_TRUE(processed());
  // Still the one request of the first press.
  EXPECT_EQ(world->read(&FakeWorld::requests).size(), 1u);
  EXPECT_TRUE(world->transmitting());
  ASSERT_TRUE(driver.release(*ptt.pttButton));
}

TEST_F(PTTViewControllerTest, UpOutsideAndCancelReleaseTheButtonLikeUpInside) {
  auto& ptt = openConversation({"5550000002"});
  // With a session already running the press needs no request, so each round tests only how the
  // button goes up.
  world->inSession = true;
  // 0 is a release inside the button, 1 a release outside it, and 2 a touch cancelled by the
  // window.
  for (int how = 0; how < 3; ++how) {
    SCOPED_TRACE(how);
    ASSERT_TRUE(driver.press(*ptt.pttButton));
    ASSERT_TRUE(processed());
    ASSERT_TRUE(world->transmitting());
    if (how == 2) {
      window->pointerCancelled();
    } else {
      ASSERT_TRUE(driver.release(*ptt.pttButton, how == 0));
    }
    EXPECT_FALSE(world->transmitting());
    EXPECT_FALSE(ptt.isHeld());
    EXPECT_EQ(ptt.pttStateImage->image()->sourceName(), "pttbuttonoff.png");
  }
  // One for each round, so no way of ending the press sends the button up twice.
  EXPECT_EQ(world->read(&FakeWorld::buttonUps), 3);
}

// A release at any point of the press processing leaves the button up and nothing transmitting.
TEST_F(PTTViewControllerTest, AReleaseAtEveryPointOfThePressProcessingWins) {
  auto& ptt = openConversation({"5550000002"});
  // In the order of the processing. The entry without a point stops the thread inside the answer
  // to the request, a place that is reached through the world and not through the hook.
  const std::vector<std::pair<const char*, std::optional<Point_>>> points = {
      {"start", Point_::Start},
      {"participants taken", Point_::Participants},
      {"highlighted", Point_::Highlighted},
      {"allowed", Point_::AllowChecked},
      {"before the button goes down", Point_::BeforeButtonDown},
      {"after the button went down", Point_::AfterButtonDown},
      {"before the request", Point_::BeforeRequest},
      {"while the request waits", std::nullopt},
      {"after the answer", Point_::AfterRequest},
      {"at the end", Point_::End},
  };
  for (const auto& [name, point] : points) {
    SCOPED_TRACE(name);
    {
      // Each round starts without a session, so the processing goes all the way through the
      // request. The lock is dropped at the end of the block, before the press starts the thread
      // that needs it.
      std::lock_guard lock(world->mutex);
      world->inSession = false;
      world->buttonDown = false;
    }
    auto gate = std::make_shared<Gate>();
    if (point) {
      // The hook holds its own share of the gate and a copy of the point, as it stays installed
      // after this round's variables are gone.
      PTTViewController::setProcessingHook([gate, at = *point](Point_ p) {
        if (p == at) gate->arrive();
      });
      world->answer = [](const std::vector<std::string>&) { return 0; };
    } else {
      // Removes the hook of the round before, so the thread stops only inside the answer.
      PTTViewController::setProcessingHook({});
      world->answer = [gate](const std::vector<std::string>&) {
        gate->arrive();
        return 0;
      };
    }
    ASSERT_TRUE(driver.press(*ptt.pttButton));
    ASSERT_TRUE(gate->waitReached());
    settle();  // the processing's main-thread work so far
    // The thread stands still at the gate here, so the release falls exactly at the point under
    // test. Only then is the gate opened, and the rest of the processing has to notice that the
    // button is up.
    ASSERT_TRUE(driver.release(*ptt.pttButton));
    gate->open();
    ASSERT_TRUE(processed());
    EXPECT_FALSE(world->read(&FakeWorld::buttonDown));
    EXPECT_FALSE(world->transmitting());
    // The release ends the talking but not the session, which is still started.
    EXPECT_EQ(world->read(&FakeWorld::starts).empty(), false);
    EXPECT_FALSE(ptt.pttButton->isHighlighted());
    EXPECT_EQ(ptt.pttStateImage->image()->sourceName(), "pttbuttonoff.png");
    // These flags belong to the class, not to one screen, so one left set would reach the presses
    // that follow.
    EXPECT_FALSE(PTTViewController::buttonDownBusy());
    EXPECT_FALSE(PTTViewController::requestInProgress());
  }
}

// The same without stopping the thread: press and release race freely, many times.
TEST_F(PTTViewControllerTest, QuickTapsNeverLeaveTheSessionTransmitting) {
  auto& ptt = openConversation({"5550000002"});
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(world->mutex);
      // Even taps have to request a session and odd ones find one running, so both paths are raced
      // a hundred times.
      world->inSession = (i % 2) == 1;
    }
    ASSERT_TRUE(driver.press(*ptt.pttButton));
    ASSERT_TRUE(driver.release(*ptt.pttButton));
    ASSERT_TRUE(processed());
    // Checked only after the processing has ended, when nothing can set the button down any more.
    // The first failure stops the loop and names the tap.
    ASSERT_FALSE(world->read(&FakeWorld::buttonDown)) << "tap " << i;
  }
}

TEST_F(PTTViewControllerTest, ASecondPressWhileARequestWaitsOnlyChangesTheImage) {
  auto& ptt = openConversation({"5550000002"});
  auto gate = std::make_shared<Gate>();
  world->answer = [gate](const std::vector<std::string>&) {
    gate->arrive();
    return 0;
  };
  ASSERT_TRUE(driver.press(*ptt.pttButton));
  ASSERT_TRUE(gate->waitReached());
  ASSERT_TRUE(driver.release(*ptt.pttButton));
  // The first request still waits at the gate, so this press may show the button as held but must
  // not send a second request.
  ASSERT_TRUE(driver.press(*ptt.pttButton));
  EXPECT_EQ(ptt.pttStateImage->image()->sourceName(), "pttbuttonon.png");
  gate->open();
  ASSERT_TRUE(processed());
  EXPECT_EQ(world->read(&FakeWorld::requests).size(), 1u);
  // The second press is still held when the answer comes, so silence is expected only after this
  // release.
  ASSERT_TRUE(driver.release(*ptt.pttButton));
  EXPECT_FALSE(world->transmitting());
}

TEST_F(PTTViewControllerTest, PressesThatCannotTalkTellTheUserAndNeverSetTheButtonDown) {
  {
    // No participants: the press ends with a toast and no request is sent.
    auto& ptt = openConversation({});
    ASSERT_TRUE(driver.press(*ptt.pttButton));
    ASSERT_TRUE(processed());
    EXPECT_EQ(toast(), "Select contact(s) first");
    EXPECT_TRUE(world->read(&FakeWorld::requests).empty());
    ASSERT_TRUE(driver.release(*ptt.pttButton));
  }
  {
    auto& ptt = openConversation({"5550000002"});
    // The session is refused, and the world's message is shown in an alert.
    world->allowSession = false;
    world->message = "Registration in progress";
    ASSERT_TRUE(driver.press(*ptt.pttButton));
    ASSERT_TRUE(processed());
    ASSERT_NE(driver.frontAlert(), nullptr);
    EXPECT_EQ(driver.frontAlert()->title(), "Alert");
    EXPECT_EQ(driver.frontAlert()->message(), "Registration in progress");
    EXPECT_EQ(driver.frontAlert()->buttonTitleAtIndex(0), "OK");
    EXPECT_TRUE(world->read(&FakeWorld::requests).empty());
    ASSERT_TRUE(driver.release(*ptt.pttButton));
  }
  // The list covers both blocks above. Entries for the button going up are fine, but none may put
  // it down.
  for (bool down : world->read(&FakeWorld::buttonDowns)) EXPECT_FALSE(down);
}

TEST_F(PTTViewControllerTest, FailedRequestsRestartTheControlChannelAtMostOnceAMinute) {
  platform::AnalyticsRecorder events;
  auto& ptt = openConversation({"5550000002"});
  // The answer 2 makes the request fail with a toast and a failure event.
  world->answer = [](const std::vector<std::string>&) { return 2; };
  struct Step {
    double after;  // seconds since the previous press
    int restarts;  // restarts so far
  };
  // The minute counts from the last restart, not from the last press. The presses fall at 0, 30,
  // 61 and 71 seconds: the first restarts, 30 is too early, 61 restarts again, and 71 is only 10
  // seconds after that.
  for (const Step& s : {Step{0, 1}, Step{30, 1}, Step{31, 2}, Step{10, 2}}) {
    advance(s.after);
    ASSERT_TRUE(driver.press(*ptt.pttButton));
    ASSERT_TRUE(processed());
    ASSERT_TRUE(driver.release(*ptt.pttButton));
    EXPECT_EQ(world->read(&FakeWorld::forceRestarts), s.restarts) << "after " << s.after;
    EXPECT_EQ(toast(), "Failed to connect - Try again later");
  }
  EXPECT_EQ(events.count("Call Outgoing-Failed"), 4u);
}

TEST_F(PTTViewControllerTest, PeersNotOnTheServiceGetTheInvitationAlertWithTheErrorChord) {
  platform::AnalyticsRecorder events;
  auto& ptt = openConversation({"5550000002"});
  world->answer = [](const std::vector<std::string>&) {
    // Posted from inside the answer, so it comes from the processing thread before the request has
    // returned, and the alert still has to appear on the main thread.
    platform::NotificationCenter::defaultCenter().post(
        "ContactsNotOnZuvo", nullptr, {{"PeerRecommendationMsgKey", platform::Value("5550000002 is not on ZuVO")}});
    return 1;
  };
  ASSERT_TRUE(driver.press(*ptt.pttButton));
  ASSERT_TRUE(processed());
  ASSERT_TRUE(driver.release(*ptt.pttButton));
  ASSERT_NE(driver.frontAlert(), nullptr);
  EXPECT_EQ(driver.frontAlert()->message(), "5550000002 is not on ZuVO");
  EXPECT_EQ(driver.frontAlert()->tag(), PTTViewController::kInviteAlertTag);
  EXPECT_EQ(driver.frontAlert()->buttonTitleAtIndex(1), "Invite...");
  EXPECT_EQ(world->read(&FakeWorld::errorSounds), 1);
  EXPECT_EQ(events.count("Call Outgoing-Rejected"), 1u);
  // A rejected request never starts a session.
  EXPECT_TRUE(world->read(&FakeWorld::starts).empty());
  (void)ptt;
}

TEST_F(PTTViewControllerTest, SessionStateShowsAsRedOrBlueAndStampsTheConversation) {
  auto& ptt = openConversation({"5550000002"});
  EXPECT_FALSE(ptt.showsSessionColours());
  auto chat = conversation->chat();
  EXPECT_FALSE(chat->lastPTTDate());
  // Moves the clock on, so the stamp checked below is the time of the session's start and not the
  // time the screen was opened.
  advance(5);
  platform::NotificationCenter::defaultCenter().post("SESSION_DID_START");
  EXPECT_FALSE(ptt.showsSessionColours());  // only on the main thread's next turn
  settle();
  EXPECT_TRUE(ptt.showsSessionColours());
  ASSERT_TRUE(chat->lastPTTDate());
  EXPECT_DOUBLE_EQ(chat->lastPTTDate()->secondsSince1970, platform::currentClock().now());
  EXPECT_EQ(ptt.gradient()->colors().front().r > 0.5, true);

  // Set by hand, so that the end of the session has something to undo.
  world->buttonDown = true;
  platform::NotificationCenter::defaultCenter().post("SESSION_DID_END");
  settle();
  EXPECT_FALSE(ptt.showsSessionColours());
  EXPECT_FALSE(world->read(&FakeWorld::buttonDown));  // blue sets the button up
  EXPECT_EQ(ptt.gradient()->colors().front().b > 0.5, true);

  platform::NotificationCenter::defaultCenter().post("SIMUL_TALK_DETECTED");
  settle();
  EXPECT_EQ(toast(), "Simultaneous Talk Detected");
  // The toast has faded out completely after five seconds.
  advance(5);
  EXPECT_DOUBLE_EQ(ptt.simulToastButton->alpha(), 0.0);
}

// Pixels of `area` (window points) that differ between two renderings of the window.
int differingPixels(const Image& a, const Image& b, const Rect& area) {
  // Not cut to the picture, so the area has to lie inside both renderings.
  int n = 0;
  for (int y = static_cast<int>(area.y()); y < static_cast<int>(area.maxY()); ++y) {
    for (int x = static_cast<int>(area.x()); x < static_cast<int>(area.maxX()); ++x) {
      if (a.pixelAt(x, y) != b.pixelAt(x, y)) ++n;
    }
  }
  return n;
}

TEST_F(PTTViewControllerTest, EveryToastIsDrawnWhileItFadesAndGoneAfterFiveSeconds) {
  struct Case {
    const char* text;
    std::vector<std::string> numbers;
    // What makes the toast appear. It has to leave the main thread settled, because the text is
    // checked right after it.
    std::function<void(PTTViewController&)> cause;
  };
  // A failed assertion leaves only this lambda; the loop goes on and then compares the toast.
  auto press = [this](PTTViewController& ptt) {
    ASSERT_TRUE(driver.press(*ptt.pttButton));
    ASSERT_TRUE(processed());
    ASSERT_TRUE(driver.release(*ptt.pttButton));
  };
  const Case cases[] = {
      {"Select contact(s) first", {}, press},
      {"Failed to connect - Try again later",
       {"5550000002"},
       [&](PTTViewController& ptt) {
         world->answer = [](const std::vector<std::string>&) { return 2; };
         press(ptt);
       }},
      {"Connecting", {"5550000002"}, [](PTTViewController& ptt) { ptt.showResponseWheel(); }},
      {"Simultaneous Talk Detected",
       {"5550000002"},
       [this](PTTViewController&) {
         platform::NotificationCenter::defaultCenter().post("SIMUL_TALK_DETECTED");
         settle();
       }},
      {"Registration done",
       {"5550000002"},
       [&](PTTViewController& ptt) {
         // The session is allowed here, so the message becomes a toast and not the alert of a
         // refused one.
         world->message = "Registration done";
         press(ptt);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Puts back what an earlier case changed. Without this the failing answer of the second case
    // would also reach the last one.
    world->answer = [](const std::vector<std::string>&) { return 0; };
    world->message.clear();
    world->inSession = false;
    auto& ptt = openConversation(c.numbers);
    c.cause(ptt);
    ASSERT_EQ(toast(), c.text);
    // The toast's frame is read next, so pending layout has to be done first.
    window->layoutIfNeeded();
    // Converted to window coordinates, because the whole window is rendered.
    Rect area = ptt.simulToastButton->convertRectTo(ptt.simulToastButton->bounds(), nullptr);
    // Halfway through the five-second fade; the second step goes to 5.1 seconds, just past its
    // end.
    advance(2.5);
    Image midway = PngRenderer::render(*window);
    advance(2.6);
    Image after = PngRenderer::render(*window);
    ptt.simulToastButton->setHidden(true);
    Image without = PngRenderer::render(*window);
    // More than a quarter of the toast's area must differ. For a toast of 200 by 30 that is more
    // than 1500 of 6000 pixels.
    EXPECT_GT(differingPixels(midway, without, area), area.width() * area.height() / 4)
        << "the toast is not drawn halfway through its fade";
    EXPECT_EQ(differingPixels(after, without, area), 0) << "the toast is still drawn after its fade";
  }
}

TEST_F(PTTViewControllerTest, TheConnectingOverlayIsOnePerScreenAndEndsOnConnectedOrAfterTenSeconds) {
  auto& ptt = openConversation({"5550000002"});
  // Settles after each post, so the overlay can be counted right away.
  auto post = [&](const char* name) {
    platform::NotificationCenter::defaultCenter().post(name);
    settle();
  };
  // In the background: nothing.
  app.setApplicationState(ApplicationState::Background);
  post("Connecting");
  EXPECT_EQ(ProgressHud::countOn(ptt.view()), 0u);
  app.setApplicationState(ApplicationState::Active);

  post("Connecting");
  ASSERT_EQ(ProgressHud::countOn(ptt.view()), 1u);
  EXPECT_EQ(ProgressHud::hudsOn(ptt.view())[0]->labelText(), "Optimizing...\n\n\n\n");
  // The second show comes at 6 seconds. At 12 the first time-out would have ended the overlay, but
  // only 6 seconds have passed since the second show. At 16.5 it is 10.5 seconds old and gone.
  advance(6);
  post("Connecting");  // a second show keeps one overlay and restarts its time-out
  EXPECT_EQ(ProgressHud::countOn(ptt.view()), 1u);
  advance(6);
  EXPECT_EQ(ProgressHud::countOn(ptt.view()), 1u);
  advance(4.5);
  EXPECT_EQ(ProgressHud::countOn(ptt.view()), 0u);

  post("Connecting");
  post("Connected");
  EXPECT_EQ(ProgressHud::countOn(ptt.view()), 0u);
  // A show right after a hide wins over the hide still on its way.
  post("Connecting");
  // Nothing settles between the two calls, so the hide is still pending when the show comes and
  // must not take the new overlay away.
  ptt.hideOptimizer();
  ptt.showOptimizer();
  settle();
  EXPECT_EQ(ProgressHud::countOn(ptt.view()), 1u);
}

TEST_F(PTTViewControllerTest, ThePressProcessingKeepsItsScreensAliveAndLetsThemGoOnTheMainThread) {
  auto& ptt = openConversation({"5550000002"});
  // Watches the controller without keeping it alive.
  std::weak_ptr<PTTViewController> weak = conversation->pttViewController;
  auto gate = std::make_shared<Gate>();
  world->answer = [gate](const std::vector<std::string>&) {
    gate->arrive();
    return 0;
  };
  ASSERT_TRUE(driver.press(*ptt.pttButton));
  ASSERT_TRUE(gate->waitReached());
  ASSERT_TRUE(driver.release(*ptt.pttButton));
  // The user goes back and the conversation screen goes while the request waits.
  nav->popViewController(false);
  settle();
  // The navigation has let go of the screen and this drops the test's own share, so what keeps the
  // controller alive now is the processing. The reference taken above must not be used after the
  // settle that frees it.
  conversation.reset();
  EXPECT_FALSE(weak.expired());
  gate->open();
  // Waits directly and not through processed(), which would settle the main thread and free the
  // controller before the next check.
  ASSERT_TRUE(PTTViewController::waitForPressProcessing(5));
  EXPECT_FALSE(weak.expired());  // released by the main thread, not by the processing thread
  settle();
  EXPECT_TRUE(weak.expired());
  // The request was answered after the screen had gone, and the session still starts, with the
  // button up.
  EXPECT_EQ(world->read(&FakeWorld::starts).size(), 1u);
  EXPECT_FALSE(world->transmitting());
}

}  // namespace
