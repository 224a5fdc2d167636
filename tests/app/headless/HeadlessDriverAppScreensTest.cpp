// The headless driver's screen commands on the client's own screens over fakes: the conversation's
// hidden mode, the connecting overlay, a toast, the SMS composer opened from a conversation and the
// settings switches, each worked and read as a person would.

#include <gmock/gmock.h>

#include "app/headless/HeadlessDriver.h"
#include "app/headless/HeadlessDriverScreen.h"
#include "app/screens/SettingsViewController.h"
#include "platform/ui/Device.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/SmsOutbox.h"
#include "tests/app/headless/HeadlessTestSupport.h"
#include "tests/app/screens/ScreenTestFixture.h"

namespace zuvo::testing {
namespace {

namespace ui = platform::ui;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

// The tests feed the driver commands as text and compare the text it answers. feed() has written
// its output to `lines` by the time it returns, so answers are read at once. A posted notification
// or a pushed screen needs settle() first, and a timeout needs advance(), before the listing shows
// the change.
class HeadlessDriverAppScreensTest : public ScreenTest {
protected:
  HeadlessDriverAppScreensTest() {
    // Set before a conversation opens, so the coachmarks count as already shown.
    platform::Preferences::standard().setBool("didShowCoachmarksView", true);
    // The callback writes into this object's `lines` with the stamp taken off, so answers can be
    // compared whole.
    output = std::make_shared<HeadlessDriverOutput>(
        [this](std::string_view line) { lines.push_back(zuvo::testing::withoutStamp(line)); });
    headless = std::make_unique<HeadlessDriver>(platform::RunLoop::main(), output,
                                                std::make_shared<HeadlessDriverPress>(idleTalkButton(), output), [] {});
    headless->setScreen(std::make_shared<HeadlessDriverScreen>(output));
    headless->start(-1);
  }
  ~HeadlessDriverAppScreensTest() override {
    // The driver goes while the members its output writes to still exist. The device is put back
    // because the switch test changes its model.
    headless.reset();
    ui::Device::reset();
  }

  // One string may hold several commands, each ended by a line break: "hold Talk" and "lift" give
  // two answers in that order. Clearing first keeps the output of earlier commands out of the
  // result.
  std::vector<std::string> answers(const std::string& commands) {
    lines.clear();
    headless->feed(commands);
    return answerLines(lines);
  }
  std::vector<std::string> screenLines() {
    lines.clear();
    headless->feed("screen\n");
    auto out = listingLines(lines);
    std::erase(out, "end");
    return out;
  }
  // The conversation with `number` pushed over the chat list, in its push-to-talk mode.
  PTTViewController& openConversation(const std::string& number) {
    // The members keep the screens alive after the return, so the returned reference is usable
    // while `conversation` still holds this screen.
    list = std::make_shared<ChatListViewController>();
    nav = show(list);
    conversation = ChatViewController::initWithChat(chatWith({number}));
    nav->pushViewController(conversation, false);
    settle();
    return *conversation->pttViewController;
  }

  std::vector<std::string> lines;
  std::shared_ptr<HeadlessDriverOutput> output;
  std::unique_ptr<HeadlessDriver> headless;
  std::shared_ptr<ChatListViewController> list;
  std::shared_ptr<platform::ui::NavigationController> nav;
  std::shared_ptr<ChatViewController> conversation;
};

TEST_F(HeadlessDriverAppScreensTest, OnlyTheConversationsShownModeIsListedAndTouched) {
  openConversation("5550000002");
  auto shown = screenLines();
  EXPECT_THAT(shown, Contains("button Talk"));
  EXPECT_THAT(shown, Not(Contains("button Send"))) << "the chat mode lies behind";
  EXPECT_THAT(answers("tap Send\n"), ElementsAreArray({"refused: nothing on screen shows Send"}));

  ASSERT_THAT(answers("segment 1\n"), ElementsAreArray({"ok"}));
  shown = screenLines();
  EXPECT_THAT(shown, Contains("button Send (disabled)"));
  EXPECT_THAT(shown, Not(Contains("button Talk")));
  EXPECT_THAT(answers("hold Talk\n"), ElementsAreArray({"refused: nothing on screen shows Talk"}));
}

TEST_F(HeadlessDriverAppScreensTest, TheConnectingOverlayIsListedWhileItShowsAndBlocksTheTalkButton) {
  openConversation("5550000002");
  platform::NotificationCenter::defaultCenter().post("Connecting");
  settle();
  EXPECT_THAT(screenLines(), Contains("overlay Optimizing..."));
  // The button is found this time but lies under the overlay, so the refusal names what covers it
  // instead of saying that nothing shows Talk.
  EXPECT_THAT(answers("hold Talk\n"), ElementsAreArray({"refused: Button is covered by ProgressHud"}));
  // Half a second past the timeout, so the check does not depend on the exact moment it runs out.
  advance(PTTViewController::kOptimizerTimeoutSeconds + 0.5);
  EXPECT_THAT(screenLines(), Not(Contains("overlay Optimizing...")));
  EXPECT_THAT(answers("hold Talk\nlift\n"), ElementsAreArray({"ok", "ok"}));
}

TEST_F(HeadlessDriverAppScreensTest, AToastIsListedWithItsTextWhileItShows) {
  openConversation("5550000002");
  platform::NotificationCenter::defaultCenter().post("SIMUL_TALK_DETECTED");
  settle();
  EXPECT_THAT(screenLines(), Contains("toast Simultaneous Talk Detected"));
  EXPECT_THAT(answers("tap Simultaneous Talk Detected\n"), ElementsAreArray({"refused: a toast takes no touches"}));
  // The two steps add up to the fade and half a second: halfway through the toast must still be
  // listed, and after the whole of it gone.
  advance(PTTViewController::kToastFadeSeconds / 2);
  EXPECT_THAT(screenLines(), Contains("toast Simultaneous Talk Detected")) << "still fading";
  advance(PTTViewController::kToastFadeSeconds / 2 + 0.5);
  EXPECT_THAT(screenLines(), Not(Contains("toast Simultaneous Talk Detected")));
}

TEST_F(HeadlessDriverAppScreensTest, TheSmsComposerOpenedFromAConversationIsSent) {
  auto outbox = std::make_shared<ui::RecordingSmsOutbox>();
  // Set before the composer opens, so that its text ends up in this recording outbox.
  ui::SmsOutbox::setCurrent(outbox);
  ui::MessageComposeViewController::setCanSendText(true);
  openConversation("5550000009");
  platform::NotificationCenter::defaultCenter().post(
      "ContactsNotOnZuvo", nullptr, {{"PeerRecommendationMsgKey", platform::Value("5550000009 is not on ZuVO")}});
  settle();
  ASSERT_THAT(answers("alert Invite...\n"), ElementsAreArray({"ok"}));
  // While the modal layer is in front, the name Send means the composer's button, although the
  // conversation behind has one too.
  EXPECT_THAT(screenLines(), Contains("layer modal"));
  EXPECT_THAT(answers("tap Send\n"), ElementsAreArray({"ok"})) << "the composer's Send, not the chat's behind it";
  ASSERT_EQ(outbox->sent().size(), 1u);
  EXPECT_THAT(outbox->sent()[0].recipients, ElementsAreArray({"5550000009"}));
  EXPECT_THAT(screenLines(), Contains("layer screen"));
  // The current outbox is static and would otherwise outlast the test.
  ui::SmsOutbox::setCurrent(nullptr);
}

TEST_F(HeadlessDriverAppScreensTest, ASwitchIsFoundByTheTextBesideIt) {
  struct Case {
    const char* model;
    const char* command;
    const char* answer;
    bool doNotDisturb;
    bool vibrate;
  };
  const Case cases[] = {
      {"iPhone", "switch Vibrate", "ok", false, true},
      {"iPhone", "switch Do Not Disturb", "ok", true, false},
      // Only a phone vibrates: elsewhere the switch is there but takes no touch.
      {"Desktop", "switch Vibrate", "refused: the control is disabled", false, false},
  };
  for (const auto& c : cases) {
    auto& prefs = platform::Preferences::standard();
    // Both settings start off in each case, so the two expected values also show that the switch
    // not named stayed as it was.
    prefs.setBool(SettingsViewController::kDoNotDisturbKey, false);
    prefs.setBool(SettingsViewController::kVibrateKey, false);
    ui::DeviceInfo info = ui::Device::current();
    info.model = c.model;
    // The model has to be in place before the settings screen is made, since it decides whether
    // Vibrate takes a touch.
    ui::Device::setCurrent(info);
    auto settings = SettingsViewController::init();
    show(settings);
    EXPECT_THAT(answers(std::string(c.command) + "\n"), ElementsAreArray({c.answer})) << c.model << " " << c.command;
    EXPECT_EQ(prefs.boolForKey(SettingsViewController::kDoNotDisturbKey).value_or(false), c.doNotDisturb) << c.command;
    EXPECT_EQ(prefs.boolForKey(SettingsViewController::kVibrateKey).value_or(false), c.vibrate) << c.command;
  }
}

}  // namespace
}  // namespace zuvo::testing
