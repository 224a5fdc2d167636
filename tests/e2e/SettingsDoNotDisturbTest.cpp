// Do-not-disturb switched on in the settings screen of a `zuvo --headless` client, driven by its
// screen commands: it is stored at once, survives a restart, and the restarted client takes no call
// (no session, nothing played). Stand-ins run in this process, on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "chat/ChatManager.h"
#include "platform/audio/WavFile.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/e2e/ScreenCommands.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

using zuvo::testing::TempDir;
using zuvo::testing::command;
using zuvo::tools::HeadlessClientProcess;

namespace {

const char* const kNumberA = "5550001";
const char* const kNumberB = "5550002";
const char* const kKeyA = "us#5550001";
const char* const kKeyB = "us#5550002";

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

class SettingsDoNotDisturbTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(standIns.start(error)) << error;
    standIns.writeClientHome(dir / "a", kNumberA);
    standIns.writeClientHome(dir / "b", kNumberB);
    for (const char* client : {"a", "b"}) {
      // Past the first start: verified, coach marks seen, contacts imported and looked up.
      zuvo::platform::ScopedHome home(dir / client);
      zuvo::testing::setPastFirstStart();
      if (std::string(client) == "a") {
        zuvo::ChatManager chats;
        ASSERT_TRUE(chats.chatWithParticipantNumbers({kNumberB}));
      }
    }
  }

  std::unique_ptr<HeadlessClientProcess> startB(const std::string& log) {
    return std::make_unique<HeadlessClientProcess>(
        ZUVO_BIN, dir / "b", std::vector<std::string>{"--speaker", (dir / "b.wav").string()}, dir / log);
  }
  bool storedDoNotDisturb() {
    zuvo::platform::Preferences prefs;
    prefs.open(dir / "b" / "preferences.json");
    return prefs.boolForKey("donotdisturbpref").value_or(false);
  }
  std::string logs() const {
    std::string out;
    if (a) out += "--- A\n" + a->transcript() + TempDir::readFile(dir / "a.log");
    if (b) out += "--- B\n" + b->transcript() + TempDir::readFile(dir / "b2.log");
    return out;
  }

  TempDir dir;
  zuvo::tools::VoiceStandIns standIns;
  std::unique_ptr<HeadlessClientProcess> a, b;
};

TEST_F(SettingsDoNotDisturbTest, SwitchedOnInSettingsItSurvivesARestartAndNoCallIsTaken) {
  b = startB("b1.log");
  ASSERT_TRUE(b->started());
  ASSERT_TRUE(b->waitFor("ready", 20)) << b->transcript();
  ASSERT_TRUE(command(*b, "tap settingsButton")) << b->transcript();
  ASSERT_TRUE(command(*b, "switch Do Not Disturb")) << b->transcript();
  EXPECT_TRUE(storedDoNotDisturb()) << "stored at once";
  ASSERT_TRUE(command(*b, "tap Done")) << b->transcript();
  ASSERT_EQ(b->quit(10), 0) << b->transcript();
  EXPECT_TRUE(storedDoNotDisturb());

  b = startB("b2.log");
  a = std::make_unique<HeadlessClientProcess>(ZUVO_BIN, dir / "a", std::vector<std::string>{}, dir / "a.log");
  ASSERT_TRUE(a->started() && b->started());
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyA, 20)) << logs();
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyB, 20)) << logs();
  ASSERT_TRUE(a->waitFor("ready", 10)) << logs();
  ASSERT_TRUE(command(*a, std::string("row ") + kNumberB)) << logs();
  ASSERT_TRUE(command(*a, "hold Talk")) << logs();
  ASSERT_TRUE(a->waitFor("SESSION_DID_START", 12)) << logs();
  sleepSeconds(1.5);
  ASSERT_TRUE(command(*a, "lift")) << logs();
  sleepSeconds(0.5);
  EXPECT_TRUE(b->events("SESSION_DID_START").empty()) << "the call was not taken\n" << logs();
  EXPECT_EQ(a->quit(10), 0) << logs();
  EXPECT_EQ(b->quit(10), 0) << logs();
  EXPECT_TRUE(storedDoNotDisturb());
  // Nothing reached B's loudspeaker.
  const auto played = zuvo::platform::readWavFile(dir / "b.wav");
  if (played) {
    bool silent = true;
    for (auto sample : played->samples) silent = silent && sample == 0;
    EXPECT_TRUE(silent) << logs();
  }
}

}  // namespace
