// The crash reporter: a fatal signal after enabling writes one report (signal, application id, stack)
// into the logs folder and ends the process as the signal would.

#include "platform/base/CrashReporter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/runloop/Thread.h"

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

// Never set: the recursion's end the compiler cannot see through.
volatile bool gStopRecursing = false;

// Recurses until the stack is gone; the volatile buffer keeps every frame (and the recursion) real.
int overflowStack(int depth) {
  if (gStopRecursing) return depth;
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return overflowStack(depth + 1) + frame[0];
}

std::string onlyReport(const std::filesystem::path& logs) {
  std::vector<std::filesystem::path> reports;
  for (const auto& e : std::filesystem::directory_iterator(logs)) reports.push_back(e.path());
  if (reports.size() != 1) return "reports: " + std::to_string(reports.size());
  std::ifstream in(reports[0]);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A stack overflow needs the alternate stack, which each thread has to have of its own: on the
// platform's threads, on its HTTP worker's kind of thread and on the enabling thread.
TEST(CrashReporterDeathTest, AStackOverflowOnAnyThreadWritesItsReport) {
  GTEST_FLAG_SET(death_test_style, "fast");
  enum class Where { PlatformThread, PreparedStdThread, EnablingThread };
  for (Where where : {Where::PlatformThread, Where::PreparedStdThread, Where::EnablingThread}) {
    zuvo::testing::TempDir dir;
    const auto logs = dir.path() / "logs";
    EXPECT_EXIT(
        {
          if (!CrashReporter::enableAutomaticSubmission(logs)) std::_Exit(3);
          CrashReporter::setApplicationId("fedcba9876543210fedcba9876543210");
          switch (where) {
            case Where::PlatformThread:
              Thread::start("overflow", [] { std::_Exit(overflowStack(0)); })->waitForEnd(30);
              break;
            case Where::PreparedStdThread:
              std::thread([] {
                CrashReporter::prepareThread();
                std::_Exit(overflowStack(0));
              }).join();
              break;
            case Where::EnablingThread: std::_Exit(overflowStack(0));
          }
          std::_Exit(4);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::string report = onlyReport(logs);
    EXPECT_NE(report.find("signal: 11 (SIGSEGV)"), std::string::npos) << static_cast<int>(where) << ": " << report;
    EXPECT_NE(report.find("application: fedcba9876543210fedcba9876543210"), std::string::npos)
        << "the identifier set after enabling is the one reported";
  }
}

}  // namespace
}  // namespace zuvo::platform
