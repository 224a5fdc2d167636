// The crash reporter: a fatal signal after enabling writes one report (signal, application id, stack)
// into the logs folder and ends the process as the signal would.

#include "platform/base/CrashReporter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "tests/support/TempDir.h"

namespace zuvo::platform {
namespace {

TEST(CrashReporterDeathTest, AFatalSignalWritesOneReportIntoTheLogsFolder) {
  // Forked, so the child writes into this test's folder.
  GTEST_FLAG_SET(death_test_style, "fast");
  zuvo::testing::TempDir dir;
  const auto logs = dir.path() / "logs";
  EXPECT_EXIT(
      {
        CrashReporter::setApplicationId("0123456789abcdef0123456789abcdef");
        if (!CrashReporter::enableAutomaticSubmission(logs)) std::_Exit(3);
        std::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  std::vector<std::filesystem::path> reports;
  for (const auto& e : std::filesystem::directory_iterator(logs)) reports.push_back(e.path());
  ASSERT_EQ(reports.size(), 1u);
  std::ifstream in(reports[0]);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("signal: 11 (SIGSEGV)"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("application: 0123456789abcdef0123456789abcdef"), std::string::npos);
  EXPECT_NE(text.str().find("stack:"), std::string::npos);
  EXPECT_EQ(std::filesystem::status(reports[0]).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

}  // namespace
}  // namespace zuvo::platform
