// Text sizes come from the project's font, are the same on every run, wrap at the width, and treat
// the text as plain text.

#include <gtest/gtest.h>

#include "platform/ui/Label.h"
#include "platform/ui/PangoText.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/TextMeasure.h"
#include "platform/ui/Utf16.h"

namespace zuvo::platform::ui {
namespace {

TEST(TextMeasureTest, UsesTheProjectFont) {
  EXPECT_EQ(TextMeasure::resolvedFamily(Font::system(15)), "DejaVu Sans");
  EXPECT_EQ(TextMeasure::resolvedFamily(Font::boldSystem(15)), "DejaVu Sans");
}

TEST(TextMeasureTest, EmojiAndOtherScriptsFallBackToFontsThatHaveThem) {
  struct Case {
    const char* what;
    const char* text;
    bool colour;  // drawn in its own colours whatever the text colour
  };
  const Case cases[] = {
      {"party popper", "\xF0\x9F\x8E\x89", true},      {"thumbs up", "\xF0\x9F\x91\x8D", true},
      {"grinning face", "\xF0\x9F\x98\x80", true},     {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", false},
      {"Japanese", "\xE3\x81\x82\xE3\x82\xA2", false}, {"Arabic", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard guard(pangotext::lock());
      PangoLayout* layout = pangotext::makeLayout(c.text, Font::system(17), 0, 0);
      EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout), 0) << "drawn as missing-glyph boxes";
      g_object_unref(layout);
    }
    auto label = Label::create(Rect(0, 0, 120, 30), c.text);
    label->setBackgroundColor(Color::whiteColor());
    Image img = PngRenderer::render(*label);
    int inked = 0, coloured = 0;
    for (int y = 0; y < img.height(); ++y) {
      for (int x = 0; x < img.width(); ++x) {
        std::uint32_t p = img.pixelAt(x, y);
        int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        if (r < 200 || g < 200 || b < 200) ++inked;
        if (std::max({r, g, b}) - std::min({r, g, b}) > 60) ++coloured;
      }
    }
    EXPECT_GT(inked, 20);
    if (c.colour) {
      EXPECT_GT(coloured, 20) << "not drawn in colour";
    }
  }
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
