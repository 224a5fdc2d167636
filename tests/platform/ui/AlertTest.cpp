// Alerts queue and answer front first, clicked before dismissed, weak delegates; action sheets,
// including the dismissal without a button.

#include <gmock/gmock.h>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/TextMeasure.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace zuvo::platform::ui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One recorder takes both the alert and the sheet calls, so their relative order can be read from
// a single log. An entry is the event, the title and the button index joined by spaces, so an
// empty title leaves two spaces in a row, as in "clicked  0".
class RecordingAlertDelegate : public AlertViewDelegate, public ActionSheetDelegate {
public:
  explicit RecordingAlertDelegate(Log log) : log_(std::move(log)) {}
  void alertViewClickedButtonAtIndex(AlertView& a, int i) override { note("clicked", a.title(), i); }
  void alertViewDidDismissWithButtonIndex(AlertView& a, int i) override { note("dismissed", a.title(), i); }
  void actionSheetClickedButtonAtIndex(ActionSheet& s, int i) override { note("sheetClicked", s.title(), i); }
  void actionSheetDidDismissWithButtonIndex(ActionSheet& s, int i) override { note("sheetDismissed", s.title(), i); }

private:
  void note(const char* what, const std::string& title, int i) {
    log_->push_back(std::string(what) + " " + title + " " + std::to_string(i));
  }
  // Points at the same list as the fixture's log, so entries stay readable after this delegate is
  // gone.
  Log log_;
};

class AlertTest : public UiTest {
protected:
  Log log = makeLog();
  // The only strong reference to the delegate, which lets a test destroy it with reset(). It is
  // declared after log because its initializer copies log, and members are initialized in
  // declaration order.
  std::shared_ptr<RecordingAlertDelegate> delegate = std::make_shared<RecordingAlertDelegate>(log);
};

TEST_F(AlertTest, QueuedAlertsAnswerFrontFirstClickedThenDismissed) {
  auto first = AlertView::create("First", "one", delegate, "Cancel", {"OK"});
  // Without a cancel button the single other button takes index 0 and cancelButtonIndex() reports
  // -1.
  auto second = AlertView::create("", "two", delegate, std::nullopt, {"Fine"});
  second->setTag(5);
  first->show();
  second->show();
  ASSERT_EQ(driver.queuedAlerts().size(), 2u);
  EXPECT_EQ(driver.frontAlert(), first.get());
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(second->isVisible());
  // The cancel title comes first in an alert, so "Cancel" is 0 and "OK" is 1. That 1 is the index
  // the delegate reports after the answer below.
  EXPECT_EQ(first->cancelButtonIndex(), 0);
  EXPECT_EQ(first->firstOtherButtonIndex(), 1);
  EXPECT_EQ(second->cancelButtonIndex(), -1);

  // Only the front alert takes a click.
  EXPECT_FALSE(second->userClickButton(0));
  ASSERT_TRUE(driver.answerAlert("OK"));
  EXPECT_THAT(*log, ElementsAre("clicked First 1", "dismissed First 1"));
  // Answering took the first alert off the queue, so the waiting one is now in front. Its tag of 5
  // confirms it is the same object.
  EXPECT_EQ(driver.frontAlert(), second.get());
  EXPECT_EQ(driver.frontAlert()->tag(), 5);

  // The window's own buttons answer too (the click path of the desktop window).
  log->clear();
  View* fine = driver.findTitle("Fine");
  ASSERT_NE(fine, nullptr);
  ASSERT_TRUE(driver.tap(*fine)) << driver.lastRefusal();
  // The second alert has no title, hence the double space between the event and index 0.
  EXPECT_THAT(*log, ElementsAre("clicked  0", "dismissed  0"));
  EXPECT_THAT(driver.queuedAlerts(), IsEmpty());
  // With nothing queued there is no alert to answer, and the driver reports false.
  EXPECT_FALSE(driver.answerAlert(0));
}

TEST_F(AlertTest, AlertCoversTheScreenUntilAnswered) {
  auto button = Button::create(ButtonType::RoundedRect, Rect(10, 100, 100, 44));
  int taps = 0;
  button->addAction(kTouchUpInside, [&](Control&) { ++taps; });
  window->addSubview(button);
  // The only handle here is a temporary that dies with this statement, so showing the alert has to
  // keep it alive until it is answered.
  AlertView::create("Busy", "", delegate, "OK")->show();
  // The refused tap must not run the action either, so the counter still reads 0 before the alert
  // is answered and 1 after the second tap.
  EXPECT_FALSE(driver.tap(*button));
  EXPECT_EQ(taps, 0);
  ASSERT_TRUE(driver.answerAlert(0));
  EXPECT_TRUE(driver.tap(*button)) << driver.lastRefusal();
  EXPECT_EQ(taps, 1);
}

TEST_F(AlertTest, DestroyedDelegateIsNeverCalled) {
  auto alert = AlertView::create("Gone", "", delegate, "OK");
  alert->show();
  std::weak_ptr<RecordingAlertDelegate> watch = delegate;
  delegate.reset();
  // If anything else held the delegate strongly, the empty log below would prove nothing, so the
  // test stops here in that case.
  ASSERT_TRUE(watch.expired());
  // The answer still succeeds and empties the queue; only the calls to the delegate are skipped.
  EXPECT_TRUE(driver.answerAlert(0));
  EXPECT_THAT(*log, IsEmpty());
  EXPECT_THAT(driver.queuedAlerts(), IsEmpty());
}

TEST_F(AlertTest, CodeDismissalTellsOnlyTheDismissal) {
  auto alert = AlertView::create("Code", "", delegate, "OK");
  alert->show();
  // Dismissing from code goes past the click, so index 0 appears in a "dismissed" entry with no
  // "clicked" before it.
  alert->dismissWithClickedButtonIndex(0, false);
  EXPECT_THAT(*log, ElementsAre("dismissed Code 0"));
  EXPECT_FALSE(alert->isQueued());
}

TEST_F(AlertTest, ActionSheetChoicesAndDismissalWithoutAButton) {
  auto sheet = ActionSheet::create("", delegate, "Cancel", std::nullopt, {"Take Photo or Video", "Choose Existing"});
  // A sheet puts the cancel button after the others: the two choices are 0 and 1, so "Cancel" is
  // 2, where an alert would give it 0.
  EXPECT_EQ(sheet->cancelButtonIndex(), 2);
  sheet->showInView(*window);
  ASSERT_EQ(driver.frontActionSheet(), sheet.get());
  EXPECT_FALSE(driver.answerAlert(0)) << "an action sheet is not an alert";
  // Closing the sheet without choosing gives index -1 and no "sheetClicked" entry.
  ASSERT_TRUE(driver.dismissActionSheet());
  EXPECT_THAT(*log, ElementsAre("sheetDismissed  -1"));

  log->clear();
  auto menu = ActionSheet::create("Menu", delegate);
  // The returned index is kept and used to build the expected entries, so the check does not
  // depend on how buttons are numbered.
  int record = menu->addButtonWithTitle("Record Audio");
  int cancel = menu->addButtonWithTitle("Cancel");
  // A button added by hand is an ordinary one until its index is named as the cancel button.
  menu->setCancelButtonIndex(cancel);
  menu->showInView(*window);
  ASSERT_TRUE(driver.chooseActionSheet("Record Audio"));
  EXPECT_THAT(*log, ElementsAre("sheetClicked Menu " + std::to_string(record),
                                "sheetDismissed Menu " + std::to_string(record)));
  EXPECT_EQ(driver.frontActionSheet(), nullptr);
}

TEST_F(AlertTest, AWrappedMessageDrawsItsLastLine) {
  const char* messages[] = {
      "The code you entered, 1234, was incorrect. You have 4 attempts remaining.",
      "Sorry, this contact does not have a phone number. Please select another contact.",
      "Sorry, this contact does not have a mobile phone number. Please select another contact.",
  };
  for (const char* message : messages) {
    SCOPED_TRACE(message);
    app.popups().clear();
    auto alert = AlertView::create("ZuVO", message, {}, "OK", {});
    alert->show();
    ASSERT_EQ(driver.frontAlert(), alert.get());
    window->layoutIfNeeded();
    Label* label = nullptr;
    for (auto& s : alert->subviews()) {
      if (auto* l = dynamic_cast<Label*>(s.get()); l && l->text() == message) label = l;
    }
    ASSERT_NE(label, nullptr);
    const int lines = TextMeasure::lineCount(message, label->font(), label->bounds().width());
    ASSERT_GE(lines, 2);
    const Image drawn = PngRenderer::render(*alert);
    label->setHidden(true);
    const Image without = PngRenderer::render(*alert);
    const Rect f = label->frame();
    const double lineHeight = f.height() / lines;
    int inked = 0;
    for (int y = static_cast<int>(f.maxY() - lineHeight); y < static_cast<int>(f.maxY()); ++y) {
      for (int x = static_cast<int>(f.x()); x < static_cast<int>(f.maxX()); ++x) {
        if (drawn.pixelAt(x, y) != without.pixelAt(x, y)) ++inked;
      }
    }
    EXPECT_GT(inked, 40) << "the last line of the message is not drawn";
  }
}

}  // namespace
}  // namespace zuvo::platform::ui::testing
