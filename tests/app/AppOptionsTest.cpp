/*
 * Checks that the command-line parser gives options for good arguments, and no options but an
 * error text for bad ones.
 */
#include "app/AppOptions.h"

#include <gtest/gtest.h>

using namespace zuvo;

TEST(AppOptionsTest, ReadsEveryOption) {
  auto r = parseAppOptions({"--home", "/tmp/h", "--headless", "--snapshot", "/tmp/s"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->home, "/tmp/h");
  EXPECT_TRUE(r.options->headless);
  EXPECT_EQ(r.options->snapshotDir, "/tmp/s");
  auto d = parseAppOptions({});
  ASSERT_TRUE(d.options);
  EXPECT_TRUE(d.options->home.empty());
  EXPECT_FALSE(d.options->headless);
}

TEST(AppOptionsTest, RefusesMissingValuesAndUnknownOptions) {
  // An empty value counts as missing, and "--window-size" is refused although a value follows it.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--home"}, {"--home", ""}, {"--snapshot"}, {"--window-size", "3"}}) {
    auto r = parseAppOptions(args);
    EXPECT_FALSE(r.options) << args[0];
    EXPECT_FALSE(r.error.empty());
  }
}
