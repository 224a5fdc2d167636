// A push-to-talk call carries voice end to end: a talking client (a child process holding the
// talk button, a tone at its microphone) and a listening client (this process) in one session of
// the media relay stand-in, everything on loopback. A third member, a raw socket, taps what the
// relay forwards.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/ScopedAudioBackend.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/net/UdpSocket.h"
#include "services/MediaRelayStandIn.h"
#include "services/RelayDatagram.h"
#include "session/MediaDatagram.h"
#include "session/SessionManager.h"
#include "session/SessionManagerImpl.h"
#include "session/ZuVOSounds.h"
#include "session/ZuVOSpeex.h"
#include "tests/session/AudioAnalysis.h"
#include "tests/support/TempDir.h"

extern char** environ;

using namespace zuvo;
using namespace zuvo::platform;
using zuvo::testing::TempDir;

namespace {

constexpr std::int32_t kSessionId = 41;
constexpr double kToneHz = 700;
const char* const kTalker = "us#5550001";
const char* const kListener = "us#5550002";
const char* const kTap = "us#5550003";
const double kCandidates[] = {300, 500, 700, 1000, 1300};

// Polls `pred` every 5 ms, at most `polls` times.
template <class Pred>
bool eventually(Pred pred, int polls = 2000) {
  for (int i = 0; i < polls; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// Starts the talker with its standard output in `log`.
pid_t startTalker(const TempDir& dir, std::uint16_t relayPort, const std::string& log) {
  std::vector<std::string> args = {
      ZUVO_E2E_VOICE_TALKER,      (dir / "talker").string(), "us", "5550001", std::to_string(relayPort),
      std::to_string(kSessionId), std::to_string(kToneHz),   "1.5"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, ZUVO_E2E_VOICE_TALKER, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit status, or -1 (after killing it) when it has not ended within 15 s.
int waitExit(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

class VoiceCallTest : public ::testing::Test {
protected:
  VoiceCallTest() {
    Preferences::standard().setString("myCountryCode", "us");
    Preferences::standard().setString("myPhoneNumber", "5550002");
    ZuVOSounds::instance().initAudioSystem();
  }

  ~VoiceCallTest() override {
    SessionManager::setButtonDown(false);
    SessionManager::stopSession();
    eventually([] { return !SessionManagerImpl::instance().isSessionThreadAlive(); });
    relay.stop();
  }

  // Takes what the relay forwarded to the tap so far.
  void drainTap() {
    std::array<std::uint8_t, 2048> buffer;
    for (;;) {
      const Datagram d = tap->receive(buffer, 0);
      if (d.error != 0) return;
      tapped.emplace_back(d.bytes.begin(), d.bytes.end());
    }
  }

  bool heard(const std::string& sound) const {
    const auto names = audio->systemSounds().playedNames();
    return std::find(names.begin(), names.end(), sound) != names.end();
  }

  TempDir dir;
  ScopedHome home{dir / "listener"};
  ScopedAudioBackend audio;
  services::MediaRelayStandIn relay;
  std::shared_ptr<UdpSocket> tap = UdpSocket::create();
  std::vector<std::vector<std::uint8_t>> tapped;
  NotificationRecorder notes{{"SESSION_DID_START", "SESSION_DID_END"}};
};

TEST_F(VoiceCallTest, ToneHeldAtOneClientIsHeardAtTheOtherThroughTheRelay) {
  std::string error;
  ASSERT_TRUE(relay.start(error)) << error;
  relay.openSession(kSessionId, {kTalker, kListener, kTap});

  // The listener: an incoming call, as the control channel starts it.
  SessionManager::startSession(kSessionId, "127.0.0.1", relay.port(), false, {"5550001"});
  ASSERT_TRUE(relay.waitForMember(kListener, 5)) << "no punch from the listener";
  ASSERT_TRUE(tap->open(IpFamily::V4, "127.0.0.1", 0));
  ASSERT_TRUE(tap->connect("127.0.0.1", relay.port()));
  const std::string punch = services::RelayDatagram::punch(kTap);
  tap->send(std::span(reinterpret_cast<const std::uint8_t*>(punch.data()), punch.size()));
  ASSERT_TRUE(relay.waitForMember(kTap, 5));

  const std::string log = (dir / "talker.log").string();
  const pid_t talker = startTalker(dir, relay.port(), log);
  ASSERT_GT(talker, 0);
  ASSERT_TRUE(relay.waitForMember(kTalker, 5)) << "no punch from the talker";

  // The listener beeps twice when the talker starts and once when it stops.
  const bool beeped = eventually([&] {
    drainTap();
    return heard("doublebeep") && heard("singlebeep");
  });
  const int status = waitExit(talker);
  drainTap();
  EXPECT_TRUE(beeped);
  EXPECT_EQ(status, 0) << TempDir::readFile(log);
  EXPECT_EQ(TempDir::readFile(log), "started\npressed\nreleased\nended\n");
  const auto names = audio->systemSounds().playedNames();
  const auto start = std::find(names.begin(), names.end(), "zuvochirp");
  const auto talkStart = std::find(names.begin(), names.end(), "doublebeep");
  const auto talkEnd = std::find(names.begin(), names.end(), "singlebeep");
  EXPECT_TRUE(start < talkStart && talkStart < talkEnd) << ::testing::PrintToString(names);

  // The punches of both clients reached the relay: five at once from each, and the fast series.
  EXPECT_GE(relay.counters().punches, 2u * 5u + 1u);

  // What the relay forwarded: talk start, 39-byte audio datagrams of 29-byte Speex frames of the
  // tone, talk end.
  ASSERT_GE(tapped.size(), 3u);
  EXPECT_EQ(tapped.front(), buildTalkStartDatagram());
  EXPECT_EQ(tapped.back(), buildTalkEndDatagram());
  ZuVOSpeex decoder;
  decoder.acquire();
  std::vector<std::int16_t> sent;
  for (std::size_t i = 1; i + 1 < tapped.size(); ++i) {
    ASSERT_EQ(tapped[i].size(), kAudioDatagramLength) << "datagram " << i;
    const auto payload = mediaPayload(tapped[i]);
    ASSERT_EQ(payload.size(), ZuVOSpeex::kPacketBytes);
    std::array<std::int16_t, ZuVOSpeex::kFrameSamples> frame{};
    decoder.decode(payload, frame);
    sent.insert(sent.end(), frame.begin(), frame.end());
  }
  decoder.release();
  // 1.5 s held plus the 0.4-second tail, at 50 frames a second.
  EXPECT_GE(tapped.size() - 2, 85u);
  EXPECT_EQ(zuvo::testing::dominant(sent, kCandidates), kToneHz);

  // The listener's loudspeaker played the tone.
  std::vector<std::int16_t> played;
  for (auto& period : audio->speaker().periods()) {
    if (zuvo::testing::rms(period.samples) > 500)
      played.insert(played.end(), period.samples.begin(), period.samples.end());
  }
  EXPECT_GE(played.size(), 8000u);  // at least one second of it
  EXPECT_EQ(zuvo::testing::dominant(played, kCandidates), kToneHz);

  // The listener's session goes on until it is stopped.
  EXPECT_EQ(notes.count("SESSION_DID_START"), 1u);
  EXPECT_EQ(notes.count("SESSION_DID_END"), 0u);
  SessionManager::stopSession();
  EXPECT_TRUE(eventually([&] { return notes.count("SESSION_DID_END") == 1; }));
  EXPECT_TRUE(eventually([] { return !SessionManagerImpl::instance().isSessionThreadAlive(); }));
  EXPECT_FALSE(SessionManager::isInSession());
}

}  // namespace
