#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "platform/audio/CaptureSource.h"
#include "platform/runloop/Thread.h"
#include "session/AudioSequence.h"
#include "session/MediaSession.h"
#include "session/ZuVOCodec.h"
#include "tests/session/MediaSessionTest.h"

using namespace zuvo;
using namespace zuvo::platform;
using namespace zuvo::testing;

namespace {

const double kCandidates[] = {500, 700, 1000, 1300};

void speakTone(ScopedAudioBackend& audio, double hz) {
  audio->setMicrophone(CaptureSource::generator([hz](std::uint64_t i) { return toneSample(hz, i); }));
}

// The audio datagrams among `media`, checked for the client's header: tag 12345678, type 64,
// payload length 29.
std::vector<ServerDatagram> audioOf(const std::vector<ServerDatagram>& media) {
  std::vector<ServerDatagram> out;
  for (auto& d : media) {
    if (d.bytes.size() != kAudioDatagramLength) continue;
    EXPECT_EQ(std::vector<std::uint8_t>(d.bytes.begin(), d.bytes.begin() + 4),
              (std::vector<std::uint8_t>{0x00, 0xBC, 0x61, 0x4E}));
    EXPECT_EQ(field16(d.bytes, 4), 64);
    EXPECT_EQ(field16(d.bytes, 8), 29);
    out.push_back(d);
  }
  return out;
}

// Each sequence number follows the one before it: no gap, no repeat.
bool sequenceIsUnbroken(const std::vector<ServerDatagram>& audio) {
  for (std::size_t i = 1; i < audio.size(); ++i) {
    const auto previous = static_cast<std::int16_t>(field16(audio[i - 1].bytes, 6));
    if (field16(audio[i].bytes, 6) != static_cast<std::uint16_t>(AudioSequence::after(previous))) return false;
  }
  return true;
}

TEST_F(MediaSessionTest, TalkBurstSendsTalkStartTheVoiceAndTalkEndAfterTheTail) {
  speakTone(audio, 700);
  manager->setButtonDownImpl(true);
  start();
  ASSERT_TRUE(step(10));  // one second of talking
  manager->setButtonDownImpl(false);
  const double releasedAt = driver.elapsed();
  ASSERT_TRUE(stepUntil([&] { return !ofLength(kTalkEndDatagramLength).empty(); }, 20));
  ASSERT_TRUE(step(5));  // listening again: nothing more is sent

  const auto sent = media();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front().bytes, buildTalkStartDatagram());
  EXPECT_EQ(sent.back().bytes, buildTalkEndDatagram());
  EXPECT_EQ(ofLength(kTalkEndDatagramLength).size(), 1u);
  const auto voice = audioOf(sent);
  EXPECT_EQ(voice.size(), sent.size() - 2);
  EXPECT_TRUE(sequenceIsUnbroken(voice));
  for (auto& d : voice) EXPECT_EQ(d.fromPort, punches().front().fromPort);

  // The release takes effect within a slice, then 0.4 s of tail keep capturing and sending.
  const double talkEndAt = ofLength(kTalkEndDatagramLength).front().time;
  EXPECT_GE(talkEndAt - releasedAt, 0.4 - 1e-6);
  EXPECT_LE(talkEndAt - releasedAt, 0.5 + 1e-6);
  const auto afterRelease =
      std::count_if(voice.begin(), voice.end(), [&](auto& d) { return d.time > releasedAt + 1e-6; });
  EXPECT_GE(afterRelease, 20);  // 0.4 s of 20-ms frames
  EXPECT_GE(voice.size(), 65u);

  // What went out is the microphone's tone, in 29-byte Speex frames.
  ZuVOSpeex decoder;
  decoder.acquire();
  std::vector<std::int16_t> decoded;
  for (auto& d : voice) {
    std::array<std::int16_t, ZuVOSpeex::kFrameSamples> frame{};
    ASSERT_EQ(decoder.decode(mediaPayload(d.bytes), frame), ZuVOSpeex::kFrameSamples);
    decoded.insert(decoded.end(), frame.begin(), frame.end());
  }
  decoder.release();
  EXPECT_EQ(dominant(std::span(decoded).subspan(800), kCandidates), 700);
  EXPECT_FALSE(ended());
}

TEST_F(MediaSessionTest, ProbeWhileTalkingDetectsAPeerTalkingAtTheSameTime) {
  speakTone(audio, 500);
  manager->setButtonDownImpl(true);
  start();
  const auto packets = tonePackets(1000, 2);

  // Outside the probe, a peer's audio is taken by the read callback and waits for the next
  // listen period.
  ASSERT_TRUE(step(5));
  ASSERT_TRUE(server.send(buildAudioDatagram(1, packets[0])));
  ASSERT_TRUE(step());
  EXPECT_EQ(session->datagramsReceived(), 1);
  EXPECT_EQ(ZuVOCodec::instance().playQueueSize(), 1u);

  // In the probe (every 2 s of talking): a talk start is dropped unheard, audio is a double talk.
  ASSERT_TRUE(driver.advanceSlices(MediaSession::kProbeEverySlices - 6));
  ASSERT_TRUE(eventually([&] { return session->isProbing(); }));
  audio->systemSounds().clearPlays();
  ASSERT_TRUE(server.send(buildTalkStartDatagram()));
  ASSERT_TRUE(server.send(buildAudioDatagram(2, packets[1])));
  ASSERT_TRUE(eventually([&] { return notes.count(kSimulTalkDetected) == 1; }));
  ASSERT_TRUE(step());
  EXPECT_TRUE(sounds().empty());
  EXPECT_EQ(session->datagramsReceived(), 1);  // the probe neither counts nor plays
  EXPECT_EQ(ZuVOCodec::instance().playQueueSize(), 1u);

  // The queued frame plays once the user listens again.
  manager->setButtonDownImpl(false);
  ASSERT_TRUE(stepUntil([&] { return ZuVOCodec::instance().playQueueSize() == 0; }, 20));
  EXPECT_EQ(notes.count(kSimulTalkDetected), 1u);
  EXPECT_FALSE(ended());
}

TEST_F(MediaSessionTest, ReopenFromTheControlThreadMovesTheVoiceToANewPortWithoutAGap) {
  speakTone(audio, 700);
  manager->setButtonDownImpl(true);
  start();
  ASSERT_TRUE(step(3));

  // The control channel reconnects five times during the burst; each time it asks for a re-open.
  constexpr int kReopens = 5;
  std::atomic<bool> controlDone{false};
  std::atomic<int> served{0};
  auto control = Thread::start("control", [&] {
    for (int i = 1; i <= kReopens; ++i) {
      manager->reopenSessionSocket();
      if (!eventually([&] { return session->reopenCount() >= i; })) break;
      served = i;
    }
    controlDone = true;
  });
  ASSERT_TRUE(stepUntil([&] { return controlDone.load(); }, 200));
  control->join();
  EXPECT_EQ(served.load(), kReopens);
  ASSERT_TRUE(step(3));
  manager->setButtonDownImpl(false);
  ASSERT_TRUE(stepUntil([&] { return !ofLength(kTalkEndDatagramLength).empty(); }, 20));

  EXPECT_EQ(session->reopenCount(), kReopens);
  // Six sockets in turn; each new one announces itself with five punches before any voice.
  const auto all = server.received();
  std::vector<std::uint16_t> ports;
  for (std::size_t i = base; i < all.size(); ++i) {
    if (ports.empty() || ports.back() != all[i].fromPort) {
      ASSERT_TRUE(std::find(ports.begin(), ports.end(), all[i].fromPort) == ports.end())
          << "an old socket was used again";
      ports.push_back(all[i].fromPort);
      for (std::size_t k = i; k < i + 5; ++k) {
        ASSERT_LT(k, all.size());
        EXPECT_TRUE(all[k].isPunch()) << "datagram " << k - i << " of a new socket";
      }
    }
  }
  EXPECT_EQ(ports.size(), static_cast<std::size_t>(kReopens + 1));
  const auto voice = audioOf(media());
  EXPECT_TRUE(sequenceIsUnbroken(voice));
  std::set<std::uint16_t> voicePorts;
  for (auto& d : voice) voicePorts.insert(d.fromPort);
  EXPECT_GE(voicePorts.size(), 3u);
  EXPECT_EQ(media().front().bytes, buildTalkStartDatagram());
  EXPECT_EQ(media().back().bytes, buildTalkEndDatagram());
}

}  // namespace
