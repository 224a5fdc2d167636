// Voice end to end between two real client processes, `zuvo --headless`, driven through the
// headless driver: client A (the fixture phrase at its microphone) talks to client B (its
// loudspeaker written to a WAV file) through the control, discovery and media relay stand-ins of
// this process, all on loopback. Time stamps of the clients' event lines are the machine's
// monotonic clock, the same one std::chrono::steady_clock reads here.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "platform/audio/WavFile.h"
#include "platform/base/Crypto.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/PhraseMatch.h"
#include "tools/bench/VoiceStandIns.h"

using zuvo::testing::TempDir;
using zuvo::tools::HeadlessClientProcess;
using zuvo::tools::PhraseMatch;

namespace {

const char* const kNumberA = "5550001";
const char* const kNumberB = "5550002";
const char* const kKeyA = "us#5550001";
const char* const kKeyB = "us#5550002";

double monotonicNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// The socket inodes a process holds now.
std::set<std::string> socketsOf(pid_t pid) {
  std::set<std::string> out;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    char target[128];
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::string_view(target).starts_with("socket:")) out.insert(target);
  }
  closedir(d);
  return out;
}

class HeadlessVoiceTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(standIns.start(error)) << error;
    standIns.writeClientHome(dir / "a", kNumberA);
    standIns.writeClientHome(dir / "b", kNumberB);
    phrase = zuvo::platform::readWavFile(ZUVO_PHRASE).value_or(zuvo::platform::WavData{});
    ASSERT_EQ(phrase.sampleRate, 8000);
    ASSERT_EQ(phrase.channels, 1);
  }

  void startClients() {
    a = std::make_unique<HeadlessClientProcess>(
        ZUVO_BIN, dir / "a", std::vector<std::string>{"--mic", ZUVO_PHRASE, "--marks"}, dir / "a.log");
    b = std::make_unique<HeadlessClientProcess>(
        ZUVO_BIN, dir / "b", std::vector<std::string>{"--speaker", (dir / "b.wav").string()}, dir / "b.log");
    ASSERT_TRUE(a->started() && b->started());
    ASSERT_TRUE(standIns.control().waitForRegistration(kKeyA, 20)) << logs();
    ASSERT_TRUE(standIns.control().waitForRegistration(kKeyB, 20)) << logs();
  }

  // A talks to B and holds the button until the phrase has been captured, then lets go.
  void speakThePhrase() {
    a->send(std::string("talk ") + kNumberB);
    ASSERT_TRUE(a->waitFor("talk-result", 12, "0")) << logs();
    ASSERT_TRUE(a->waitFor("SESSION_DID_START", 5)) << logs();
    ASSERT_TRUE(b->waitFor("SESSION_DID_START", 5)) << logs();
    ASSERT_TRUE(a->waitFor("mic-onset", 5)) << "capture never began\n" << logs();
    sleepSeconds(phrase.duration() + 0.2);
    a->send("release");
  }

  // B's loudspeaker against the phrase, once B has written its file.
  PhraseMatch receivedMatch() {
    const auto got = zuvo::platform::readWavFile(dir / "b.wav");
    if (!got) return {};
    return PhraseMatch::measure(phrase.samples, got->samples);
  }

  std::string logs() const {
    std::string out;
    if (a) out += "--- A\n" + a->transcript() + TempDir::readFile(dir / "a.log");
    if (b) out += "--- B\n" + b->transcript() + TempDir::readFile(dir / "b.log");
    return out;
  }

  TempDir dir;
  zuvo::tools::VoiceStandIns standIns;
  zuvo::platform::WavData phrase;
  std::unique_ptr<HeadlessClientProcess> a, b;
};

TEST_F(HeadlessVoiceTest, ThePhraseSpokenAtAIsHeardAtBWithTheBeepsAndAnEmptyDatagramEndsIt) {
  startClients();
  speakThePhrase();
  // The talk end reaches B as the single beep, after the double beep of the talk start. A sends its
  // talk start the moment its session starts; on a busy machine B may join the relay only after it,
  // and then B cannot hear it (the relay counts such a start).
  ASSERT_TRUE(b->waitFor("sound", 5, "singlebeep")) << logs();
  std::vector<std::string> sounds;
  for (const auto& l : b->events("sound")) sounds.push_back(l.detail);
  if (standIns.relay().counters().talkStartsUnheard == 0) {
    EXPECT_EQ(sounds, (std::vector<std::string>{"zuvochirp", "doublebeep", "singlebeep"})) << logs();
  } else {
    EXPECT_EQ(sounds, (std::vector<std::string>{"zuvochirp", "singlebeep"})) << "B joined after the talk start\n"
                                                                             << logs();
  }

  // The relay's empty datagram ends the session at both ends within 0.2 s.
  const auto sessions = standIns.control().sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const double ended = monotonicNow();
  standIns.relay().endSession(sessions.front().id);
  const auto endA = a->waitFor("SESSION_DID_END", 3);
  const auto endB = b->waitFor("SESSION_DID_END", 3);
  ASSERT_TRUE(endA && endB) << logs();
  EXPECT_LT(endA->time - ended, 0.2);
  EXPECT_LT(endB->time - ended, 0.2);

  EXPECT_EQ(a->quit(10), 0) << logs();
  EXPECT_EQ(b->quit(10), 0) << logs();
  const PhraseMatch match = receivedMatch();
  std::printf("clean path: %s\n", match.describe().c_str());
  RecordProperty("correlation", std::to_string(match.correlation));
  RecordProperty("snr_db", std::to_string(match.snrDb));
  ASSERT_TRUE(match.found) << logs();
  // Speex alone gives 0.82 on this phrase (the codec keeps the spectrum, not the exact waveform).
  EXPECT_GE(match.correlation, 0.75);
  EXPECT_GE(match.goodSegments, match.segments * 9 / 10);
}

TEST_F(HeadlessVoiceTest, FivePercentDatagramLossStillCarriesThePhrase) {
  zuvo::platform::ScopedSeededRandom random(16);  // the same datagrams go missing on every run
  standIns.relay().setDropShare(0.05);
  startClients();
  speakThePhrase();
  sleepSeconds(0.8);  // the tail and the last frames
  EXPECT_EQ(a->quit(10), 0) << logs();
  EXPECT_EQ(b->quit(10), 0) << logs();
  standIns.relay().setDropShare(0);  // no more draws from the seeded source
  const auto counters = standIns.relay().counters();
  EXPECT_GT(counters.dropped, 0u);
  const PhraseMatch match = receivedMatch();
  std::printf("5%% loss: %s (%llu of %llu voice datagrams dropped)\n", match.describe().c_str(),
              static_cast<unsigned long long>(counters.dropped),
              static_cast<unsigned long long>(counters.voiceReceived));
  RecordProperty("correlation", std::to_string(match.correlation));
  ASSERT_TRUE(match.found) << logs();
  EXPECT_GE(match.correlation, 0.60);
  EXPECT_GE(match.goodSegments, match.segments * 7 / 10);
}

TEST_F(HeadlessVoiceTest, AClosedMediaPortGivesNoReopenStormAndThePunchesGoOn) {
  std::string error;
  ASSERT_TRUE(standIns.relay().setPortClosed(true, error));
  startClients();
  a->send(std::string("talk ") + kNumberB);
  ASSERT_TRUE(a->waitFor("talk-result", 12, "0")) << logs();
  a->send("release");
  ASSERT_TRUE(a->waitFor("SESSION_DID_START", 5)) << logs();
  ASSERT_TRUE(b->waitFor("SESSION_DID_START", 5)) << logs();

  // Every punch draws a refusal now. Each re-open would make a new socket: watch the sockets of
  // both clients for two seconds, and their CPU time.
  const double cpuA = HeadlessClientProcess::cpuSeconds(a->pid());
  const double cpuB = HeadlessClientProcess::cpuSeconds(b->pid());
  std::set<std::string> seenA = socketsOf(a->pid()), seenB = socketsOf(b->pid());
  const std::size_t startA = seenA.size(), startB = seenB.size();
  for (int i = 0; i < 100; ++i) {
    sleepSeconds(0.02);
    for (const auto& s : socketsOf(a->pid())) seenA.insert(s);
    for (const auto& s : socketsOf(b->pid())) seenB.insert(s);
  }
  EXPECT_LE(seenA.size() - startA, 1u) << "sockets made while the port was closed";
  EXPECT_LE(seenB.size() - startB, 1u) << "sockets made while the port was closed";
  EXPECT_LT(HeadlessClientProcess::cpuSeconds(a->pid()) - cpuA, 1.0);
  EXPECT_LT(HeadlessClientProcess::cpuSeconds(b->pid()) - cpuB, 1.0);

  // The port opens again: the punch schedule (the re-opens at 3 and 6 s of silence) finds it.
  ASSERT_TRUE(standIns.relay().setPortClosed(false, error)) << error;
  EXPECT_TRUE(standIns.relay().waitForMember(kKeyA, 8)) << logs();
  EXPECT_TRUE(standIns.relay().waitForMember(kKeyB, 8)) << logs();
  EXPECT_LE(standIns.relay().counters().punches, 20u);
  EXPECT_EQ(a->quit(10), 0) << logs();
  EXPECT_EQ(b->quit(10), 0) << logs();
}

}  // namespace
