// Web addresses handed to the system: recorded by the application, given to an installed opener,
// and started as a program with an argument vector (no shell), only for plain http(s) addresses.

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/SystemUrlOpener.h"
#include "tests/support/TempDir.h"

namespace zuvo::platform::ui {
namespace {

// Follows an address through three stages: the static check of its form, the application's list
// and callback, and the start of a separate program. The application's list is independent of the
// callback's answer, so a refused address is still in it. The last test starts a real script in
// another process and therefore learns the outcome from a file that the script writes.
TEST(SystemUrlOpenerTest, OnlyPlainWebAddressesAreOpenable) {
  struct Case {
    const char* url;
    bool openable;
  };
  // The refused cases cover other schemes, a leading dash that a program could read as an option,
  // and a space or line break behind an otherwise good http prefix.
  for (const Case& c : {Case{"http://127.0.0.1:47107/tos", true}, Case{"https://example.org/a?b=c&d=%20", true},
                        Case{"file:///etc/passwd", false}, Case{"--help", false}, Case{"javascript:alert(1)", false},
                        Case{"http://host/a b", false}, Case{"http://host/\n--x", false}, Case{"", false}}) {
    EXPECT_EQ(SystemUrlOpener::isOpenableURL(c.url), c.openable) << c.url;
  }
}

TEST(SystemUrlOpenerTest, TheApplicationRecordsAndHandsOnToTheInstalledOpener) {
  Application app;
  EXPECT_TRUE(app.openURL("http://a/1")) << "without an opener the address is only recorded";
  std::vector<std::string> handed;
  app.setSystemURLOpener([&](const std::string& url) {
    handed.push_back(url);
    return url.starts_with("http");
  });
  EXPECT_TRUE(app.openURL("http://a/2"));
  EXPECT_FALSE(app.openURL("mailto:x"));
  EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"http://a/1", "http://a/2", "mailto:x"}));
  // The first address is absent because it was opened before the callback was installed.
  EXPECT_EQ(handed, (std::vector<std::string>{"http://a/2", "mailto:x"}));
}

TEST(SystemUrlOpenerTest, StartsTheOpenerWithTheAddressAsItsOnlyArgument) {
  zuvo::testing::TempDir dir;
  const auto out = dir / "args.txt";
  const auto opener = dir / "opener";
  {
    // The inner scope closes the stream, so the script is flushed and no longer open for writing
    // when it is started.
    std::ofstream script(opener);
    // Writes the argument count and the first argument on a line each, into a temporary name that
    // is then renamed. The waiting loop looks for the final name, so it cannot read a half-written
    // file.
    script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << ".tmp' && mv '" << out.string()
           << ".tmp' '" << out.string() << "'\n";
  }
  // A file made by a stream is not executable until this is set.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  // Characters a shell would act on reach the program unchanged, as one argument.
  const std::string url = "http://h/x;touch$IFS'" + (dir / "pwned").string() + "'&y=`id`";
  ASSERT_TRUE(SystemUrlOpener::open(opener, url));
  SystemClock real;
  // The program runs on its own, so the test polls: at most 2000 waits of 0.005, 10 in total,
  // ending as soon as the file appears.
  for (int i = 0; i < 2000 && !std::filesystem::exists(out); ++i) real.sleepFor(0.005);
  std::ifstream in(out);
  std::string count, arg;
  std::getline(in, count);
  std::getline(in, arg);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(arg, url);
  // Had a shell interpreted the address, its touch command could have created this file.
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

  // The address is checked even though the opener works, and a good address does not help when the
  // opener is missing.
  EXPECT_FALSE(SystemUrlOpener::open(opener, "file:///etc/passwd"));
  EXPECT_FALSE(SystemUrlOpener::open(dir / "missing", "http://h/"));
  EXPECT_FALSE(SystemUrlOpener::findOpener("no-such-opener-program-here").has_value());
  EXPECT_FALSE(SystemUrlOpener::findOpener("../sh").has_value());
}

}  // namespace
}  // namespace zuvo::platform::ui
