// Text sizes come from the project's font, are the same on every run, wrap at the width, and treat
// the text as plain text.

#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/TextMeasure.h"
#include "platform/ui/Utf16.h"

namespace zuvo::platform::ui {
namespace {

TEST(TextMeasureTest, UsesTheProjectFont) {
  EXPECT_EQ(TextMeasure::resolvedFamily(Font::system(15)), "DejaVu Sans");
  EXPECT_EQ(TextMeasure::resolvedFamily(Font::boldSystem(15)), "DejaVu Sans");
}

TEST(TextMeasureTest, SizesAreStableAndPinned) {
  const std::string text = "Hello from ZuVO";
  Size first = TextMeasure::sizeOfText(text, Font::system(15));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(TextMeasure::sizeOfText(text, Font::system(15)), first);
  // DejaVu Sans at 15 points, unhinted: these numbers are what bubble layouts are built on.
  EXPECT_NEAR(first.width, 125, 2);
  EXPECT_NEAR(first.height, 18, 1);
  EXPECT_EQ(TextMeasure::lineHeight(Font::system(15)), first.height);
  EXPECT_GT(TextMeasure::sizeOfText(text, Font::boldSystem(15)).width, first.width);
  EXPECT_EQ(TextMeasure::sizeOfText("", Font::system(15)), (Size{0, 0}));
}

TEST(TextMeasureTest, WrapsAtTheWidthAndKeepsWholeLines) {
  const std::string text =
      "A long message that certainly does not fit on one line of a chat bubble two hundred and forty points wide";
  Font font = Font::system(15);
  double line = TextMeasure::lineHeight(font);
  Size oneLine = TextMeasure::sizeOfText(text, font);
  Size wrapped = TextMeasure::sizeOfText(text, font, 240);
  EXPECT_GT(oneLine.width, 240);
  EXPECT_LE(wrapped.width, 240);
  int lines = static_cast<int>(wrapped.height / line + 0.5);
  EXPECT_GE(lines, 3);
  EXPECT_NEAR(wrapped.height, lines * line, lines);  // line heights are not whole points
  // The height limit keeps whole lines only; a line count limit too.
  EXPECT_NEAR(TextMeasure::sizeOfText(text, font, 240, line * 2 + 3).height, 2 * line, 1.0);
  EXPECT_NEAR(TextMeasure::sizeOfText(text, font, 240, 1e9, 1).height, line, 1.0);
  // A line end starts a new line; a word longer than the width is broken.
  EXPECT_NEAR(TextMeasure::sizeOfText("one\ntwo", font).height, 2 * line, 1.0);
  EXPECT_LE(TextMeasure::sizeOfText(std::string(80, 'W'), font, 100).width, 100);
}

TEST(TextMeasureTest, OutsideTextIsPlainTextNeverMarkupOrFormat) {
  Font font = Font::system(15);
  EXPECT_GT(TextMeasure::sizeOfText("<b>bold</b>", font).width, TextMeasure::sizeOfText("bold", font).width);
  EXPECT_GT(TextMeasure::sizeOfText("&amp;", font).width, TextMeasure::sizeOfText("&", font).width);
  // Format directives and broken UTF-8 are measured and drawn as they are.
  std::string hostile = "%s%n%x%@ <span font='99'>x</span> \xC3\x28 \xF0\x9F";
  EXPECT_GT(TextMeasure::sizeOfText(hostile, font).width, 0);
  auto label = Label::create(Rect(0, 0, 200, 40), hostile);
  label->setNumberOfLines(0);
  Image img = PngRenderer::render(*label);
  EXPECT_EQ(img.width(), 200);
  EXPECT_EQ(utf16Length("\xC3\x28"), 2u) << "a bad byte counts as one replacement character";
}

}  // namespace
}  // namespace zuvo::platform::ui
