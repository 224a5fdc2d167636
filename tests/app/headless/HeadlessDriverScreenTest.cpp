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
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressHud.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "tests/app/headless/HeadlessTestSupport.h"
#include "tests/support/TempDir.h"
#include "tools/ui-sample/SampleViewController.h"

using namespace zuvo;
namespace ui = zuvo::platform::ui;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

namespace {

// The sample screen's delegate, recording the application events it is told.
class RecordingSampleDelegate : public zuvo::tools::SampleAppDelegate {
public:
  void applicationDidReceiveRemoteNotification(ui::Application&, const platform::ValueDict& payload) override {
    payloads.push_back(payload);
  }
  void applicationDidReceiveLocalNotification(ui::Application&, const ui::LocalNotification& n) override {
    // Keeps just the alert text, which is enough to tell which notification was opened.
    opened.push_back(n.alertBody);
  }
  void applicationDidEnterBackground(ui::Application&) override { ++backgrounds; }
  std::vector<platform::ValueDict> payloads;
  std::vector<std::string> opened;
  int backgrounds = 0;
};

// A screen presented over the sample screen, with a button of the same title as the sample's own.
class CoverScreen : public ui::ViewController {
public:
  // The opaque white root hides the sample screen beneath it, and the action counts completed taps
  // on this screen's own button.
  void loadView() override {
    auto root = ui::View::make(ui::Rect(0, 0, 320, 460));
    root->setBackgroundColor(ui::Color::whiteColor());
    auto button = ui::Button::create(ui::ButtonType::RoundedRect, ui::Rect(20, 300, 280, 44));
    button->setTitle("Say hello");
    button->addAction(ui::kTouchUpInside, [this](ui::Control&) { ++taps; });
    root->addSubview(button);
    setView(root);
  }
  int taps = 0;
};

class HeadlessDriverScreenTest : public ::testing::Test {
protected:
  // The delegate is set before launch, and the driver is built last, over the launched
  // application. Animations are off so that a command's effect does not depend on time passing on
  // the manual clock.
  void SetUp() override {
    ui::Animator::setAnimationsEnabled(false);
    app.setDelegate(delegate);
    ASSERT_TRUE(app.launch());
    output = std::make_shared<HeadlessDriverOutput>(
        [this](std::string_view line) { lines.push_back(zuvo::testing::withoutStamp(line)); });
    // The driver takes a talk button even here, though these tests feed it no talk commands.
    press = std::make_shared<HeadlessDriverPress>(zuvo::testing::idleTalkButton(), output);
    driver = std::make_unique<HeadlessDriver>(platform::RunLoop::main(), output, press, [] {});
    driver->setScreen(std::make_shared<HeadlessDriverScreen>(output));
    // With -1 there is no descriptor to read from, so commands arrive only through feed().
    driver->start(-1);
  }
  // The driver goes while the application and the output still exist. Popups a test left open are
  // cleared, and the animation setting, which is not part of this fixture, is put back for the
  // tests that follow.
  void TearDown() override {
    driver.reset();
    app.popups().clear();
    ui::Animator::setAnimationsEnabled(true);
  }

  // The answers ("ok" / "refused: ...") to the commands fed, in order.
  std::vector<std::string> answers(const std::string& commands) {
    lines.clear();
    driver->feed(commands);
    return zuvo::testing::answerLines(lines);
  }
  // The listing is read back through the same lines as the answers, so calling this discards
  // whatever was collected before.
  std::vector<std::string> screenLines() {
    lines.clear();
    driver->feed("screen\n");
    return zuvo::testing::listingLines(lines);
  }

  // Declared before the application so that manual time is in place when the application is built.
  platform::ScopedManualClock clock;
  ui::Application app;
  std::shared_ptr<RecordingSampleDelegate> delegate = std::make_shared<RecordingSampleDelegate>();
  // Declared before the output that writes into it, so it is destroyed after it.
  std::vector<std::string> lines;
  std::shared_ptr<HeadlessDriverOutput> output;
  std::shared_ptr<HeadlessDriverPress> press;
  std::unique_ptr<HeadlessDriver> driver;
};

TEST_F(HeadlessDriverScreenTest, CommandsWorkTheScreenAsAUserWould) {
  auto& screen = *delegate->screen;
  // One feed of four lines gives four answers in the order of the commands.
  EXPECT_THAT(answers("focus 1\ntype Ann\nreturn\ntap Say hello\n"), ElementsAreArray({"ok", "ok", "ok", "ok"}));
  EXPECT_EQ(screen.greetingLabel->text(), "Hello, Ann!");
  // A switch is named by the label beside it, here the greeting, so its name has just changed with
  // the greeting text. Being on, it makes the next greeting loud.
  EXPECT_THAT(answers("switch Hello, Ann!\ntap Say hello\n"), ElementsAreArray({"ok", "ok"}));
  EXPECT_TRUE(screen.loudSwitch->isOn());
  EXPECT_EQ(screen.greetingLabel->text(), "HELLO, Ann!");
  EXPECT_THAT(answers("tap Row 3\n"), ElementsAreArray({"ok"}));
  EXPECT_EQ(screen.lastChosenRow(), "Row 3");
  // Several rows carry the detail "even"; the first of them is chosen, which is Row 1.
  EXPECT_THAT(answers("row even\n"), ElementsAreArray({"ok"})) << "a row is found by its detail text too";
  EXPECT_EQ(screen.lastChosenRow(), "Row 1");
  // Places count from 1, so with the table unscrolled place 2 is Row 2.
  EXPECT_THAT(answers("rowat 2\n"), ElementsAreArray({"ok"})) << "a row by its place on screen";
  EXPECT_EQ(screen.lastChosenRow(), "Row 2");
  // Greet gives the same text as before, since neither the name nor the switch has changed. The
  // empty popup list is what shows that the alert was answered.
  EXPECT_THAT(answers("tap Alert\nalert Greet\n"), ElementsAreArray({"ok", "ok"}));
  EXPECT_EQ(screen.greetingLabel->text(), "HELLO, Ann!");
  EXPECT_TRUE(app.popups().all().empty());
  EXPECT_THAT(answers("hold Say hello\nlift\n"), ElementsAreArray({"ok", "ok"}));
}

TEST_F(HeadlessDriverScreenTest, WhatAUserCouldNotDoIsRefusedWithAReason) {
  struct Case {
    const char* command;
    const char* refusal;
  };
  // All run on one screen, so each refused command has to leave it as it was: "type abc" must not
  // focus a field, or "return" after it would succeed. "push [1,2]" is valid JSON but an array,
  // and so is refused as well.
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
    // The whole list is compared, so a refusal has to be the only answer, with no "ok" beside it.
    EXPECT_THAT(answers(std::string(c.command) + "\n"), ElementsAreArray({c.refusal})) << c.command;
  }
  // A row under the keyboard cannot be reached.
  EXPECT_THAT(answers("focus 1\ntap Row 5\ntap Nothing like this\n"),
              ElementsAreArray({"ok", "refused: Row 5 is under the keyboard",
                                "refused: nothing on screen shows Nothing like this"}));
}

TEST_F(HeadlessDriverScreenTest, WhatTheKeyboardCoversWholeIsNotListed) {
  auto& window = *app.keyWindow();
  // Shows that Row 5 is listed to begin with; without this its absence under the keyboard would
  // prove nothing.
  EXPECT_THAT(screenLines(), Contains("row Row 5 | even"));
  driver->feed("focus 1\n");
  ASSERT_TRUE(window.isKeyboardShown());
  const auto shown = screenLines();
  EXPECT_THAT(shown, Contains("row Row 1 | even")) << "above the keyboard";
  EXPECT_THAT(shown, Not(Contains("row Row 5 | even")));
  // An empty field is listed by its placeholder; once it holds text, the text takes that place.
  EXPECT_THAT(shown, Contains("field 1 (placeholder Your name) (focused)"));
  // Return takes the keyboard down again, and the covered row comes back without any scrolling.
  driver->feed("return\n");
  ASSERT_FALSE(window.isKeyboardShown());
  EXPECT_THAT(screenLines(), Contains("row Row 5 | even"));
}

TEST_F(HeadlessDriverScreenTest, ScreenPrintsWhatAUserSeesThenEnd) {
  driver->feed("focus 1\ntype Bo\n");
  const auto shown = screenLines();
  // The listing is framed: the stack comes first and "end" last, so a reader knows when it is
  // complete.
  EXPECT_EQ(shown.front(), "stack SampleViewController");
  EXPECT_THAT(shown, Contains("title Sample"));
  EXPECT_THAT(shown, Contains("button Alert"));
  EXPECT_THAT(shown, Contains("button Say hello"));
  EXPECT_THAT(shown, Contains("label Tap the button"));
  EXPECT_THAT(shown, Contains("field 1 Bo (focused)"));
  // The name comes from the label beside the switch, "Tap the button", and the final "off" is its
  // state.
  EXPECT_THAT(shown, Contains("switch Tap the button off"));
  EXPECT_THAT(shown, Contains("row Row 2 | odd"));
  EXPECT_EQ(shown.back(), "end");

  driver->feed("tap Alert\n");
  const auto withAlert = screenLines();
  // The title, the message and the buttons are separated by bars, the buttons among themselves by
  // commas.
  EXPECT_THAT(withAlert, Contains("alert Sample | An alert over the sample screen. | Close, Greet"));
}

TEST_F(HeadlessDriverScreenTest, UnderAnAlertNothingElseIsTouchedOrListed) {
  // The field is focused before the alert opens, so "type abc" would have somewhere to type. Its
  // refusal below can then only come from the alert.
  driver->feed("focus 1\ntap Alert\n");
  ASSERT_NE(app.popups().front(), nullptr);
  const std::string inFront = "refused: the alert \"Sample\" is in front (alert BUTTON answers it)";
  // All give the same refusal, even "back", which this screen refuses for a reason of its own when
  // no alert is up. The check for an alert therefore comes before the command's own checks.
  for (const char* command : {"type abc", "return", "tap Say hello", "hold Say hello", "row Row 2", "rowat 1",
                              "switch Tap the button", "focus 1", "back", "scroll down"}) {
    EXPECT_THAT(answers(std::string(command) + "\n"), ElementsAreArray({inFront})) << command;
  }
  EXPECT_EQ(delegate->screen->nameField->text(), "") << "nothing typed behind the alert";
  EXPECT_EQ(delegate->screen->greetingLabel->text(), "Tap the button");
  const auto shown = screenLines();
  // The exact list: the stack and the title stay, while the fields, buttons and rows behind the
  // alert are left out.
  EXPECT_THAT(shown, ElementsAreArray({"stack SampleViewController", "title Sample", "layer alert",
                                       "alert Sample | An alert over the sample screen. | Close, Greet", "end"}));
  // The alert's own buttons are what a tap reaches.
  EXPECT_THAT(answers("tap Greet\n"), ElementsAreArray({"ok"}));
  // The name field is still empty, so the greeting falls back to "world", and the switch is off,
  // so it is not loud.
  EXPECT_EQ(delegate->screen->greetingLabel->text(), "Hello, world!");
  // With the alert answered, the screen itself is the front layer again.
  EXPECT_THAT(screenLines(), Contains("layer screen"));
}

TEST_F(HeadlessDriverScreenTest, APresentedScreenIsTheOnlyOneTouchedAndListed) {
  auto cover = std::make_shared<CoverScreen>();
  delegate->screen->presentModalViewController(cover, false);
  // Both screens have a button with this title, so the two counters tell which one was reached.
  EXPECT_THAT(answers("tap Say hello\n"), ElementsAreArray({"ok"}));
  EXPECT_EQ(cover->taps, 1) << "the button of the presented screen, not the one under it";
  EXPECT_EQ(delegate->screen->helloCount(), 0);
  // The count of 0 shows that fields under the presented screen are not even counted, though the
  // sample screen has one.
  EXPECT_THAT(answers("row Row 2\nfocus 1\n"),
              ElementsAreArray({"refused: no visible row shows Row 2", "refused: no text field 1 (0 on screen)"}));
  const auto shown = screenLines();
  EXPECT_THAT(shown, Contains("layer modal"));
  EXPECT_THAT(shown, Contains("button Say hello"));
  EXPECT_THAT(shown, Not(Contains("row Row 2 | odd")));
  EXPECT_THAT(shown, Not(Contains("label Tap the button")));
}

TEST_F(HeadlessDriverScreenTest, WhatAnOpaqueViewCoversWholeIsNeitherListedNorTouched) {
  auto& screen = *delegate->screen;
  // Over the table's upper rows only: the rows below it still show.
  auto cover = ui::View::make(ui::Rect(0, 144, 320, 100));
  cover->setBackgroundColor(ui::Color::whiteColor());
  // Added last, so it lies in front of the table. It spans y 144 to 244 and leaves the lower rows
  // uncovered.
  screen.view().addSubview(cover);
  auto shown = screenLines();
  EXPECT_THAT(shown, Not(Contains("row Row 1 | even")));
  EXPECT_THAT(shown, Contains("row Row 5 | even"));
  EXPECT_THAT(answers("row Row 1\nrow Row 5\n"), ElementsAreArray({"refused: no visible row shows Row 1", "ok"}));
  EXPECT_EQ(screen.lastChosenRow(), "Row 5");
  // See-through, it covers nothing.
  cover->setBackgroundColor(ui::Color::whiteColor().withAlpha(0.5));
  EXPECT_THAT(screenLines(), Contains("row Row 1 | even"));
}

TEST_F(HeadlessDriverScreenTest, ScreenListsFromTheTopDown) {
  const auto shown = screenLines();
  // Gives the place of a line in the listing. A missing line gives the size of the listing, one
  // past the last place.
  const auto at = [&](const std::string& line) { return std::find(shown.begin(), shown.end(), line) - shown.begin(); };
  // The bar (drawn after the screen's content) comes first, the rows last, in their order.
  EXPECT_LT(at("button Alert"), at("label Tap the button"));
  EXPECT_LT(at("label Tap the button"), at("field 1 (placeholder Your name)"));
  EXPECT_LT(at("field 1 (placeholder Your name)"), at("button Say hello"));
  EXPECT_LT(at("button Say hello"), at("row Row 1 | even"));
  EXPECT_LT(at("row Row 1 | even"), at("row Row 2 | odd"));
  // Proves that the last row was found at all. Since each place above must be smaller than the
  // next, this makes sure that none of the other lines is missing either.
  EXPECT_LT(at("row Row 2 | odd"), static_cast<long>(shown.size()));
}

TEST_F(HeadlessDriverScreenTest, OverlaysAndToastsAreListedWithTheirTextWhileTheyShow) {
  auto& screen = *delegate->screen;
  auto hud = ui::ProgressHud::showOn(screen.view(), false);
  // The trailing newlines are there to be dropped: the overlay is listed below as plain
  // "Optimizing...".
  hud->setLabelText("Optimizing...\n\n\n\n");
  auto toast = ui::Button::create(ui::ButtonType::RoundedRect, ui::Rect(20, 330, 280, 44));
  toast->setTitle("Select contact(s) first");
  // This is what makes it a toast: a button that takes no touches is listed as "toast" with its
  // title and not as "button".
  toast->setUserInteractionEnabled(false);
  screen.view().addSubview(toast);
  auto shown = screenLines();
  EXPECT_THAT(shown, Contains("overlay Optimizing..."));
  EXPECT_THAT(shown, Contains("toast Select contact(s) first"));
  EXPECT_THAT(shown, Not(Contains("button Select contact(s) first")));
  // What the overlay blocks is refused, and the screen said why.
  EXPECT_THAT(answers("hold Say hello\n"), ElementsAreArray({"refused: Button is covered by ProgressHud"}));
  // The second text joins the first on the same line, after a bar.
  hud->setDetailsLabelText("Thanks for your patience!");
  EXPECT_THAT(screenLines(), Contains("overlay Optimizing... | Thanks for your patience!"));

  // The toast stays in the view tree and is only made fully transparent, while the overlay is
  // hidden through its own call. Both must leave the listing.
  toast->setAlpha(0);
  ui::ProgressHud::hideOn(screen.view(), false);
  shown = screenLines();
  EXPECT_THAT(shown, Not(Contains("toast Select contact(s) first")));
  EXPECT_THAT(shown, Not(Contains("overlay Optimizing... | Thanks for your patience!")));
}

TEST_F(HeadlessDriverScreenTest, RowScrollsToARowOffScreenAndScrollMovesTheFrontTable) {
  auto& screen = *delegate->screen;
  ASSERT_THAT(screenLines(), Not(Contains("row Row 12 | odd")));
  // The row is off screen at first, so the command has to scroll the table to it before choosing
  // it.
  EXPECT_THAT(answers("row Row 12\n"), ElementsAreArray({"ok"}));
  EXPECT_EQ(screen.lastChosenRow(), "Row 12");
  EXPECT_THAT(screenLines(), Contains("row Row 12 | odd"));
  EXPECT_THAT(answers("row Row 99\n"), ElementsAreArray({"refused: no visible row shows Row 99"}));
  // The search for Row 99 had to move the table, yet the offset is still at the bottom, where
  // choosing Row 12 had left it.
  EXPECT_EQ(screen.table->contentOffset().y, screen.table->maximumContentOffset().y) << "put back where it was";

  struct Case {
    const char* command;
    const char* answer;
    const char* shows;  // a row then on screen
  };
  // Each case starts where the one before left the table, so the order matters. Two steps down
  // reach the bottom and a third is refused, while "scroll bottom" is still "ok" there.
  const Case cases[] = {
      {"scroll top", "ok", "row Row 1 | even"},
      {"scroll up", "refused: TableView is at the top already", "row Row 1 | even"},
      {"scroll down", "ok", "row Row 7 | even"},
      {"scroll down", "ok", "row Row 12 | odd"},
      {"scroll down", "refused: TableView is at the bottom already", "row Row 12 | odd"},
      {"scroll top", "ok", "row Row 1 | even"},
      {"scroll bottom", "ok", "row Row 12 | odd"},
      {"scroll bottom", "ok", "row Row 12 | odd"},
      {"scroll up", "ok", "row Row 5 | even"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(answers(std::string(c.command) + "\n"), ElementsAreArray({c.answer})) << c.command;
    EXPECT_THAT(screenLines(), Contains(c.shows)) << c.command;
  }
}

TEST_F(HeadlessDriverScreenTest, ApplicationEventsReachTheDelegate) {
  EXPECT_THAT(answers("push {\"aps\":{\"alert\":\"hi\"},\"MISSED_ZUVO_TYPE\":1}\n"), ElementsAreArray({"ok"}));
  // Stops the test here if no payload came, since the next line reads the first one.
  ASSERT_EQ(delegate->payloads.size(), 1u);
  EXPECT_EQ(delegate->payloads[0].at("MISSED_ZUVO_TYPE"), platform::Value(1));

  EXPECT_THAT(answers("state background\n"), ElementsAreArray({"ok"}));
  EXPECT_EQ(app.applicationState(), ui::ApplicationState::Background);
  EXPECT_EQ(delegate->backgrounds, 1);
  ui::LocalNotification note;
  note.alertBody = "Incoming ZuVO chat from Ann\n";
  // Presented while the application is in the background, so it waits as a delivered notification
  // until a command opens it.
  app.presentLocalNotificationNow(note);
  // Delivered notifications count from 1, so this opens the one just presented.
  EXPECT_THAT(answers("notification 1\nstate active\n"), ElementsAreArray({"ok", "ok"}));
  // The newline at the end arrives with the text: the body reaches the delegate unchanged.
  EXPECT_THAT(delegate->opened, ElementsAreArray({"Incoming ZuVO chat from Ann\n"}));
  EXPECT_EQ(app.applicationState(), ui::ApplicationState::Active);
}

TEST_F(HeadlessDriverScreenTest, SnapshotDrawsTheScreenIntoAFile) {
  zuvo::testing::TempDir dir;
  const auto file = dir.path() / "screen.png";
  EXPECT_THAT(answers("snapshot " + file.string() + "\n"), ElementsAreArray({"ok"}));
  ASSERT_TRUE(std::filesystem::exists(file));
  // A lower bound rather than an exact size: it rules out an empty file without tying the test to
  // how the image is encoded.
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
}

TEST(HeadlessDriverScreenCommandTest, ReadsScreenCommandsAndTheirArguments) {
  using Kind = HeadlessDriverCommand::Kind;
  struct Case {
    const char* line;
    Kind kind;
    std::string text;
    int index;
  };
  // Spaces before the text are dropped, but those inside it are kept, so paths and names may
  // contain them. A command takes either a text or an index, and the other stays empty or 0.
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
      {"scroll down", Kind::Scroll, "down", 0},
      {"scroll top", Kind::Scroll, "top", 0},
  };
  for (const auto& c : cases) {
    const auto parsed = HeadlessDriverCommand::parse(c.line);
    ASSERT_TRUE(parsed.command) << c.line << ": " << parsed.error;
    EXPECT_EQ(parsed.command->kind, c.kind) << c.line;
    EXPECT_EQ(parsed.command->text, c.text) << c.line;
    EXPECT_EQ(parsed.command->index, c.index) << c.line;
    EXPECT_TRUE(parsed.command->isScreenCommand()) << c.line;
  }
  // Covers missing arguments, unknown words, extra words and numbers out of range. Fields,
  // notifications and row places start at 1, so 0 is refused for them; segments start at 0, so
  // only a negative one is.
  for (const char* bad :
       {"tap", "focus 0", "focus x", "notification 0", "segment -1", "state asleep", "state", "screen now", "push",
        "snapshot", "pick", "rowat", "rowat 0", "rowat two", "scroll", "scroll sideways", "scroll up down"}) {
    const auto parsed = HeadlessDriverCommand::parse(bad);
    EXPECT_FALSE(parsed.command) << bad;
    EXPECT_FALSE(parsed.error.empty()) << bad;
  }
}

}  // namespace
