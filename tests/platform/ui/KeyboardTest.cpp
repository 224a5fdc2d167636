// The on-screen keyboard: its keys are drawn with their letters, a click on a key types into the
// text view that holds it, it follows the field's kind, it goes away under a screen presented over
// that text view (and comes back after), and Tab walks the fields of the front screen.

#include <gtest/gtest.h>

#include "platform/foundation/NotificationRecorder.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardPanel.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"
#include "tests/platform/ui/UiTestFixture.h"

namespace zuvo::platform::ui::testing {
namespace {

class KeyboardTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    field = TextField::create(Rect(10, 40, 200, 31));
    window->addSubview(field);
  }
  KeyboardPanel& keyboard() { return static_cast<KeyboardPanel&>(window->keyboardView()); }
  // The key showing `label`, in window coordinates.
  Rect keyInWindow(const std::string& label) {
    Rect k = keyboard().frameOfKey(label);
    EXPECT_FALSE(k.isEmpty()) << "no key " << label;
    return keyboard().convertRectTo(k, nullptr);
  }
  // A click as the window driver makes it: down and up at the key's centre.
  void click(const std::string& label) {
    Point p = keyInWindow(label).center();
    ASSERT_TRUE(window->pointerDown(p));
    window->pointerUp(p);
  }
  std::shared_ptr<TextField> field;
};

// Pixels dark enough to be a label's ink on a key (keys are white or light grey).
int inkIn(const Image& image, const Rect& r) {
  int ink = 0;
  for (int y = static_cast<int>(r.y()) + 2; y < static_cast<int>(r.maxY()) - 2; ++y) {
    for (int x = static_cast<int>(r.x()) + 2; x < static_cast<int>(r.maxX()) - 2; ++x) {
      std::uint32_t px = image.pixelAt(x, y);
      int red = (px >> 16) & 0xFF, green = (px >> 8) & 0xFF, blue = px & 0xFF;
      ink += red < 100 && green < 100 && blue < 100;
    }
  }
  return ink;
}

TEST_F(KeyboardTest, KeysAreDrawnWithTheirLettersInACompactKeyboard) {
  struct Case {
    const char* name;
    KeyboardType type;
    bool shift;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"letters", KeyboardType::Default, false, {"q", "p", "a", "l", "z", "m", "space", "return", "123"}},
      {"capitals", KeyboardType::Default, true, {"Q", "W", "M"}},
      {"number pad", KeyboardType::NumberPad, false, {"1", "5", "9", "0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field->resignFirstResponder();
    field->setKeyboardType(c.type);
    ASSERT_TRUE(field->becomeFirstResponder());
    if (c.shift) click("\u21e7");
    ASSERT_TRUE(window->isKeyboardShown());
    Image shot = PngRenderer::render(*window);
    for (const auto& key : c.keys) {
      SCOPED_TRACE(key);
      EXPECT_GT(inkIn(shot, keyInWindow(key)), 6) << "the key shows its label";
    }
  }
  // A phone-like keyboard leaves most of the window to the screen.
  EXPECT_LE(window->keyboardFrame().height(), window->bounds().height() * 0.4);
  EXPECT_EQ(window->keyboardFrame().maxY(), window->bounds().height());
}

TEST_F(KeyboardTest, AClickOnAKeyTypesIntoTheFocusedTextView) {
  auto view = TextView::create(Rect(10, 90, 200, 80));
  window->addSubview(view);
  ASSERT_TRUE(view->becomeFirstResponder());
  for (const char* key : {"h", "i", "\u21e7", "B", "o", "space", "x", "\u232b", "123", "1", "?", "ABC", "k", "return"})
    click(key);
  EXPECT_EQ(view->text(), "hiBo 1?k\n");
  EXPECT_EQ(field->text(), "");

  // Number fields get the number pad.
  field->setKeyboardType(KeyboardType::NumberPad);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_EQ(keyboard().page(), KeyboardPanel::Page::NumberPad);
  for (const char* key : {"5", "0", "\u232b", "7"}) click(key);
  EXPECT_EQ(field->text(), "57");
  EXPECT_EQ(view->text(), "hiBo 1?k\n");
}

TEST_F(KeyboardTest, APresentedScreenWithoutAFocusedFieldHidesTheKeyboardUntilItGoes) {
  auto root = std::make_shared<ViewController>();
  window->setRootViewController(root);
  auto rootField = TextField::create(Rect(10, 40, 200, 31));
  root->view().addSubview(rootField);
  ASSERT_TRUE(rootField->becomeFirstResponder());
  ASSERT_TRUE(window->isKeyboardShown());
  EXPECT_EQ(window->activeTextInput(), rootField.get());

  NotificationRecorder notes({kKeyboardWillShowNotification, kKeyboardWillHideNotification});
  auto sheet = std::make_shared<ViewController>();
  sheet->view().setBackgroundColor(Color::whiteColor());
  root->presentModalViewController(sheet, false);
  advance(1);
  EXPECT_FALSE(window->isKeyboardShown());
  EXPECT_TRUE(window->keyboardView().isHidden());
  EXPECT_EQ(notes.count(kKeyboardWillHideNotification), 1u);
  EXPECT_EQ(window->activeTextInput(), nullptr) << "typing does not go under the sheet";
  // Drawn: the bottom of the window is the sheet's, not the keyboard's.
  Image shot = PngRenderer::render(*window);
  EXPECT_EQ(inkIn(shot, window->keyboardFrame()), 0);

  // A field of the sheet takes the keyboard; the sheet gone, the field under it has it again.
  auto sheetField = TextField::create(Rect(10, 40, 200, 31));
  sheet->view().addSubview(sheetField);
  ASSERT_TRUE(sheetField->becomeFirstResponder());
  EXPECT_TRUE(window->isKeyboardShown());
  ASSERT_TRUE(rootField->becomeFirstResponder());
  EXPECT_FALSE(window->isKeyboardShown());
  sheet->dismissModalViewController(false);
  advance(1);
  EXPECT_TRUE(window->isKeyboardShown());
  EXPECT_EQ(window->activeTextInput(), rootField.get());
  EXPECT_EQ(notes.count(kKeyboardWillShowNotification), 2u);
  click("a");
  EXPECT_EQ(rootField->text(), "a");
}

TEST_F(KeyboardTest, TabMovesToTheNextFieldOfTheFrontScreenInReadingOrder) {
  auto root = std::make_shared<ViewController>();
  window->setRootViewController(root);
  auto make = [&](double x, double y) {
    auto f = TextField::create(Rect(x, y, 100, 31));
    root->view().addSubview(f);
    return f;
  };
  // Added out of order: the order is the one on screen.
  auto third = make(10, 200);
  auto first = make(10, 40);
  auto second = make(150, 40);
  auto disabled = make(10, 120);
  disabled->setEnabled(false);
  ASSERT_TRUE(window->focusNextTextInput());
  EXPECT_TRUE(first->isFirstResponder());
  ASSERT_TRUE(window->focusNextTextInput());
  EXPECT_TRUE(second->isFirstResponder());
  ASSERT_TRUE(window->focusNextTextInput());
  EXPECT_TRUE(third->isFirstResponder());
  ASSERT_TRUE(window->focusNextTextInput());
  EXPECT_TRUE(first->isFirstResponder()) << "round to the first";

  // With a screen presented, only its fields count.
  auto sheet = std::make_shared<ViewController>();
  root->presentModalViewController(sheet, false);
  advance(1);
  auto sheetField = TextField::create(Rect(10, 300, 100, 31));
  sheet->view().addSubview(sheetField);
  ASSERT_TRUE(window->focusNextTextInput());
  EXPECT_TRUE(sheetField->isFirstResponder());
  ASSERT_TRUE(window->focusNextTextInput());
  EXPECT_TRUE(sheetField->isFirstResponder());
}

}  // namespace
}  // namespace zuvo::platform::ui::testing
