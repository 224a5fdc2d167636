#include "services/NumberDirectory.h"

#include <gtest/gtest.h>

using namespace zuvo::services;

TEST(NumberDirectoryTest, FindsTheUserADestinationNames) {
  NumberDirectory d;
  d.add({"us", "(555) 123-4567"});
  d.add({"gb", "07599123456"});
  d.add({"fr", "0611222333"});
  d.add({"ca", "5551234567"});  // same digits as the first user, another country
  d.add({"kr", "01044445555"});

  struct Case {
    const char* destination;
    const char* senderCountry;
    const char* expected;  // key, or "" for no match
  };
  const Case cases[] = {
      {"5551234567", "us", "us#(555) 123-4567"},    // digits equal, same country
      {"555-123-4567", "us", "us#(555) 123-4567"},  // punctuation does not count
      {"5551234567", "ca", "ca#5551234567"},        // the sender's country decides between equals
      {"ca#5551234567", "us", "ca#5551234567"},     // a "cc#" prefix overrides the sender's country
      {"15551234567", "us", "us#(555) 123-4567"},   // country prefix on one side only
      {"7599123456", "us", "gb#07599123456"},       // trunk zero on one side, another country
      {"+44 7599 123456", "gb", "gb#07599123456"},  // country prefix on one side, trunk zero on the other
      {"123-4567", "us", "us#(555) 123-4567"},      // a local number: same country wins among loose
      {"0611222333", "us", "fr#0611222333"},        // exact in another country
      {"7654321", "us", ""},                        // seven digits that end no registered number
      {"4567", "us", ""},                           // too short to match loosely
      {"", "us", ""},                               // no digits
      {"no digits", "us", ""},
      {"5551234568", "us", ""},
  };
  for (const auto& c : cases) {
    auto m = d.match(c.destination, c.senderCountry);
    EXPECT_EQ(m ? m->key() : std::string(), c.expected) << c.destination << " from " << c.senderCountry;
  }
}

TEST(NumberDirectoryTest, ExactDigitsBeatALooseMatch) {
  NumberDirectory d;
  d.add({"us", "15551234567"});  // would match "5551234567" loosely
  d.add({"us", "5551234567"});
  EXPECT_EQ(d.match("5551234567", "us")->key(), "us#5551234567");
  EXPECT_EQ(d.match("15551234567", "us")->key(), "us#15551234567");
}

TEST(NumberDirectoryTest, AddingAKnownUserAgainChangesNothing) {
  NumberDirectory d;
  d.add({"us", "5551234567"});
  d.add({"us", "5551234567"});
  EXPECT_EQ(d.size(), 1u);
  EXPECT_TRUE(d.contains("us#5551234567"));
}

TEST(NumberDirectoryTest, UnknownPeersAreReportedAsCountryHashDigits) {
  EXPECT_EQ(NumberDirectory::unknownPeerText("(555) 999-0000", "US"), "us#5559990000");
  EXPECT_EQ(NumberDirectory::unknownPeerText("gb#07599 123456", "us"), "gb#07599123456");
  EXPECT_EQ(NumberDirectory::unknownPeerText("", "us"), "us#");
}
