// A call for a user whose client is not running: the control stand-in pushes it to the user's
// device, and at the client's next start the waiting push opens the conversation with the caller
// in push-to-talk mode.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/e2e/ScreenCommands.h"
#include "tests/e2e/TwoClients.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

using zuvo::testing::command;
using zuvo::testing::screenOf;
using zuvo::testing::screenShows;
using zuvo::testing::TempDir;
using zuvo::tools::HeadlessClientProcess;

namespace {

using zuvo::testing::kKeyA;
using zuvo::testing::kKeyB;
using zuvo::testing::kNumberA;
using zuvo::testing::kNumberB;

class PushCallTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(standIns.start(error)) << error;
    // Past the first start, both with the push service of the stand-ins.
    const nlohmann::json push = {{"pushHost", "127.0.0.1:" + std::to_string(standIns.messaging().port())}};
    ASSERT_TRUE(zuvo::testing::writeStartedClientHome(standIns, dir / "a", kNumberA, push));
    ASSERT_TRUE(zuvo::testing::writeStartedClientHome(standIns, dir / "b", kNumberB, push));
  }

  std::unique_ptr<HeadlessClientProcess> start(const char* client, const std::string& log) {
    return std::make_unique<HeadlessClientProcess>(ZUVO_BIN, dir / client, std::vector<std::string>{}, dir / log);
  }
  std::string deviceTokenOf(const char* client) const {
    std::ifstream in(dir / client / "push-token");
    std::string token;
    in >> token;
    return token;
  }
  std::string logs() const { return zuvo::testing::clientLogs(a.get(), dir / "a.log", b.get(), dir / "b2.log"); }

  TempDir dir;
  zuvo::tools::VoiceStandIns standIns;
  std::unique_ptr<HeadlessClientProcess> a, b;
};

TEST_F(PushCallTest, ACallForAClientThatIsNotRunningOpensItsConversationInPushToTalkModeAtTheNextStart) {
  // B runs once: it registers its device token with the push service and the control server.
  b = start("b", "b1.log");
  ASSERT_TRUE(b->started());
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyB, 20)) << b->transcript();
  ASSERT_TRUE(b->waitFor("ready", 10)) << b->transcript();
  ASSERT_EQ(b->quit(10), 0) << b->transcript();
  const std::string token = deviceTokenOf("b");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(standIns.messaging().queuedPushes(token), 0u);

  // A calls B, who is not connected: the call waits as a push for B's device.
  a = start("a", "a.log");
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyA, 20)) << logs();
  ASSERT_TRUE(a->waitFor("ready", 10)) << logs();
  a->send(std::string("talk ") + kNumberB);
  bool pushed = false;
  for (int i = 0; i < 200 && !pushed; ++i) {
    pushed = standIns.messaging().queuedPushes(token) > 0;
    if (!pushed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(pushed) << logs();
  a->send("end");

  // B's next start takes the push as its launch options and opens the conversation with A.
  b = start("b", "b2.log");
  ASSERT_TRUE(b->started());
  ASSERT_TRUE(b->waitFor("ready", 20)) << logs();
  EXPECT_TRUE(screenShows(*b, "segment 0 Talk (selected)", 10)) << screenOf(*b) << logs();
  const std::string screen = screenOf(*b);
  EXPECT_NE(screen.find(kNumberA), std::string::npos) << screen;  // the conversation is with the caller
  EXPECT_EQ(standIns.messaging().queuedPushes(token), 0u) << "the push was handed over once";
  EXPECT_NE(TempDir::readFile(dir / "b2.log").find("launched with 1 waiting push(es)"), std::string::npos) << logs();
}

}  // namespace
