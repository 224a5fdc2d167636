// One `zuvo` per home: a second client on a home in use stops at once with a message naming the
// first one's process, and a client killed with SIGKILL leaves nothing that blocks the next start.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"

namespace zuvo {
namespace {

using tools::HeadlessClientProcess;

class OneClientPerHomeTest : public ::testing::Test {
protected:
  void SetUp() override {
    home = dir.path() / "client";
    std::filesystem::create_directories(home);
    // Every server is a closed loopback port: the client only has to start.
    std::ofstream(home / "settings.json") << nlohmann::json{
        {"discoveryHost", "127.0.0.1:9"},
        {"verificationHost", "127.0.0.1:9"},
        {"lookupHost", "127.0.0.1:9"},
        {"pushHost", "127.0.0.1:9"}}.dump();
  }
  std::unique_ptr<HeadlessClientProcess> start(const std::string& name) {
    auto client = std::make_unique<HeadlessClientProcess>(ZUVO_BIN, home, std::vector<std::string>{},
                                                          dir.path() / (name + ".log"));
    EXPECT_TRUE(client->started()) << name;
    return client;
  }
  std::string log(const std::string& name) { return testing::TempDir::readFile(dir.path() / (name + ".log")); }

  testing::TempDir dir;
  std::filesystem::path home;
};

TEST_F(OneClientPerHomeTest, ASecondClientOnAHomeInUseStopsAtOnceNamingTheFirst) {
  auto first = start("first");
  ASSERT_TRUE(first->waitFor("ready", 20)) << log("first");
  auto second = start("second");
  EXPECT_EQ(second->waitExit(20), 1) << log("second");
  EXPECT_NE(log("second").find("zuvo: " + home.string() + " is in use by another zuvo (pid " +
                               std::to_string(first->pid()) + ")\n"),
            std::string::npos)
      << log("second");
  EXPECT_FALSE(second->waitFor("ready", 0)) << "the second client never came up";
  EXPECT_EQ(kill(first->pid(), 0), 0) << "the first client runs on";
  EXPECT_EQ(first->quit(20), 0) << log("first");
}

TEST_F(OneClientPerHomeTest, AClientKilledWithSigkillDoesNotBlockTheNextStart) {
  auto killed = start("killed");
  ASSERT_TRUE(killed->waitFor("ready", 20)) << log("killed");
  ASSERT_EQ(kill(killed->pid(), SIGKILL), 0);
  EXPECT_EQ(killed->waitExit(20), 128 + SIGKILL);
  auto next = start("next");
  EXPECT_TRUE(next->waitFor("ready", 20)) << log("next");
  EXPECT_EQ(next->quit(20), 0) << log("next");
}

}  // namespace
}  // namespace zuvo
