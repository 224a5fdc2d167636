// A push-to-talk call made on the screens, between two real `zuvo --headless` processes driven by
// their screen commands: A opens the conversation with B from the chat list and holds the talk
// button while the fixture phrase plays at its microphone; B's screen brings the call forward and
// B's loudspeaker (a WAV file) carries the phrase. Stand-ins run in this process, on loopback.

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
#include "tools/bench/PhraseMatch.h"
#include "tools/bench/VoiceStandIns.h"

using zuvo::testing::TempDir;
using zuvo::testing::command;
using zuvo::testing::screenOf;
using zuvo::testing::screenShows;
using zuvo::tools::HeadlessClientProcess;
using zuvo::tools::PhraseMatch;

namespace {

using zuvo::testing::kKeyA;
using zuvo::testing::kKeyB;
using zuvo::testing::kNumberA;
using zuvo::testing::kNumberB;

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

class ScreensCallTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(standIns.start(error)) << error;
    // Past the first start; A already has its conversation with B.
    ASSERT_TRUE(zuvo::testing::writeStartedClientHome(standIns, dir / "a", kNumberA, nlohmann::json::object(), kNumberB));
    ASSERT_TRUE(zuvo::testing::writeStartedClientHome(standIns, dir / "b", kNumberB));
    phrase = zuvo::platform::readWavFile(ZUVO_PHRASE).value_or(zuvo::platform::WavData{});
    ASSERT_EQ(phrase.sampleRate, 8000);
  }


  std::string logs() const { return zuvo::testing::clientLogs(a.get(), dir / "a.log", b.get(), dir / "b.log"); }

  TempDir dir;
  zuvo::tools::VoiceStandIns standIns;
  zuvo::platform::WavData phrase;
  std::unique_ptr<HeadlessClientProcess> a, b;
};

TEST_F(ScreensCallTest, AHoldsTheTalkButtonOfTheConversationAndBSeesTheCallAndHearsThePhrase) {
  a = std::make_unique<HeadlessClientProcess>(ZUVO_BIN, dir / "a",
                                              std::vector<std::string>{"--mic", ZUVO_PHRASE, "--marks"}, dir / "a.log");
  b = std::make_unique<HeadlessClientProcess>(
      ZUVO_BIN, dir / "b", std::vector<std::string>{"--speaker", (dir / "b.wav").string()}, dir / "b.log");
  ASSERT_TRUE(a->started() && b->started());
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyA, 20)) << logs();
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyB, 20)) << logs();
  ASSERT_TRUE(screenShows(*a, "Recents", 10)) << logs();
  ASSERT_TRUE(screenShows(*b, "Recents", 10)) << logs();

  ASSERT_TRUE(command(*a, std::string("row ") + kNumberB)) << logs();
  ASSERT_TRUE(screenShows(*a, "ChatViewController", 5)) << logs();
  ASSERT_TRUE(command(*a, "hold Talk")) << logs();
  ASSERT_TRUE(a->waitFor("SESSION_DID_START", 12)) << logs();
  ASSERT_TRUE(b->waitFor("SESSION_DID_START", 5)) << logs();
  ASSERT_TRUE(a->waitFor("mic-onset", 5)) << "capture never began\n" << logs();
  // B's screen brings the call forward: its conversation with A, in push-to-talk mode.
  EXPECT_TRUE(screenShows(*b, "ChatViewController", 5)) << logs();
  EXPECT_NE(screenOf(*b).find(kNumberA), std::string::npos) << logs();
  sleepSeconds(phrase.duration() + 0.2);
  ASSERT_TRUE(command(*a, "lift")) << logs();
  sleepSeconds(0.8);  // the tail and the last frames

  EXPECT_EQ(a->quit(10), 0) << logs();
  EXPECT_EQ(b->quit(10), 0) << logs();
  const auto got = zuvo::platform::readWavFile(dir / "b.wav");
  ASSERT_TRUE(got) << logs();
  const PhraseMatch match = PhraseMatch::measure(phrase.samples, got->samples);
  std::printf("through the screens: %s\n", match.describe().c_str());
  ASSERT_TRUE(match.found) << logs();
  EXPECT_GE(match.correlation, 0.75);
}

}  // namespace
