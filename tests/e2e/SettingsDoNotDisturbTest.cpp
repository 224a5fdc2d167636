// Do-not-disturb switched on in the settings screen of a `zuvo --headless` client, driven by its
// screen commands: it is stored at once, survives a restart, and the restarted client takes no call
// (no session, nothing played). Stand-ins run in this process, on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/audio/WavFile.h"
#include "tests/e2e/ScreenCommands.h"
#include "tests/e2e/TwoClients.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

using zuvo::testing::TempDir;
using zuvo::testing::command;
using zuvo::tools::HeadlessClientProcess;

namespace {

using zuvo::testing::kKeyA;
using zuvo::testing::kKeyB;
using zuvo::testing::kNumberA;
using zuvo::testing::kNumberB;

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

class SettingsDoNotDisturbTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(standIns.start(error)) << error;
    // Past the first start; A already has its conversation with B.
    ASSERT_TRUE(zuvo::testing::writeStartedClientHome(standIns, dir / "a", kNumberA, nlohmann::json::object(), kNumberB));
    ASSERT_TRUE(zuvo::testing::writeStartedClientHome(standIns, dir / "b", kNumberB));
  }

  // Each start uses the same home, so preferences written by one run are there for the next; only
  // the log name differs, which keeps the two runs' logs apart.
  std::unique_ptr<HeadlessClientProcess> startB(const std::string& log) {
    return std::make_unique<HeadlessClientProcess>(
        ZUVO_BIN, dir / "b", std::vector<std::string>{"--speaker", (dir / "b.wav").string()}, dir / log);
  }
  // Reads the preferences file from disk through its own Preferences object, so the answer is what
  // has been stored, not what the client shows. A missing key counts as off.
  bool storedDoNotDisturb() {
    zuvo::platform::Preferences prefs;
    prefs.open(dir / "b" / "preferences.json");
    return prefs.boolForKey("donotdisturbpref").value_or(false);
  }
  // For B this takes the second run's log, so the steps of the first run print b->transcript()
  // instead.
  std::string logs() const { return zuvo::testing::clientLogs(a.get(), dir / "a.log", b.get(), dir / "b2.log"); }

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
  // B is still running here, so a value written only on Done or at quit would fail this check.
  EXPECT_TRUE(storedDoNotDisturb()) << "stored at once";
  ASSERT_TRUE(command(*b, "tap Done")) << b->transcript();
  ASSERT_EQ(b->quit(10), 0) << b->transcript();
  EXPECT_TRUE(storedDoNotDisturb());

  // The first B has already quit, so two processes never share this home.
  b = startB("b2.log");
  a = std::make_unique<HeadlessClientProcess>(ZUVO_BIN, dir / "a", std::vector<std::string>{}, dir / "a.log");
  ASSERT_TRUE(a->started() && b->started());
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyA, 20)) << logs();
  // B must be registered before the call; otherwise the missing session could just mean that B was
  // not connected.
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyB, 20)) << logs();
  ASSERT_TRUE(a->waitFor("ready", 10)) << logs();
  ASSERT_TRUE(command(*a, std::string("row ") + kNumberB)) << logs();
  ASSERT_TRUE(command(*a, "hold Talk")) << logs();
  // A's session does start, which shows that a call was really made and gives B's lack of one its
  // meaning.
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
  // No readable file also passes; if there is one, every sample must be zero.
  if (played) {
    bool silent = true;
    for (auto sample : played->samples) silent = silent && sample == 0;
    EXPECT_TRUE(silent) << logs();
  }
}

}  // namespace
