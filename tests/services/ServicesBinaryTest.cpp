// Runs the zuvo-services binary and checks it stops cleanly on SIGINT and SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/TempDir.h"

namespace {

// Starts the binary with a fresh home; its stderr goes to a file in that home.
pid_t startServices(const zuvo::testing::TempDir& dir, const std::string& logName) {
  pid_t pid = fork();
  if (pid == 0) {
    const std::string log = (dir / logName).string();
    FILE* f = freopen(log.c_str(), "w", stderr);
    (void)f;
    const std::string home = (dir / "home").string();
    // Port 0 lets the kernel choose, so parallel test runs never collide.
    execl(ZUVO_SERVICES_BIN, ZUVO_SERVICES_BIN, "--home", home.c_str(), "--port-base", "0", nullptr);
    _exit(127);
  }
  return pid;
}

bool waitForLine(const zuvo::testing::TempDir& dir, const std::string& logName, const std::string& line) {
  for (int i = 0; i < 2000; ++i) {
    if (zuvo::testing::TempDir::readFile(dir / logName).find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

int waitExit(pid_t pid) {
  for (int i = 0; i < 2000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

}  // namespace

TEST(ServicesBinaryTest, StopsCleanlyOnEachTerminationSignal) {
  for (int sig : {SIGINT, SIGTERM}) {
    zuvo::testing::TempDir dir;
    pid_t pid = startServices(dir, "log.txt");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitForLine(dir, "log.txt", "ready")) << zuvo::testing::TempDir::readFile(dir / "log.txt");
    kill(pid, sig);
    EXPECT_EQ(waitExit(pid), 0) << "signal " << sig;
    EXPECT_TRUE(waitForLine(dir, "log.txt", "stopped"));
  }
}

TEST(ServicesBinaryTest, BadOptionExitsWithUsage) {
  pid_t pid = fork();
  if (pid == 0) {
    FILE* f = freopen("/dev/null", "w", stderr);
    (void)f;
    execl(ZUVO_SERVICES_BIN, ZUVO_SERVICES_BIN, "--no-such-option", nullptr);
    _exit(127);
  }
  EXPECT_EQ(waitExit(pid), 2);
}
