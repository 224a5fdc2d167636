#include "platform/net/UserAgent.h"

#include <gtest/gtest.h>

using namespace zuvo::platform;

TEST(UserAgentTest, FormatTable) {
  struct Case {
    UserAgentParts parts;
    const char* expected;
  };
  const Case cases[] = {
      // Display name wins over the bundle name; equal versions give the short one alone.
      {{"ZuVO", "zuvo-bundle", "2.1", "2.1", "Desktop", "Linux", "6.1", "en_US"},
       "ZuVO 2.1 (Desktop; Linux 6.1; en_US)"},
      // Different build version: " rv:" and the build.
      {{"ZuVO", "zuvo-bundle", "2.1", "2.1.77", "Desktop", "Linux", "6.1", "en_US"},
       "ZuVO 2.1 rv:2.1.77 (Desktop; Linux 6.1; en_US)"},
      // No display name: the bundle name.
      {{"", "ZuVOBundle", "1.0", "", "PC", "Linux", "5.10", "de_DE"}, "ZuVOBundle 1.0 (PC; Linux 5.10; de_DE)"},
      // No short version: the build version alone.
      {{"ZuVO", "", "", "345", "PC", "Linux", "5.10", "fr_FR"}, "ZuVO 345 (PC; Linux 5.10; fr_FR)"},
      // Neither version: the blank stays, the format does not change.
      {{"ZuVO", "", "", "", "PC", "Linux", "5.10", "en"}, "ZuVO  (PC; Linux 5.10; en)"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatUserAgent(c.parts), c.expected);
}

TEST(UserAgentTest, ProcessDefaultCanBeReplaced) {
  const std::string before = defaultUserAgent();
  EXPECT_FALSE(before.empty());
  setDefaultUserAgent("ZuVO 9.9 (Test; Linux 1; en_US)");
  EXPECT_EQ(defaultUserAgent(), "ZuVO 9.9 (Test; Linux 1; en_US)");
  setDefaultUserAgent(before);
}
