// Typing goes through the delegates character by character with UTF-16 ranges; code changes fire
// nothing; the keyboard notifications; which taps a user could make.

#include <gmock/gmock.h>

#include "platform/foundation/NotificationRecorder.h"
#include "platform/ui/Button.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace zuvo::platform::ui::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Logs the callbacks of a text field and a text view as strings in one list, so a test can check
// their order across both controls. Input comes in two ways, through the driver as a user's
// keystrokes, pastes and taps, or through direct calls such as setText, and the tests compare
// which callbacks, notifications and actions each way causes. The later tests leave text aside and
// check which taps reach a button, and in what order its touch events arrive.
class FieldDelegate : public TextFieldDelegate, public TextViewDelegate {
public:
  std::vector<std::string> calls;
  std::size_t maxLength = 100;  // in UTF-16 code units
  // The answer given to the return key; a test sets it to false to see the refusal come back
  // through the driver.
  bool returns = true;

  bool textFieldShouldChangeCharactersInRange(TextField& f, TextRange r, const std::string& s) override {
    calls.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
    // The field still holds the old text here, so the result of the edit is built first and then
    // measured. With a limit of 3, "123" plus "4" gives 4 and is refused.
    return utf16Length(replaceUtf16Range(f.text(), r, s)) <= maxLength;
  }
  void textFieldDidBeginEditing(TextField&) override { calls.push_back("begin"); }
  void textFieldDidEndEditing(TextField&) override { calls.push_back("end"); }
  bool textFieldShouldReturn(TextField&) override {
    calls.push_back("return");
    return returns;
  }
  bool textViewShouldChangeTextInRange(TextView&, TextRange r, const std::string& s) override {
    calls.push_back("tvchange " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
    return true;
  }
  // Comes after the change, so the logged text already contains it; the "tvchange" entry before it
  // carries just the range and the replacement.
  void textViewDidChange(TextView& v) override { calls.push_back("tvdid '" + v.text() + "'"); }
};

class TextInputTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    field = TextField::create(Rect(10, 40, 200, 31));
    field->setDelegate(delegate);
    window->addSubview(field);
  }
  // One delegate serves the field and, in the return key test, a text view too, so their calls
  // interleave in a single log.
  std::shared_ptr<FieldDelegate> delegate = std::make_shared<FieldDelegate>();
  std::shared_ptr<TextField> field;
};

TEST_F(TextInputTest, SettingTextInCodeFiresNothing) {
  NotificationRecorder notes({kTextFieldTextDidChangeNotification});
  int changed = 0;
  // Third way a change could be announced, besides the delegate and the notification; all three
  // must stay silent.
  field->addAction(kEditingChanged, [&](Control&) { ++changed; });
  field->setText("typed by code");
  EXPECT_EQ(field->text(), "typed by code");
  EXPECT_THAT(delegate->calls, IsEmpty());
  EXPECT_EQ(notes.count(kTextFieldTextDidChangeNotification), 0u);
  EXPECT_EQ(changed, 0);
}

TEST_F(TextInputTest, TypingAsksPerCharacterWithUtf16Ranges) {
  NotificationRecorder notes({kTextFieldTextDidChangeNotification});
  // The hex escape ends at the z because z is no hex digit. A letter from a to f in that place
  // would be read as part of the escape.
  ASSERT_TRUE(driver.type(*field, "a\xF0\x9F\x98\x80z"));  // a, an emoji (two UTF-16 units), z
  // The emoji starts at 1 and takes two units, so z is at 3; counted in UTF-8 bytes it would be at
  // 5.
  EXPECT_THAT(delegate->calls,
              ElementsAre("begin", "change 0,0 'a'", "change 1,0 '\xF0\x9F\x98\x80'", "change 3,0 'z'"));
  EXPECT_EQ(field->text(), "a\xF0\x9F\x98\x80z");
  EXPECT_EQ(notes.count(kTextFieldTextDidChangeNotification), 3u);
  EXPECT_EQ(notes.last(kTextFieldTextDidChangeNotification)->object, field.get());

  delegate->calls.clear();
  ASSERT_TRUE(driver.deleteBackward(*field));
  ASSERT_TRUE(driver.deleteBackward(*field));
  // Deleting asks with an empty replacement. The emoji goes as one range of length 2, so a pair is
  // not split in half.
  EXPECT_THAT(delegate->calls, ElementsAre("change 3,1 ''", "change 1,2 ''"));
  EXPECT_EQ(field->text(), "a");
}

TEST_F(TextInputTest, RefusedEditsLeaveTextAndPostNothing) {
  delegate->maxLength = 3;
  NotificationRecorder notes({kTextFieldTextDidChangeNotification});
  // The result is ignored because the last two characters are meant to be refused.
  driver.type(*field, "12345");
  EXPECT_EQ(field->text(), "123");
  EXPECT_EQ(notes.count(kTextFieldTextDidChangeNotification), 3u);
  // A paste is one edit: refused whole when it would pass the limit.
  field->setText("");
  // Clears the log, so the paste is seen on its own.
  delegate->calls.clear();
  driver.paste(*field, "9876");
  // One question for all four characters, and 4 exceeds the limit of 3, so nothing is inserted,
  // not even the part that would fit.
  EXPECT_THAT(delegate->calls, ElementsAre("change 0,0 '9876'"));
  EXPECT_EQ(field->text(), "");
  driver.paste(*field, "98");
  EXPECT_EQ(field->text(), "98");
}

TEST_F(TextInputTest, ReturnKeyAsksTheFieldDelegateAndTypesANewLineInATextView) {
  ASSERT_TRUE(driver.type(*field, "x"));
  delegate->returns = false;
  // The driver passes on the delegate's refusal.
  EXPECT_FALSE(driver.returnKey(*field));
  EXPECT_EQ(delegate->calls.back(), "return");

  auto tv = TextView::create(Rect(10, 100, 200, 80));
  tv->setDelegate(delegate);
  window->addSubview(tv);
  delegate->calls.clear();
  ASSERT_TRUE(driver.type(*tv, "hi"));
  ASSERT_TRUE(driver.returnKey(*tv));
  // The leading "end" is the field losing focus when typing starts in the text view. Return there
  // is an ordinary edit that inserts a line break, so no "return" entry appears.
  EXPECT_THAT(delegate->calls, ElementsAre("end", "tvchange 0,0 'h'", "tvdid 'h'", "tvchange 1,0 'i'", "tvdid 'hi'",
                                           "tvchange 2,0 '\n'", "tvdid 'hi\n'"));
}

TEST_F(TextInputTest, KeyboardShowsOnceAndHidesWhenTheLastTextViewResigns) {
  NotificationRecorder notes({kKeyboardWillShowNotification, kKeyboardWillHideNotification});
  // Has no delegate, so the entries in the log below are the first field's alone.
  auto other = TextField::create(Rect(10, 90, 200, 31));
  window->addSubview(other);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_THAT(delegate->calls, ElementsAre("begin")) << "begin editing is told also when code focuses the field";
  ASSERT_EQ(notes.count(kKeyboardWillShowNotification), 1u);
  auto info = KeyboardInfo::fromUserInfo(notes.last(kKeyboardWillShowNotification)->userInfo);
  // The end frame sits against the bottom edge of a window 480 high.
  EXPECT_EQ(info.frameEnd, Rect(0, 480 - kKeyboardHeight, 320, kKeyboardHeight));
  EXPECT_DOUBLE_EQ(info.duration, kKeyboardAnimationDuration);
  EXPECT_TRUE(window->isKeyboardShown());

  ASSERT_TRUE(other->becomeFirstResponder());
  // The total counts show and hide together, so this also rules out a hide followed by a new show.
  EXPECT_EQ(notes.notifications().size(), 1u) << "switching fields keeps the keyboard up";
  EXPECT_THAT(delegate->calls, ElementsAre("begin", "end"));

  ASSERT_TRUE(other->resignFirstResponder());
  ASSERT_EQ(notes.count(kKeyboardWillHideNotification), 1u);
  // A top edge at 480 places the keyboard just below the window, out of sight.
  EXPECT_EQ(KeyboardInfo::fromUserInfo(notes.last(kKeyboardWillHideNotification)->userInfo).frameEnd.y(), 480);
  EXPECT_FALSE(window->isKeyboardShown());
}

TEST_F(TextInputTest, SwitchAndSegmentsFireOnlyForUserInput) {
  auto sw = Switch::create(Rect(10, 200, 0, 0));
  auto seg = SegmentedControl::create({"Talk", "Chat"}, Rect(10, 250, 200, 30));
  window->addSubview(sw);
  window->addSubview(seg);
  int swChanges = 0, segChanges = 0;
  sw->addAction(kValueChanged, [&](Control&) { ++swChanges; });
  seg->addAction(kValueChanged, [&](Control&) { ++segChanges; });
  // Both controls really change here, so the zero below shows that setting a value in code is
  // silent, and not that nothing happened.
  sw->setOn(true);
  seg->setSelectedSegmentIndex(1);
  EXPECT_EQ(swChanges + segChanges, 0);
  ASSERT_TRUE(driver.toggleSwitch(*sw));
  // The switch was turned on in code above, so the user's toggle turns it off.
  EXPECT_FALSE(sw->isOn());
  ASSERT_TRUE(driver.selectSegment(*seg, 0));
  EXPECT_EQ(seg->selectedSegmentIndex(), 0);
  // There are two segments, 0 and 1, so index 2 is refused and adds no change.
  EXPECT_FALSE(driver.selectSegment(*seg, 2));
  // A tap on the right half picks the second segment.
  ASSERT_TRUE(driver.tap(*seg));
  EXPECT_EQ(swChanges, 1);
  // One change from choosing segment 0 and one from the tap that returns to segment 1.
  EXPECT_EQ(segChanges, 2);
  EXPECT_EQ(seg->selectedSegmentIndex(), 1);
}

struct TapCase {
  // Becomes part of the generated test name, so it must be unique and made of letters and digits.
  const char* name;
  // Runs once the button, its parent and the window are connected, so a case can alter any of the
  // three.
  std::function<void(Button&, View& parent, Window& window)> arrange;
  bool tappable;
};

class TapTest : public UiTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(TapTest, OnlyVisibleEnabledUncoveredViewsWithTouchableAncestorsTakeTaps) {
  auto parent = View::make(Rect(0, 20, 320, 200));
  auto button = Button::create(ButtonType::RoundedRect, Rect(10, 10, 100, 44));
  parent->addSubview(button);
  window->addSubview(parent);
  int ups = 0;
  button->addAction(kTouchUpInside, [&](Control&) { ++ups; });
  // Comes last before the tap, so a view added to the window here lies above the parent and its
  // button.
  GetParam().arrange(*button, *parent, *window);
  EXPECT_EQ(driver.tap(*button), GetParam().tappable) << driver.lastRefusal();
  // Checks the action apart from the driver's answer: a refused tap must not fire it.
  EXPECT_EQ(ups, GetParam().tappable ? 1 : 0);
}

// The "plain" case proves that the untouched layout can be tapped, so each refusal is due to its
// one alteration. In "outsideItsParent" the button moves to y 300 inside a parent 200 high; that
// is 320 in the window, still on screen but beyond the parent's bounds.
INSTANTIATE_TEST_SUITE_P(
    Cases, TapTest,
    ::testing::Values(
        TapCase{"plain", [](Button&, View&, Window&) {}, true},
        TapCase{"disabled", [](Button& b, View&, Window&) { b.setEnabled(false); }, false},
        TapCase{"hidden", [](Button& b, View&, Window&) { b.setHidden(true); }, false},
        TapCase{"transparent", [](Button& b, View&, Window&) { b.setAlpha(0); }, false},
        TapCase{"hiddenAncestor", [](Button&, View& p, Window&) { p.setHidden(true); }, false},
        TapCase{"ancestorTakesNoTouches", [](Button&, View& p, Window&) { p.setUserInteractionEnabled(false); }, false},
        TapCase{"covered",
                [](Button&, View&, Window& w) {
                  // As large as the window and added after the button's parent, so it lies over
                  // the button.
                  auto cover = View::make(Rect(0, 0, 320, 480));
                  w.addSubview(cover);
                },
                false},
        TapCase{"coveredByViewTakingNoTouches",
                [](Button&, View&, Window& w) {
                  auto cover = View::make(Rect(0, 0, 320, 480));
                  // The one difference from the case before: a view that takes no touches lets
                  // them through to the button beneath.
                  cover->setUserInteractionEnabled(false);
                  w.addSubview(cover);
                },
                true},
        TapCase{"outsideItsParent", [](Button& b, View&, Window&) { b.setFrame(Rect(10, 300, 100, 44)); }, false},
        TapCase{"notInWindow", [](Button&, View& p, Window&) { p.removeFromSuperview(); }, false}),
    [](const ::testing::TestParamInfo<TapCase>& info) { return std::string(info.param.name); });

TEST_F(TextInputTest, PressAndReleaseOutsideSendsTouchUpOutside) {
  auto button = Button::create(ButtonType::RoundedRect, Rect(10, 200, 100, 44));
  window->addSubview(button);
  std::vector<std::string> events;
  button->addAction(kTouchDown, [&](Control&) { events.push_back("down"); });
  button->addAction(kTouchUpInside, [&](Control&) { events.push_back("upInside"); });
  button->addAction(kTouchUpOutside, [&](Control&) { events.push_back("upOutside"); });
  ASSERT_TRUE(driver.press(*button));
  EXPECT_TRUE(button->isHighlighted());
  // The flag tells whether the finger is lifted inside the button, so this first press ends
  // outside and the second one inside.
  ASSERT_TRUE(driver.release(*button, false));
  ASSERT_TRUE(driver.press(*button));
  ASSERT_TRUE(driver.release(*button, true));
  // Each press sends its own "down", and each release sends just one of the two "up" events.
  EXPECT_THAT(events, ElementsAre("down", "upOutside", "down", "upInside"));
  EXPECT_FALSE(button->isHighlighted());
}

}  // namespace
}  // namespace zuvo::platform::ui::testing
