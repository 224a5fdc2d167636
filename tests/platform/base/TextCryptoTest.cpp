/*
 * Checks text folding, case and ordering, date formatting, MD5 digests and random numbers against
 * known results. Locale, time zone and random source can be replaced for the whole process; scoped
 * objects do so for one block, which keeps results independent of the host. The digest and random
 * tests repeat the same work and compare outcomes, to show that no state leaks between calls or
 * threads and that a seed fixes the sequence.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Crypto.h"
#include "platform/base/DateFormat.h"
#include "platform/base/Text.h"

namespace zuvo::platform {
namespace {

TEST(TextFoldTest, FoldingIgnoresCaseAndDiacriticsOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"José", "JOSE", true},       {"Ångström", "angstrom", true},
      {"Straße", "STRASSE", true},  {"Ça va", "ca va", true},
      {"Zoë", "Zoe", true},         {"Jose", "Josef", false},
      {"5551234", "5551234", true}, {"ΣΊΣΥΦΟΣ", "σισυφος", true},
      {"abc", "abd", false},        {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD", true},  // invalid bytes read as U+FFFD
  };
  // Only the two folded forms are compared with each other, so the table states which texts match
  // and not how a folded text is spelled.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(foldForMatching(c.a) == foldForMatching(c.b), c.equal);
  }
  EXPECT_TRUE(containsIgnoringCaseAndDiacritics("María José", "MARIA"));
  EXPECT_TRUE(beginsWithIgnoringCaseAndDiacritics("Émile", "em"));
  // Folded, this name does contain "em", but from its second letter, so a prefix test must say no.
  EXPECT_FALSE(beginsWithIgnoringCaseAndDiacritics("Rémi", "em"));
}

TEST(TextTest, LocaleRegionsCaseAndCharacters) {
  EXPECT_EQ(localeRegionCode("en_US"), "US");
  EXPECT_EQ(localeRegionCode("pt_BR"), "BR");
  EXPECT_EQ(localeRegionCode("fr"), std::nullopt);
  // Read first because it differs from machine to machine; the scope must bring back exactly this
  // value.
  const std::string hostZone = currentTimeZoneIdentifier();
  {
    ScopedLocale locale("de_DE", "Europe/Berlin");
    EXPECT_EQ(currentLocaleIdentifier(), "de_DE");
    EXPECT_EQ(currentLocaleRegionCode(), "DE");
    EXPECT_EQ(currentTimeZoneIdentifier(), "Europe/Berlin");
  }
  EXPECT_EQ(currentTimeZoneIdentifier(), hostZone);
  // Upper case can be longer than the input: six letters become seven here.
  EXPECT_EQ(toUpperCase("straße"), "STRASSE");
  EXPECT_EQ(toUpperCase("i", "tr_TR"), "\xC4\xB0");         // dotted capital I
  EXPECT_EQ(firstCharacter("e\xCC\x81mile"), "e\xCC\x81");  // a letter with its combining accent
  EXPECT_EQ(firstCharacter(""), "");
  EXPECT_EQ(codePointCount("Zoë"), 3u);
}

TEST(TextTest, CollatorOrdersTextsForTheLocale) {
  Collator en("en_US");
  EXPECT_LT(en.compare("Émile", "Fred"), 0);  // byte order would put É after F
  EXPECT_LT(en.compare("apple", "Banana"), 0);
  // Primary strength compares base letters alone, so accent and case make no difference.
  EXPECT_EQ(Collator("en_US", Collator::Strength::Primary).compare("José", "jose"), 0);
  Collator sv("sv_SE");
  EXPECT_GT(sv.compare("Ö", "Z"), 0);  // Swedish sorts Ö after Z
}

TEST(DateFormatterTest, StylesAndPatternsInAGivenZone) {
  const Date date{1767268800.0};  // 2026-01-01 12:00 UTC
  DateFormatter german(DateFormatter::Style::Medium, DateFormatter::Style::Short, "de_DE");
  // Berlin is one hour ahead of UTC in January, so 12:00 becomes 13:00.
  german.setTimeZone("Europe/Berlin");
  EXPECT_EQ(german.format(date), "01.01.2026, 13:00");
  DateFormatter day = DateFormatter::withPattern("dd/MM/yyyy");
  day.setTimeZone("Pacific/Kiritimati");  // UTC+14: already the next day
  EXPECT_EQ(day.format(date), "02/01/2026");
  day.setTimeZone("UTC");
  // A date without a time is read as midnight in the formatter's zone. Had the zone stayed at
  // UTC+14, the result would be 14 hours earlier.
  EXPECT_EQ(day.parse("01/01/2026")->secondsSince1970, 1767225600.0);
  EXPECT_FALSE(day.parse("31/02/20x6").has_value());
}

TEST(CryptoTest, Md5AndHex) {
  EXPECT_EQ(hexString(md5Digest("abc"), true), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(hexString(md5Digest(""), false), "d41d8cd98f00b204e9800998ecf8427e");
  // 00 and 0F show that each byte gives two digits, leading zero included.
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(hexString(bytes, 4, true), "000FA0FF");
}

// Each thread reuses one digest context: a digest must not carry anything over from the last one
// on that thread, and threads must not share state.
TEST(CryptoTest, Md5RepeatsOnOneThreadAndAcrossThreads) {
  const std::string expected[] = {"900150983cd24fb0d6963f7d28e17f72", "d41d8cd98f00b204e9800998ecf8427e",
                                  "f96b697d7cb7938d525a2f31aaf161d0"};
  // The empty text follows a non-empty one, where anything left in a reused context would change
  // the digest.
  const std::string inputs[] = {"abc", "", "message digest"};
  std::atomic<int> wrong{0};
  // The threads share the tables read-only and write nothing but the atomic counter. Four threads
  // and the calling one each make 200 rounds of three, 3000 digests in all.
  auto work = [&] {
    for (int round = 0; round < 200; ++round)
      for (int i = 0; i < 3; ++i)
        if (hexString(md5Digest(inputs[i]), false) != expected[i]) ++wrong;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(RandomTest, SeededSourceRepeatsAndStaysInRange) {
  SeededRandom a(42), b(42), c(43);
  std::vector<std::uint64_t> seqA, seqB, seqC;
  for (int i = 0; i < 8; ++i) {
    seqA.push_back(a.nextU64());
    seqB.push_back(b.nextU64());
    seqC.push_back(c.nextU64());
  }
  EXPECT_EQ(seqA, seqB);
  EXPECT_NE(seqA, seqC);
  bool sawLow = false, sawHigh = false;
  for (int i = 0; i < 2000; ++i) {
    // Both ends belong to the range. With seven possible values, 2000 draws are ample to meet -3
    // and 3, and the fixed seed makes the outcome repeatable.
    const auto v = a.nextInt(-3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    sawLow |= v == -3;
    sawHigh |= v == 3;
    const double d = a.nextDouble();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
  }
  EXPECT_TRUE(sawLow && sawHigh);
  EXPECT_EQ(a.nextInt(5, 5), 5);
  // When the upper bound lies below the lower one, the lower one is returned.
  EXPECT_EQ(a.nextInt(5, 1), 5);
  EXPECT_EQ(a.nextBytes(13).size(), 13u);
}

TEST(RandomTest, TestsReplaceTheProcessWideSource) {
  std::vector<std::uint64_t> first, second;
  {
    ScopedSeededRandom seeded(7);
    for (int i = 0; i < 4; ++i) first.push_back(currentRandom().nextU64());
  }
  {
    ScopedSeededRandom seeded(7);
    for (int i = 0; i < 4; ++i) second.push_back(currentRandom().nextU64());
  }
  EXPECT_EQ(first, second);
  // The scoped source must start at the first value of the plain seeded sequence, with nothing
  // drawn beforehand.
  SeededRandom reference(7);
  EXPECT_EQ(first[0], reference.nextU64());
}

}  // namespace
}  // namespace zuvo::platform
