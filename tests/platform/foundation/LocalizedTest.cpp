/*
 * Covers looking up interface texts and filling in their arguments. A Localized table maps a key
 * to its text and gives back the key itself when it has no usable entry, so a missing translation
 * still shows something readable. Lookup leaves placeholders in place; formatString fills them in
 * a separate step.
 */
#include "platform/foundation/Localized.h"

#include <gtest/gtest.h>

#include "platform/base/Log.h"
#include "tests/support/TempDir.h"

using namespace zuvo::platform;
using zuvo::testing::TempDir;

TEST(LocalizedTest, ShippedTableLoadsAndMissingKeysShowTheKey) {
  EXPECT_GT(Localized::main().size(), 0u);
  EXPECT_TRUE(Localized::main().contains("Done"));
  EXPECT_EQ(localized("Done"), "Done");
  EXPECT_EQ(localized("Incoming ZuVO call from %@\n"), "Incoming ZuVO call from %@\n");
  EXPECT_EQ(localized("No entry for this text"), "No entry for this text");
  EXPECT_EQ(localized(""), "");
}

TEST(LocalizedTest, TableEntriesReplaceTheirKey) {
  TempDir dir;
  TempDir::writeFile(dir / "xx.json", R"({"Done": "Fertig", "Call %@": "Anruf %@", "Broken": 5})");
  Localized table(dir / "xx.json");
  EXPECT_EQ(table.lookup("Done"), "Fertig");
  EXPECT_EQ(formatString(table.lookup("Call %@"), {"Ana"}), "Anruf Ana");
  EXPECT_EQ(table.lookup("Broken"), "Broken");  // a non-text entry shows the key
  EXPECT_EQ(table.lookup("done"), "done");      // keys are exact
}

TEST(LocalizedTest, MissingOrMalformedTableShowsKeys) {
  TempDir dir;
  TempDir::writeFile(dir / "bad.json", "{\"Done\": ");
  // A table cut off in the middle and one that does not exist must behave alike: empty, usable and
  // reported.
  for (const auto& path : {dir / "bad.json", dir / "absent.json"}) {
    // Created anew for each path, so each failure has to log its own message.
    LogCapture log;
    Localized table(path);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.lookup("Done"), "Done");
    EXPECT_TRUE(log.contains("strings table"));
  }
}

TEST(FormatStringTest, FillsOnlyAtSignPlaceholders) {
  struct Case {
    const char* format;
    std::vector<std::string> args;
    const char* expected;
  };
  // Only "%@" takes an argument. In "%s and %@" the "%s" is copied and uses nothing up, so "x"
  // still goes to the "%@". Surplus arguments are dropped, and placeholders without an argument
  // stay as they are.
  const Case cases[] = {
      {"Incoming ZuVO call from %@\n", {"Ana"}, "Incoming ZuVO call from Ana\n"},
      {"%@ %@ (%@; %@ %@; %@)", {"ZuVO", "1.0", "pc", "Linux", "6.1", "en_US"}, "ZuVO 1.0 (pc; Linux 6.1; en_US)"},
      {"%@%@", {"a", "b"}, "ab"},
      {"%d items", {"x"}, "%d items"},
      {"%s and %@", {"x"}, "%s and x"},
      {"100%", {"x"}, "100%"},
      {"100% of %@", {"x"}, "100% of x"},
      {"%%", {"x"}, "%%"},
      {"%%@ %@", {"x"}, "%%@ x"},            // "%%" is one token, so only the second is a placeholder
      {"%@ and %@", {"one"}, "one and %@"},  // too few arguments
      {"%@", {}, "%@"},
      {"no placeholders", {"unused"}, "no placeholders"},
      {"%", {}, "%"},
      {"%@ says", {"%@ %d %s %n"}, "%@ %d %s %n says"},  // arguments are never scanned again
      {"%@ \xE2\x86\x92 %@", {"Zo\xC3\xAB", "\xF0\x9F\x93\x9E"}, "Zo\xC3\xAB \xE2\x86\x92 \xF0\x9F\x93\x9E"},
      {"", {"x"}, ""},
      {"%1$@", {"x"}, "%1$@"},  // no positional forms
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(formatString(c.format, c.args), c.expected);
  }
  // One list may mix string literals and string views.
  EXPECT_EQ(formatString("%@-%@", {"a", std::string_view("b")}), "a-b");
}
