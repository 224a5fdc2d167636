// Runs the zuvo-services binary and checks it stops cleanly on SIGINT and SIGTERM.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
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

// Starts the binary with a fresh home; its stderr goes to a file in that home, its stdout to the
// same name with ".out" added.
pid_t startServices(const zuvo::testing::TempDir& dir, const std::string& logName,
                    const std::vector<std::string>& extra = {}, const std::string& portBase = "0") {
  const std::string log = (dir / logName).string();
  const std::string out = log + ".out";
  const std::string home = (dir / "home").string();
  // Port 0 lets the kernel choose, so parallel test runs never collide.
  std::vector<std::string> args = {ZUVO_SERVICES_BIN, "--home", home, "--port-base", portBase};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // argv only borrows the strings' buffers, so args must stay alive and unchanged until execv. The
  // list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  // Only the child runs this block. It redirects its streams before execv because the new program
  // inherits them.
  if (pid == 0) {
    FILE* f = freopen(log.c_str(), "w", stderr);
    FILE* o = freopen(out.c_str(), "w", stdout);
    (void)f;
    (void)o;
    execv(ZUVO_SERVICES_BIN, argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, and 127 differs from the exit codes the tests expect.
    _exit(127);
  }
  return pid;
}

// Looks for the text anywhere in the file, not for a whole line, and gives up after 2000 tries
// with 2 ms pauses, about 4 s or somewhat more.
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
    // A death by signal is reported as 128 plus its number, so a process that SIGTERM killed
    // outright gives 143 and cannot pass for a clean exit with 0.
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A process that outlasts the polling is killed and then reaped with a blocking wait, so that
  // neither it nor a zombie stays behind; -1 tells the caller about it.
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
    // The signal is sent only after the ready text appears; during start-up it could arrive before
    // the program is prepared to handle it.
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
  // Code 2 is the program's own refusal; a failed execl would give 127 instead.
  EXPECT_EQ(waitExit(pid), 2);
}

TEST(ServicesBinaryTest, LogsEachPortAndWritesTheClientSettings) {
  zuvo::testing::TempDir dir;
  // The settings file exists beforehand with an unrelated key, so the test can see that the
  // program merges its entry and keeps the rest.
  zuvo::testing::TempDir::writeFile(dir / "settings.json", R"({"audio": "device"})");
  pid_t pid = startServices(dir, "log.txt", {"--client-home", dir.path().string()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitForLine(dir, "log.txt", "ready")) << zuvo::testing::TempDir::readFile(dir / "log.txt");
  const std::string log = zuvo::testing::TempDir::readFile(dir / "log.txt");
  // The pattern wants a nonzero first digit: the base port is 0 here, so the log must show the
  // port the kernel chose, not the one requested.
  for (const char* name : {"discovery", "control", "media", "storage"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string(name) + " listening on port [1-9][0-9]*"))) << name;
  }
  std::smatch m;
  // The match results point into log, which therefore has to be a named string that outlives m.
  ASSERT_TRUE(std::regex_search(log, m, std::regex("discovery listening on port ([0-9]+)")));
  const auto settings = nlohmann::json::parse(zuvo::testing::TempDir::readFile(dir / "settings.json"));
  EXPECT_EQ(settings["discoveryHost"], "127.0.0.1:" + m[1].str());
  EXPECT_EQ(settings["audio"], "device");
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid), 0);
}

TEST(ServicesBinaryTest, TheLinksWrittenForAClientNameTheWebPagesItServes) {
  zuvo::testing::TempDir dir;
  pid_t pid = startServices(dir, "log.txt", {"--client-home", dir.path().string()});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitForLine(dir, "log.txt", "ready")) << zuvo::testing::TempDir::readFile(dir / "log.txt");
  const std::string log = zuvo::testing::TempDir::readFile(dir / "log.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("web pages listening on port ([0-9]+)"))) << log;
  const std::string web = "http://127.0.0.1:" + m[1].str();
  const auto settings = nlohmann::json::parse(zuvo::testing::TempDir::readFile(dir / "settings.json"));
  // The links as the client makes them from its settings, each answered with a page.
  const std::string links[] = {
      settings.value("termsHost", "") + "/tos",
      settings.value("shareLink", ""),
      settings.value("webPage", ""),
      settings.value("socialPage", ""),
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link);
    ASSERT_EQ(link.rfind(web, 0), 0u) << "the link names the port the pages are served on";
    httplib::Client client(web);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    auto answer = client.Get(link.substr(web.size()).empty() ? "/" : link.substr(web.size()));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("ZuVO"), std::string::npos);
  }
  httplib::Client client(web);
  client.set_read_timeout(5);
  auto missing = client.Get("/nothing-here");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid), 0);
}

namespace {

constexpr int kPortsUsed = 8;  // base+0 .. base+7

// A socket of another program on a port: TCP listening or UDP bound, with the reuse options given.
class HeldPort {
public:
  HeldPort(int type, std::uint16_t port, bool reuseAddress, bool reusePort) : fd_(socket(AF_INET, type, 0)) {
    const int one = 1;
    // Both reuse options are set before bind, because that is when the kernel consults them.
    if (reuseAddress) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (reusePort) setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only a stream socket can listen, so for UDP a successful bind is enough.
    ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && (type != SOCK_STREAM || listen(fd_, 4) == 0);
  }
  ~HeldPort() { close(fd_); }
  bool ok() const { return ok_; }

private:
  int fd_;
  bool ok_ = false;
};

// A base port whose seven TCP and UDP ports are free at the moment (bounded search).
std::uint16_t freePortBase() {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto base = static_cast<std::uint16_t>(20000 + (getpid() * 7919 + attempt * 104729) % 30000);
    bool free = true;
    for (int i = 0; i < kPortsUsed && free; ++i) {
      // Both probes close at the end of each round, leaving the port free for the program under
      // test. They set no reuse option, so an ordinary holder of the port makes the bind fail.
      HeldPort tcp(SOCK_STREAM, static_cast<std::uint16_t>(base + i), false, false);
      HeldPort udp(SOCK_DGRAM, static_cast<std::uint16_t>(base + i), false, false);
      free = tcp.ok() && udp.ok();
    }
    if (free) return base;
  }
  // Zero means that no candidate was free; callers have to check for it, since a base of 0 would
  // let the kernel choose.
  return 0;
}

std::string readOut(const zuvo::testing::TempDir& dir, const std::string& logName) {
  return zuvo::testing::TempDir::readFile(dir / (logName + ".out"));
}

TEST(ServicesBinaryTest, TheReadyLineIsExactAndAloneOnStandardOutput) {
  zuvo::testing::TempDir dir;
  pid_t pid = startServices(dir, "log.txt");
  ASSERT_GT(pid, 0);
  // Waiting for the newline instead of the text ensures that the exact comparison below sees a
  // complete line.
  ASSERT_TRUE(waitForLine(dir, "log.txt.out", "\n")) << zuvo::testing::TempDir::readFile(dir / "log.txt");
  EXPECT_EQ(readOut(dir, "log.txt"), "zuvo-services ready\n");
  // By then every stand-in has said where it listens.
  const std::string log = zuvo::testing::TempDir::readFile(dir / "log.txt");
  for (const char* name : {"discovery", "control", "media", "storage", "lookup"}) {
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string(name) + " listening on port [1-9][0-9]*"))) << name;
  }
  kill(pid, SIGTERM);
  EXPECT_EQ(waitExit(pid), 0);
}

TEST(ServicesBinaryTest, ASecondInstanceOnTheSamePortsFailsAtOnceNamingThePort) {
  const std::uint16_t base = freePortBase();
  ASSERT_NE(base, 0) << "no free ports";
  zuvo::testing::TempDir first;
  pid_t running = startServices(first, "log.txt", {}, std::to_string(base));
  ASSERT_GT(running, 0);
  // The first instance must be ready, and so hold its ports, before the second one starts.
  ASSERT_TRUE(waitForLine(first, "log.txt.out", "zuvo-services ready"))
      << zuvo::testing::TempDir::readFile(first / "log.txt");

  zuvo::testing::TempDir second;
  pid_t again = startServices(second, "log.txt", {}, std::to_string(base));
  ASSERT_GT(again, 0);
  EXPECT_EQ(waitExit(again), 1);
  EXPECT_EQ(readOut(second, "log.txt"), "") << "a ready line although a port was taken";
  const std::string log = zuvo::testing::TempDir::readFile(second / "log.txt");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("port ([0-9]+) on 127.0.0.1 is already in use"))) << log;
  // The message may name any port of the range, since the test does not fix which one the second
  // instance tries first.
  const int taken = std::stoi(m[1].str());
  EXPECT_TRUE(taken >= base && taken < base + kPortsUsed) << log;

  kill(running, SIGTERM);
  EXPECT_EQ(waitExit(running), 0);
}

TEST(ServicesBinaryTest, APortSharedByAnotherProgramStopsItBeforeTheReadyLine) {
  struct Case {
    const char* name;
    int type;
    int offset;  // from the base port
    bool reuseAddress;
    bool reusePort;
  };
  // Sockets that a port-sharing listener would have let in beside it.
  const Case cases[] = {
      {"media relay port held by a UDP socket with SO_REUSEADDR", SOCK_DGRAM, 2, true, false},
      {"storage port held by a listener with SO_REUSEPORT", SOCK_STREAM, 3, true, true},
      {"verification port held by a listener with SO_REUSEPORT", SOCK_STREAM, 4, true, true},
      {"lookup port held by a listener with SO_REUSEPORT", SOCK_STREAM, 5, true, true},
      {"push and SMS port held by a listener with SO_REUSEPORT", SOCK_STREAM, 6, true, true},
      {"web pages port held by a listener with SO_REUSEPORT", SOCK_STREAM, 7, true, true},
      {"control port held by a plain listener", SOCK_STREAM, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint16_t base = freePortBase();
    ASSERT_NE(base, 0) << "no free ports";
    const auto port = static_cast<std::uint16_t>(base + c.offset);
    HeldPort held(c.type, port, c.reuseAddress, c.reusePort);
    ASSERT_TRUE(held.ok());
    zuvo::testing::TempDir dir;
    pid_t pid = startServices(dir, "log.txt", {}, std::to_string(base));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitExit(pid), 1);
    EXPECT_EQ(readOut(dir, "log.txt"), "");
    const std::string log = zuvo::testing::TempDir::readFile(dir / "log.txt");
    EXPECT_NE(log.find("port " + std::to_string(port) + " on 127.0.0.1 is already in use"), std::string::npos) << log;
  }
}

}  // namespace
