// The headless driver's screen commands on the toolkit's sample screen: each command answered "ok"
// or "refused: REASON", the screen read back, and the application events (state, push, local
// notifications) reaching the delegate.

#include "app/headless/HeadlessDriverScreen.h"

#include <gmock/gmock.h>

#include <filesystem>

#include "app/headless/HeadlessDriver.h"
#include "platform/base/Clock.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "tests/support/TempDir.h"
#include "tools/ui-sample/SampleViewController.h"

using namespace zuvo;
namespace ui = zuvo::platform::ui;
using ::testing::Contains;
using ::testing::ElementsAreArray;

namespace {

// The sample screen's delegate, recording the application events it is told.
class RecordingSampleDelegate : public zuvo::tools::SampleAppDelegate {
public:
  // Keeps the whole payload, so a test can check the values that came out of the JSON as well as
  // the arrival.
  void applicationDidReceiveRemoteNotification(ui::Application&, const platform::ValueDict& payload) override {
    payloads.push_back(payload);
  }
  void applicationDidReceiveLocalNotification(ui::Application&, const ui::LocalNotification& n) override {
    opened.push_back(n.alertBody);
  }
  void applicationDidEnterBackground(ui::Application&) override { ++backgrounds; }
  std::vector<platform::ValueDict> payloads;
  // Alert texts of the local notifications the user opened, in order and unaltered.
  std::vector<std::string> opened;
  int backgrounds = 0;
};

// A talk button with no session behind it (the screen commands never reach it).
HeadlessDriverPress::Operations idleTalkButton() {
  // Each operation gets a body, so the press has no empty one to call whatever the driver does
  // with it.
  HeadlessDriverPress::Operations ops;
  ops.getAllowSession = [] { return false; };
  ops.getMessage = [] { return std::string(); };
  ops.isInSession = [] { return false; };
  ops.setButtonDown = [](bool) {};
  ops.requestSession = [](const std::vector<std::string>&) { return 2; };
  ops.startRequestedSession = [](const std::vector<std::string>&) {};
  ops.stopSession = [] {};
  ops.waitForSessionEnd = [](double) { return true; };
  ops.forceRestart = [] {};
  ops.buttonUpSound = [] {};
  return ops;
}

class HeadlessDriverScreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A process-wide setting, which is why TearDown turns it back on for the tests that follow.
    ui::Animator::setAnimationsEnabled(false);
    // The delegate goes in before launch(), which reports to it; the tests read the sample screen
    // through delegate->screen afterwards.
    app.setDelegate(delegate);
    ASSERT_TRUE(app.launch());
    // One output serves the press, the screen and the driver, so lines holds what they print in
    // one common order.
    output = std::make_shared<HeadlessDriverOutput>([this](std::string_view line) {
      lines.emplace_back(line.substr(line.find(' ') + 1, line.size() - line.find(' ') - 2));  // no stamp, no '\n'
    });
    press = std::make_shared<HeadlessDriverPress>(idleTalkButton(), output);
    driver = std::make_unique<HeadlessDriver>(platform::RunLoop::main(), output, press, [] {});
    driver->setScreen(std::make_shared<HeadlessDriverScreen>(output));
    // With -1 there is no descriptor to read, and commands come through feed() alone. The screen
    // is attached before this, so it is there for the first command.
    driver->start(-1);
  }
  void TearDown() override {
    // The driver goes first, while the application, the screen and the sink it writes to still
    // exist.
    driver.reset();
    app.popups().clear();
    ui::Animator::setAnimationsEnabled(true);
  }

  // The answers ("ok" / "refused: ...") to the commands fed, in order.
  std::vector<std::string> answers(const std::string& commands) {
    // Forgets earlier output, so the result belongs to this feed alone. It can be read right after
    // feed() because these commands run before feed() returns.
    lines.clear();
    driver->feed(commands);
    std::vector<std::string> out;
    for (const auto& l : lines) {
      // Skips the "command ..." echoes and whatever else was printed. A line the parser rejects
      // prints "error ..." and gives no entry here, so a mistyped command shows up as a missing
      // answer.
      if (l == "ok" || l.rfind("refused:", 0) == 0) out.push_back(l);
    }
    return out;
  }
  std::vector<std::string> screenLines() {
    lines.clear();
    driver->feed("screen\n");
    std::vector<std::string> out;
    for (const auto& l : lines) {
      // Removes the echo of the screen command and its ok, leaving the listing from the "stack"
      // line to "end".
      if (l.rfind("command", 0) != 0 && l != "ok") out.push_back(l);
    }
    return out;
  }

  // Declared first, so manual time is in force before the application is built and until the last
  // member is gone.
  platform::ScopedManualClock clock;
  ui::Application app;
  std::shared_ptr<RecordingSampleDelegate> delegate = std::make_shared<RecordingSampleDelegate>();
  // Has no lock: the tests of this fixture feed from their own thread and never talk, so no
  // processing thread writes here.
  std::vector<std::string> lines;
  std::shared_ptr<HeadlessDriverOutput> output;
  std::shared_ptr<HeadlessDriverPress> press;
  std::unique_ptr<HeadlessDriver> driver;
};

// One continuous session with the screen: the steps build on each other (the typed name, the
// switch, the chosen row), so their order matters.
TEST_F(HeadlessDriverScreenTest, CommandsWorkTheScreenAsAUserWould) {
  auto& screen = *delegate->screen;
  EXPECT_THAT(answers("focus 1\ntype Ann\nreturn\ntap Say hello\n"), ElementsAreArray({"ok", "ok", "ok", "ok"}));
  EXPECT_EQ(screen.greetingLabel->text(), "Hello, Ann!");
  // The switch is named by the text shown beside it, which is the greeting label. That label read
  // "Tap the button" at launch and reads "Hello, Ann!" after the tap, so the command has to use
  // the new text.
  EXPECT_THAT(answers("switch Hello, Ann!\ntap Say hello\n"), ElementsAreArray({"ok", "ok"}));
  EXPECT_TRUE(screen.loudSwitch->isOn());
  EXPECT_EQ(screen.greetingLabel->text(), "HELLO, Ann!");
  EXPECT_THAT(answers("tap Row 3\n"), ElementsAreArray({"ok"}));
  EXPECT_EQ(screen.lastChosenRow(), "Row 3");
  // Row 1 has the detail "even" and Row 2 "odd", so "even" leads to Row 1 without its title being
  // given.
  EXPECT_THAT(answers("row even\n"), ElementsAreArray({"ok"})) << "a row is found by its detail text too";
  EXPECT_EQ(screen.lastChosenRow(), "Row 1");
  EXPECT_THAT(answers("rowat 2\n"), ElementsAreArray({"ok"})) << "a row by its place on screen";
  EXPECT_EQ(screen.lastChosenRow(), "Row 2");
  // Answering the alert also takes it down, which the empty popup list below confirms. The
  // greeting stays in capitals because the switch is still on.
  EXPECT_THAT(answers("tap Alert\nalert Greet\n"), ElementsAreArray({"ok", "ok"}));
  EXPECT_EQ(screen.greetingLabel->text(), "HELLO, Ann!");
  EXPECT_TRUE(app.popups().all().empty());
  // hold leaves the touch down until lift; a lift with nothing held is refused.
  EXPECT_THAT(answers("hold Say hello\nlift\n"), ElementsAreArray({"ok", "ok"}));
}

// The cases share one launched screen and expect it untouched: nothing focused, held or showing. A
// command that worked by mistake could change the answers of the cases after it.
TEST_F(HeadlessDriverScreenTest, WhatAUserCouldNotDoIsRefusedWithAReason) {
  struct Case {
    const char* command;
    const char* refusal;
  };
  // These lines are well formed, so the parser accepts them and the refusal comes from the screen.
  // "push [1,2]", for example, is valid JSON, but an array and not an object.
  const Case cases[] = {
      {"tap Nothing like this", "refused: nothing on screen shows Nothing like this"},
      {"type abc", "refused: no field is focused (focus N first)"},
      {"return", "refused: no field is focused"},
      {"focus 2", "refused: no text field 2 (1 on screen)"},
      {"alert OK", "refused: no alert is showing"},
      {"sheet Delete", "refused: no action sheet is showing"},
      {"row Row 99", "refused: no visible row shows Row 99"},
      {"rowat 99", "refused: no visible row 99 (7 on screen)"},
      {"segment 0", "refused: no segmented control on screen"},
      {"switch Loudness", "refused: no switch for Loudness"},
      {"lift", "refused: nothing is held"},
      {"back", "refused: the bar shows no such item"},
      {"push [1,2]", "refused: the payload is not a JSON object"},
      {"notification 1", "refused: no delivered notification 1 (0 delivered)"},
      {"snapshot /nonexistent-folder/screen.png", "refused: cannot write /nonexistent-folder/screen.png"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(answers(std::string(c.command) + "\n"), ElementsAreArray({c.refusal})) << c.command;
  }
  // A row under the keyboard cannot be reached.
  EXPECT_THAT(answers("focus 1\ntap Row 5\n"), ElementsAreArray({"ok", "refused: TableView is covered by KeyboardPanel"}));
}

TEST_F(HeadlessDriverScreenTest, ScreenPrintsWhatAUserSeesThenEnd) {
  // Puts text and focus into the field first, so that the listing has both to show.
  driver->feed("focus 1\ntype Bo\n");
  const auto shown = screenLines();
  // The listing has fixed first and last lines, so a program reading the output knows where it
  // starts and stops.
  EXPECT_EQ(shown.front(), "stack SampleViewController");
  EXPECT_THAT(shown, Contains("title Sample"));
  EXPECT_THAT(shown, Contains("button Alert"));
  EXPECT_THAT(shown, Contains("button Say hello"));
  EXPECT_THAT(shown, Contains("label Tap the button"));
  // Gives the field's number, as focus takes it, then its text and the focus mark.
  EXPECT_THAT(shown, Contains("field 1 Bo (focused)"));
  // A switch is listed by the text beside it and its state; the first part is what the switch
  // command accepts.
  EXPECT_THAT(shown, Contains("switch Tap the button off"));
  // Title and detail are joined by " | "; the row command finds a row by either.
  EXPECT_THAT(shown, Contains("row Row 2 | odd"));
  EXPECT_EQ(shown.back(), "end");

  driver->feed("tap Alert\n");
  const auto withAlert = screenLines();
  // Title, message and the button titles, which are the words the alert command takes.
  EXPECT_THAT(withAlert, Contains("alert Sample | An alert over the sample screen. | Close, Greet"));
}

TEST_F(HeadlessDriverScreenTest, ApplicationEventsReachTheDelegate) {
  // The number arrives as a number: it is compared with Value(1) below, not with a text.
  EXPECT_THAT(answers("push {\"aps\":{\"alert\":\"hi\"},\"MISSED_ZUVO_TYPE\":1}\n"), ElementsAreArray({"ok"}));
  ASSERT_EQ(delegate->payloads.size(), 1u);
  EXPECT_EQ(delegate->payloads[0].at("MISSED_ZUVO_TYPE"), platform::Value(1));

  EXPECT_THAT(answers("state background\n"), ElementsAreArray({"ok"}));
  EXPECT_EQ(app.applicationState(), ui::ApplicationState::Background);
  EXPECT_EQ(delegate->backgrounds, 1);
  ui::LocalNotification note;
  // The newline at the end is deliberate: the delegate must get the text as it was posted,
  // although an output line would show it escaped.
  note.alertBody = "Incoming ZuVO chat from Ann\n";
  app.presentLocalNotificationNow(note);
  // Delivered notifications count from 1. This one was presented in the background and is opened
  // before the application is active again.
  EXPECT_THAT(answers("notification 1\nstate active\n"), ElementsAreArray({"ok", "ok"}));
  EXPECT_THAT(delegate->opened, ElementsAreArray({"Incoming ZuVO chat from Ann\n"}));
  EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
}

TEST_F(HeadlessDriverScreenTest, SnapshotDrawsTheScreenIntoAFile) {
  zuvo::testing::TempDir dir;
  // The path is the rest of the command line, so it needs no quotes even with spaces in it.
  const auto file = dir.path() / "screen.png";
  EXPECT_THAT(answers("snapshot " + file.string() + "\n"), ElementsAreArray({"ok"}));
  ASSERT_TRUE(std::filesystem::exists(file));
  // A loose lower bound, enough to tell a drawn image from an empty or barely started file without
  // fixing its exact size.
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

// Tests the parser alone, with no screen, so it accepts names and paths whether or not they exist.
// A command fills either text or index and leaves the other empty or 0.
TEST(HeadlessDriverScreenCommandTest, ReadsScreenCommandsAndTheirArguments) {
  using Kind = HeadlessDriverCommand::Kind;
  struct Case {
    const char* line;
    Kind kind;
    std::string text;
    int index;
  };
  // Text arguments are the rest of the line: the extra space after "tap" is dropped, while spaces
  // inside, as in "/tmp/a b.png", are kept.
  const Case cases[] = {
      {"screen", Kind::Screen, "", 0},
      {"tap  Call me with the code", Kind::Tap, "Call me with the code", 0},
      {"hold Talk", Kind::Hold, "Talk", 0},
      {"lift", Kind::Lift, "", 0},
      {"focus 3", Kind::Focus, "", 3},
      {"type 555 1234", Kind::Type, "555 1234", 0},
      {"return", Kind::Return, "", 0},
      {"back", Kind::Back, "", 0},
      {"alert View", Kind::Alert, "View", 0},
      {"sheet Take Photo", Kind::Sheet, "Take Photo", 0},
      {"row Ann Lee", Kind::Row, "Ann Lee", 0},
      {"delete Ann Lee", Kind::Delete, "Ann Lee", 0},
      {"segment 1", Kind::Segment, "", 1},
      {"switch Vibrate", Kind::Switch, "Vibrate", 0},
      {"state background", Kind::State, "background", 0},
      {"push {\"a\": 1}", Kind::Push, "{\"a\": 1}", 0},
      {"notification 2", Kind::Notification, "", 2},
      {"snapshot /tmp/a b.png", Kind::Snapshot, "/tmp/a b.png", 0},
      {"pick /tmp/lake photo.jpg", Kind::Pick, "/tmp/lake photo.jpg", 0},
      {"rowat 3", Kind::RowAt, "", 3},
  };
  for (const auto& c : cases) {
    const auto parsed = HeadlessDriverCommand::parse(c.line);
    // Stops here on a failed parse, because the checks below dereference the command.
    ASSERT_TRUE(parsed.command) << c.line << ": " << parsed.error;
    EXPECT_EQ(parsed.command->kind, c.kind) << c.line;
    EXPECT_EQ(parsed.command->text, c.text) << c.line;
    EXPECT_EQ(parsed.command->index, c.index) << c.line;
    EXPECT_TRUE(parsed.command->isScreenCommand()) << c.line;
  }
  // Fields, notifications and visible rows count from 1, so 0 is malformed for them. Segments
  // count from 0, so the bad case there is -1. A state has to be a known word, and a command
  // without arguments refuses extra ones.
  for (const char* bad : {"tap", "focus 0", "focus x", "notification 0", "segment -1", "state asleep", "state",
                          "screen now", "push", "snapshot", "pick", "rowat", "rowat 0", "rowat two"}) {
    const auto parsed = HeadlessDriverCommand::parse(bad);
    EXPECT_FALSE(parsed.command) << bad;
    EXPECT_FALSE(parsed.error.empty()) << bad;
  }
}

}  // namespace
