// Runs the zuvo-services binary and checks it stops cleanly on SIGINT and SIGTERM.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

// Starts the binary with a fresh home; its stderr goes to a file in that home.
pid_t startServices(const zuvo::testing::TempDir& dir, const std::string& logName,
                    const std::vector<std::string>& extra = {}) {
  const std::string log = (dir / logName).string();
  const std::string home = (dir / "home").string();
  // Port 0 lets the kernel choose, so parallel test runs never collide.
  std::vector<std::string> args = {ZUVO_SERVICES_BIN, "--home", home, "--port-base", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    FILE* f = freopen(log.c_str(), "w", stderr);
    (void)f;
    execv(ZUVO_SERVICES_BIN, argv.data());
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

TEST(ServicesBinaryTest, LogsEachPortAndWritesTheClientSettings) {
  zuvo::testing::TempDir dir;
  zuvo::testing::TempDir::writeFile(dir / "settings.json", R"({"audio": "device"})");
  pid_t pid = startServices(dir, "log.txt", {"--client-home", dir.path().string()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitForLine(dir, "log.txt", "ready")) << zuvo::testing::TempDir::readFile(dir / "log.txt");
  const std::string log = zuvo::testing::TempDir::readFile(dir / "log.txt");
  for (const char* name : {"discovery", "control", "media", "storage"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string(name) + " listening on port [1-9][0-9]*"))) << name;
  }
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("discovery listening on port ([0-9]+)")));
  const auto settings = nlohmann::json::parse(zuvo::testing::TempDir::readFile(dir / "settings.json"));
  EXPECT_EQ(settings["discoveryHost"], "127.0.0.1:" + m[1].str());
  EXPECT_EQ(settings["audio"], "device");
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid), 0);
}
