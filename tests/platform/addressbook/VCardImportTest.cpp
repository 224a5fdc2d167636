/*
 * Runs vCard texts through VCardImport::parse and compares the people, the count of skipped cards
 * and the truncation flag; the last test calls the label functions directly. Two helpers build
 * encoded input: inCharset turns UTF-8 into the bytes of another charset, and quotedPrintable then
 * escapes and wraps those bytes. They are applied in that order because a reader has to undo the
 * quoted-printable before it can interpret the charset. The larger tests are tables whose rows
 * name the shape they cover, so a new shape is usually a new row.
 */
#include "platform/addressbook/VCardImport.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <string>

namespace zuvo::platform {
namespace {

TEST(VCardImportTest, ReadsNamesOrganisationNumbersAndAddresses) {
  const char* text =
      "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "N:Silva;Ana;Maria;Dr.;\r\n"
      "FN:Dr. Ana Maria Silva\r\n"
      "ORG:Acme Inc.;Sales\r\n"
      "TEL;TYPE=CELL,VOICE:+1 555 123 4567\r\n"
      "item1.TEL;type=HOME:(555) 765-4321\r\n"
      "TEL;TYPE=WORK;TYPE=FAX:555 000\r\n"
      "EMAIL;TYPE=INTERNET,WORK:ana@example.org\r\n"
      "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"
      "END:VCARD\r\n";
  auto result = VCardImport::parse(text);
  ASSERT_EQ(result.people.size(), 1u);
  const auto& p = result.people[0];
  EXPECT_EQ(p.lastName, "Silva");
  EXPECT_EQ(p.firstName, "Ana");
  // Only the first component of ORG is kept; the department "Sales" is dropped.
  EXPECT_EQ(p.organization, "Acme Inc.");
  ASSERT_EQ(p.phoneNumbers.size(), 3u);
  // Identifiers count from 0 within each list, so the e-mail address below starts at 0 again.
  EXPECT_EQ(p.phoneNumbers[0], (AddressBookValue{0, "mobile", "+1 555 123 4567"}));
  // The group prefix "item1." is ignored, and the lower-case "type" works like "TYPE".
  EXPECT_EQ(p.phoneNumbers[1], (AddressBookValue{1, "home", "(555) 765-4321"}));
  // Repeated TYPE parameters add up: WORK and FAX together give one label.
  EXPECT_EQ(p.phoneNumbers[2].label, "work fax");
  ASSERT_EQ(p.emailAddresses.size(), 1u);
  EXPECT_EQ(p.emailAddresses[0], (AddressBookValue{0, "work", "ana@example.org"}));
}

// UTF-8 text in another charset, written with the library's converter.
std::string inCharset(const std::string& utf8, const char* charset) {
  UErrorCode status = U_ZERO_ERROR;
  // The converter is owned here because the EXPECT checks below do not leave the function, and it
  // is closed on return in any case.
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(charset, &status), ucnv_close);
  EXPECT_TRUE(U_SUCCESS(status)) << charset;
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  // Room for four bytes per UTF-16 unit and a little more; the resize below cuts the unused zero
  // bytes off again, which would otherwise become part of the card.
  std::string out(static_cast<size_t>(text.length()) * 4 + 8, '\0');
  const int32_t n = text.extract(out.data(), static_cast<int32_t>(out.size()), converter.get(), status);
  EXPECT_TRUE(U_SUCCESS(status));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Quoted-printable as phones write it: every byte above 0x7F and "=" as "=XX", the rest as it is,
// a soft line break ("=" CR LF) after every `width` characters.
std::string quotedPrintable(const std::string& bytes, size_t width = 12) {
  std::string out;
  size_t line = 0;
  // Unsigned, so that bytes above 0x7F compare as 128 to 255; as a signed char they would be
  // negative and never reach the escape branch.
  for (unsigned char b : bytes) {
    // Holds "=XX" and its terminating zero.
    char piece[4];
    if (b >= 0x80 || b == '=') {
      std::snprintf(piece, sizeof piece, "=%02X", b);
    } else {
      piece[0] = static_cast<char>(b);
      piece[1] = '\0';
    }
    // The break is tested before a piece is written, so an escape is never split and the output
    // never ends in a soft break. A line can run over the width by up to two characters: with
    // width 12, an escape starting at 11 ends at 14.
    if (line >= width) {
      out += "=\r\n";
      line = 0;
    }
    out += piece;
    line += std::string(piece).size();
  }
  return out;
}

TEST(VCardImportTest, QuotedPrintableValuesAndCharsetsAreDecoded) {
  // "ソ" ends in the byte 0x5C in Shift_JIS, which is a backslash when read byte by byte.
  const std::string last = "山田", first = "ソウタ";
  const std::string sjisName = inCharset(last + ";" + first + ";;;", "Shift_JIS");
  // Makes sure the input really contains the troublesome byte. Code that handled backslash escapes
  // before decoding the charset would damage this name.
  ASSERT_NE(sjisName.find('\\'), std::string::npos);
  struct Case {
    const char* what;
    std::string text;
    // An empty first or last name must be absent from the result, but an empty phone means that
    // phones are not checked. A row with a phone needs a label too, since the loop dereferences
    // both.
    std::optional<std::string> first, last, phone, phoneLabel;
  };
  // In the UTF-8 row, width 8 puts a soft break inside a character: "N=C3=BA=C3" ends the line and
  // "=B1" opens the next, so lines must be joined and bytes collected before UTF-8 is read. In its
  // phone number "=3D" becomes "=" and the result is not decoded again, which leaves "555=0102".
  const Case cases[] = {
      {"2.1, bare parameters, Shift_JIS in quoted-printable with soft line breaks",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=SHIFT_JIS;QUOTED-PRINTABLE:" + quotedPrintable(sjisName) +
           "\r\nTEL;CELL;PREF:555-0101\r\nEND:VCARD\r\n",
       first, last, "555-0101", "mobile"},
      {"3.0, UTF-8 in quoted-printable",
       "BEGIN:VCARD\r\nVERSION:3.0\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:" +
           quotedPrintable("Núñez;Ñandú María;;;", 8) +
           "\r\nTEL;TYPE=HOME;ENCODING=QUOTED-PRINTABLE:555=3D0102\r\nEND:VCARD\r\n",
       "Ñandú María", "Núñez", "555=0102", "home"},
      {"2.1, Shift_JIS as 8-bit bytes",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=Shift_JIS:" + sjisName + "\r\nEND:VCARD\r\n", first, last, std::nullopt,
       std::nullopt},
      {"lower-case parameters, Latin-1",
       "BEGIN:VCARD\r\nN;charset=iso-8859-1;encoding=quoted-printable:M=FCller;J=F6rg\r\nEND:VCARD\r\n", "Jörg",
       "Müller", std::nullopt, std::nullopt},
      {"an unknown charset is read as UTF-8", "BEGIN:VCARD\r\nN;CHARSET=X-NONE:Lee;Ánn\r\nEND:VCARD\r\n", "Ánn", "Lee",
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = VCardImport::parse(c.text);
    ASSERT_EQ(result.people.size(), 1u);
    const auto& p = result.people[0];
    EXPECT_EQ(p.firstName, c.first);
    EXPECT_EQ(p.lastName, c.last);
    if (c.phone) {
      ASSERT_EQ(p.phoneNumbers.size(), 1u);
      EXPECT_EQ(p.phoneNumbers[0].value, *c.phone);
      EXPECT_EQ(p.phoneNumbers[0].label, *c.phoneLabel);
    }
  }
}

TEST(VCardImportTest, CardsOfManyShapes) {
  struct Case {
    const char* what;
    const char* text;
    // Names and organisation are compared even when empty, so std::nullopt there demands that the
    // field is absent and not an empty string. For the phone it only skips the check.
    std::optional<std::string> first, last, org, phone;
  };
  // Unfolding removes the line break and the one blank or tab after it, so "Ja" and "mes" join
  // without a gap. In the escapes row the parser sees O\;Neil, where the semicolon belongs to the
  // name, and Jr\\; where the escaped backslash leaves the semicolon a separator.
  const Case cases[] = {
      {"folded lines (CRLF + blank, LF + tab)", "BEGIN:VCARD\r\nN:Mac;Ja\r\n mes;;;\r\nTEL:555\n\t123\r\nEND:VCARD\r\n",
       "James", "Mac", std::nullopt, "555123"},
      {"escapes", "BEGIN:VCARD\nN:O\\;Neil;Sean\\, Jr\\\\;;;\nEND:VCARD\n", "Sean, Jr\\", "O;Neil", std::nullopt,
       std::nullopt},
      {"FN alone becomes the first name", "BEGIN:VCARD\nFN:Prince\nEND:VCARD\n", "Prince", std::nullopt, std::nullopt,
       std::nullopt},
      {"an organisation keeps FN out", "BEGIN:VCARD\nN:;;;;\nFN:Acme\nORG:Acme\nEND:VCARD\n", std::nullopt,
       std::nullopt, "Acme", std::nullopt},
      {"a tel: uri", "BEGIN:VCARD\nTEL;VALUE=uri:tel:+44-20-1234\nEND:VCARD\n", std::nullopt, std::nullopt,
       std::nullopt, "+44-20-1234"},
      {"lower-case names and a missing END", "begin:vcard\nn:Lee;Ann\n", "Ann", "Lee", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto result = VCardImport::parse(c.text);
    ASSERT_EQ(result.people.size(), 1u) << c.what;
    const auto& p = result.people[0];
    EXPECT_EQ(p.firstName, c.first) << c.what;
    EXPECT_EQ(p.lastName, c.last) << c.what;
    EXPECT_EQ(p.organization, c.org) << c.what;
    if (c.phone) {
      ASSERT_EQ(p.phoneNumbers.size(), 1u) << c.what;
      EXPECT_EQ(p.phoneNumbers[0].value, *c.phone) << c.what;
    }
  }
}

TEST(VCardImportTest, SkipsWhatIsNotACardAndKeepsTheRest) {
  const std::string text =
      "garbage before\nTEL:999\n"
      "BEGIN:VCARD\nVERSION:3.0\nEND:VCARD\n"                    // nothing usable
      "BEGIN:VCARD\nTEL:tel:\nEMAIL: \nEND:VCARD\n"              // empty entries only
      "BEGIN:VCARD\nN:Two;\nEND:VCARD\n"                         // kept
      "BEGIN:VCARD\nN:Three;\nBEGIN:VCARD\nN:Four\nEND:VCARD\n"  // a card without END
      "no colon line\n\xff\xfe:\xff\n";
  auto result = VCardImport::parse(text);
  // A BEGIN inside an open card closes that card and keeps it, so "Three" and "Four" are two
  // people.
  ASSERT_EQ(result.people.size(), 3u);
  EXPECT_EQ(result.people[0].lastName, "Two");
  EXPECT_EQ(result.people[1].lastName, "Three");
  EXPECT_EQ(result.people[2].lastName, "Four");
  // Counts the two cards without usable content. The stray lines before the first card and after
  // the last are not counted, and the TEL:999 outside a card makes no person.
  EXPECT_EQ(result.skippedCards, 2u);
}

TEST(VCardImportTest, CapsHoldForOutsideInput) {
  std::string card = "BEGIN:VCARD\nN:Many\n";
  // The 300 numbers have to stay more than kMaxValuesPerCard, or the cap is never reached.
  for (int i = 0; i < 300; ++i) card += "TEL:" + std::to_string(i) + "\n";
  card += "N:" + std::string(VCardImport::kMaxLineBytes + 10, 'x') + "\nEND:VCARD\n";
  auto result = VCardImport::parse(card);
  ASSERT_EQ(result.people.size(), 1u);
  EXPECT_EQ(result.people[0].phoneNumbers.size(), VCardImport::kMaxValuesPerCard);
  EXPECT_EQ(result.people[0].lastName, "Many");  // the overlong line is dropped whole
  // This one card exceeds both the value cap and the line cap, and the flag is shared by the whole
  // result.
  EXPECT_TRUE(result.truncated);
}

TEST(VCardImportTest, LabelsFollowTheTypes) {
  EXPECT_EQ(VCardImport::phoneLabel({"cell"}), "mobile");
  // Fax is combined with the place, whereas "voice" and "internet" say nothing about the place:
  // alone, "voice" falls back to "other", and "internet" leaves "home" to decide.
  EXPECT_EQ(VCardImport::phoneLabel({"home", "fax"}), "home fax");
  EXPECT_EQ(VCardImport::phoneLabel({"voice"}), "other");
  EXPECT_EQ(VCardImport::emailLabel({"internet", "home"}), "home");
  EXPECT_EQ(VCardImport::emailLabel({}), "other");
}

}  // namespace
}  // namespace zuvo::platform
