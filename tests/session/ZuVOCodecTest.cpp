/*
 * Runs live capture and playback of the codec on a fake audio device under a hand-moved clock.
 * Captured tone leaves as datagrams through a recording sender, and packets coded by a separate
 * coder enter the play queue and are recognised at the speaker by their dominant frequency. Each
 * direction follows the order init, start, stop, free, and the shared coder's use count must be 0
 * once both are freed. One buffer or packet lasts 20 ms, so the expected counts come straight from
 * the time advanced.
 */
#include "session/ZuVOCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/audio/AudioSession.h"
#include "platform/audio/ScopedAudioBackend.h"
#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "session/AudioSequence.h"
#include "session/MediaDatagram.h"
#include "tests/session/AudioAnalysis.h"
#include "tests/support/RunLoopPump.h"

using namespace zuvo;
using namespace zuvo::platform;
using zuvo::testing::tone;

namespace {

using Packet = std::vector<std::uint8_t>;

// Collects datagrams under a lock, so it does not matter which thread sends them. The bytes are
// copied because a span owns nothing and its buffer may be reused after the call.
class RecordingSender final : public AudioDatagramSender {
public:
  void sendAudioDatagram(std::span<const std::uint8_t> datagram) override {
    std::lock_guard l(mutex_);
    sent_.emplace_back(datagram.begin(), datagram.end());
  }
  // Returns a snapshot, so callers can go through it without holding the lock.
  std::vector<Packet> sent() const {
    std::lock_guard l(mutex_);
    return sent_;
  }

private:
  mutable std::mutex mutex_;
  std::vector<Packet> sent_;
};

// Packets of `frames` 20-ms frames of a tone, coded as a peer would.
std::vector<Packet> tonePackets(double hz, std::size_t frames) {
  // A single coder codes the whole run, because Speex carries state from frame to frame; a new
  // coder per frame would put its start-up into each packet.
  ZuVOSpeex coder;
  coder.acquire();
  const auto samples = tone(hz, frames * 160);
  std::vector<Packet> out;
  for (std::size_t f = 0; f < frames; ++f) {
    Packet p(160);
    // The packet starts with room to spare and is cut to the length the coder reports. Encoding
    // finishes before the resize, so the span passed in stays valid.
    p.resize(coder.encode(std::span(samples).subspan(f * 160, 160), p));
    out.push_back(p);
  }
  coder.release();
  return out;
}

bool silent(const PlaybackRecorder::Period& p) {
  return std::all_of(p.samples.begin(), p.samples.end(), [](std::int16_t s) { return s == 0; });
}

class ZuVOCodecTest : public ::testing::Test {
protected:
  void run() { RunLoop::main().runUntilIdle(); }
  void advance(double seconds) { zuvo::testing::advanceAndRun(*clock, seconds); }

  ScopedManualClock clock;
  ScopedAudioBackend audio;
  ZuVOCodec codec;
};

TEST_F(ZuVOCodecTest, CaptureSendsOneAudioDatagramPer20msAndSkipsShortBuffers) {
  audio->setMicrophone(CaptureSource::generator([](std::uint64_t i) { return zuvo::testing::toneSample(500, i); }));
  // The sequence counter is shared beyond this test, so its value is kept here and put back at the
  // end.
  const std::int16_t saved = AudioSequence::current();
  AudioSequence::setForTesting(100);
  auto sender = std::make_shared<RecordingSender>();
  codec.initRecorder();
  codec.startRecordingToSocket(sender);
  ASSERT_TRUE(codec.isRecorderOk());
  advance(0.1);

  auto sent = sender->sent();
  ASSERT_EQ(sent.size(), 5u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(sent[i].size(), kAudioDatagramLength);
    EXPECT_EQ(Packet(sent[i].begin(), sent[i].begin() + 6), (Packet{0x00, 0xBC, 0x61, 0x4E, 0x00, 0x40}));
    // The sequence number is stored high byte first: 101 arrives as 0x00, 0x65. The counter steps
    // before it is used, so starting at 100 makes the first datagram 101.
    const unsigned sequence = sent[i][6] << 8 | sent[i][7];
    EXPECT_EQ(sequence, 101 + i);
  }
  // The payloads are the live tone, coded: a peer decoding them in turn hears it.
  ZuVOSpeex peer;
  peer.acquire();
  std::vector<std::int16_t> heard(160);
  // Each decode overwrites the same frame, so only the last of the five is measured, once the
  // decoder has settled. They must be decoded in order because the decoder carries state too.
  for (auto& datagram : sent) peer.decode(mediaPayload(datagram), heard);
  EXPECT_EQ(zuvo::testing::dominant(heard, std::vector<double>{250, 500, 1000, 2000}), 500);
  EXPECT_GT(zuvo::testing::rms(heard), 1000);
  peer.release();

  // A glitching device gives a short buffer: it is counted but not coded or sent.
  audio->shortenNextCaptures(80);
  advance(0.1);
  // Five buffers fall due and one is short, so four are sent: 5 + 4 = 9.
  EXPECT_EQ(sender->sent().size(), 9u);
  // Despite its name this counts samples: nine full buffers and one of 80 make 1,520.
  EXPECT_EQ(codec.capturedPackets(), 9u * 160 + 80);

  codec.stopRecording();
  EXPECT_FALSE(codec.isRecorderOk());
  advance(0.1);
  EXPECT_EQ(sender->sent().size(), 9u);
  codec.freeRecorder();
  EXPECT_EQ(codec.speex().useCount(), 0);
  AudioSequence::setForTesting(saved);
}

TEST_F(ZuVOCodecTest, PlaybackPlaysReceivedFramesInArrivalOrderThenSilence) {
  // Frames that arrive before the player exists (during a talk burst) are played first.
  const double tones[] = {400, 1000, 2000};
  for (double hz : tones) {
    // Queued before there is a player: 3 tones of 10 packets fill periods 0 to 29, and the
    // remaining 10 of the 40 periods must be silent.
    for (auto& p : tonePackets(hz, 10)) codec.playSpeexPacket(p);
  }
  EXPECT_EQ(codec.playQueueSize(), 30u);
  codec.initPlayer();
  EXPECT_EQ(audio->session().routeOverride(), AudioRouteOverride::Speaker);
  EXPECT_EQ(audio->session().category(), AudioSessionCategory::PlayAndRecord);
  codec.startPlayback();
  ASSERT_TRUE(codec.isPlayerOk());
  advance(0.8);

  const auto periods = audio->speaker().periods();
  ASSERT_EQ(periods.size(), 40u);
  for (int segment = 0; segment < 3; ++segment) {
    for (int i = 2; i < 9; ++i) {  // past each tone's first frames
      const auto& p = periods[static_cast<std::size_t>(segment * 10 + i)];
      EXPECT_EQ(zuvo::testing::dominant(p.samples, tones), tones[segment]) << "period " << segment * 10 + i;
    }
  }
  // An empty queue plays silence, and the player keeps running.
  for (std::size_t i = 30; i < 40; ++i) EXPECT_TRUE(silent(periods[i])) << i;
  // Silence has to be supplied by the codec as real buffers. A starved queue would be silent as
  // well, but would count underruns.
  EXPECT_EQ(audio->speaker().underrunCount(), 0u);
  EXPECT_TRUE(codec.isPlayerOk());

  // A corrupt packet plays as silence, between good ones.
  audio->speaker().clear();
  auto good = tonePackets(1000, 10);
  for (int i = 0; i < 5; ++i) codec.playSpeexPacket(good[i]);
  codec.playSpeexPacket(Packet(29, 0xFF));
  for (int i = 5; i < 10; ++i) codec.playSpeexPacket(good[i]);
  // Covers 15 periods: 5 silent ones queued earlier, 5 good packets, the corrupt one at index 10,
  // then 4 more good ones. The last good packet is still waiting.
  advance(0.3);
  const auto after = audio->speaker().periods();
  ASSERT_EQ(after.size(), 15u);
  // The five buffers already queued were silence; then the packets in order.
  for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(silent(after[i]), i < 5 || i == 10) << i;

  // The end of a listen period drops what is still queued.
  for (auto& p : good) codec.playSpeexPacket(p);
  codec.stopPlayback();
  EXPECT_EQ(codec.playQueueSize(), 0u);
  EXPECT_FALSE(codec.isPlayerOk());
  codec.freePlayer();
  EXPECT_EQ(codec.speex().useCount(), 0);
}

TEST_F(ZuVOCodecTest, PlayQueueIsBoundedAndDropsTheOldest) {
  codec.playSpeexPacket(tonePackets(1000, 1)[0]);  // the oldest: a tone
  const auto quiet = tonePackets(0.0, 1)[0];       // silence, coded
  // With the tone already queued, this makes one packet more than the limit, so exactly one must
  // go.
  for (std::size_t i = 0; i < ZuVOCodec::kPlayQueueLimit; ++i) codec.playSpeexPacket(quiet);
  codec.playSpeexPacket(Packet(28));  // too short: ignored
  EXPECT_EQ(codec.playQueueSize(), ZuVOCodec::kPlayQueueLimit);
  // The short packet was turned away without being counted as dropped.
  EXPECT_EQ(codec.droppedPackets(), 1u);
  codec.initPlayer();
  codec.startPlayback();
  advance(0.1);
  const auto periods = audio->speaker().periods();
  ASSERT_FALSE(periods.empty());
  // Coded silence need not decode to exact zeros, so the check is for a low level instead of true
  // silence.
  EXPECT_LT(zuvo::testing::rms(periods[0].samples), 50);  // the tone was the one that gave way
  codec.stopPlayback();
  codec.freePlayer();
}

TEST_F(ZuVOCodecTest, QueueFailuresAreSeenAndHoldNothing) {
  struct Case {
    const char* name;
    std::function<void()> inject;
    bool input;
  };
  const Case cases[] = {
      {"input not created", [&] { audio->failNextCreate(AudioDirection::Input); }, true},
      {"input not started", [&] { audio->failNextStart(AudioDirection::Input); }, true},
      {"input stops running", [] {}, true},
      {"output not created", [&] { audio->failNextCreate(AudioDirection::Output); }, false},
      {"output not started", [&] { audio->failNextStart(AudioDirection::Output); }, false},
      {"output stops running", [] {}, false},
  };
  auto sender = std::make_shared<RecordingSender>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.inject();
    // The path is chosen from the case's name: those containing "stops" must start well and then
    // lose their queue. Renaming a case can therefore change what it tests.
    const bool lost = std::string(c.name).find("stops") != std::string::npos;
    if (c.input) {
      codec.initRecorder();
      codec.startRecordingToSocket(sender);
      if (lost) {
        EXPECT_TRUE(codec.isRecorderOk());
        audio->stopRunningQueues(AudioDirection::Input);
        // The loss is noticed only when the loop turns.
        run();
      }
      EXPECT_FALSE(codec.isRecorderOk());
      // Stop and free are called after failed starts too, as a caller would, and must still leave
      // the coder's use count at 0.
      codec.stopRecording();
      codec.freeRecorder();
    } else {
      codec.initPlayer();
      codec.startPlayback();
      if (lost) {
        EXPECT_TRUE(codec.isPlayerOk());
        audio->stopRunningQueues(AudioDirection::Output);
        run();
      }
      EXPECT_FALSE(codec.isPlayerOk());
      codec.stopPlayback();
      codec.freePlayer();
    }
    EXPECT_EQ(codec.speex().useCount(), 0);
  }
  // A fresh recorder after all that works.
  codec.initRecorder();
  codec.startRecordingToSocket(sender);
  advance(0.04);
  // The sender is shared by all the cases, so a total of 2 also shows that none of the failed
  // recorders sent anything.
  EXPECT_EQ(sender->sent().size(), 2u);
  codec.stopRecording();
  codec.freeRecorder();
}

// As in a session: the player runs on a session thread in 0.1-second slices while another thread
// (the control thread after a re-open) queues received packets.
TEST_F(ZuVOCodecTest, PacketsQueuedFromAnotherThreadPlayOnTheSessionThread) {
  const auto packets = tonePackets(1000, 60);
  std::atomic<bool> playerUp{false};
  std::atomic<bool> done{false};
  auto session = Thread::start("session", [&] {
    // Clearing comes first on this thread, and packets queued before it would be lost. That is why
    // the test waits for the flag set below before it starts the other thread.
    codec.clearPlayerBuffer();
    codec.initPlayer();
    codec.startPlayback();
    playerUp = true;
    // Fifteen slices give 1.5 s of run time for 60 * 0.02 = 1.2 s of packets, leaving room for the
    // silent buffers queued at the start.
    for (int slice = 0; slice < 15 && codec.isPlayerOk(); ++slice) RunLoop::current().runFor(0.1);
    codec.stopPlayback();
    codec.freePlayer();
    done = true;
  });
  for (int i = 0; i < 2000 && !playerUp; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(playerUp);
  std::thread control([&] {
    for (auto& p : packets) codec.playSpeexPacket(p);
  });
  // All the packets are queued before the clock moves again, so the count at the end does not
  // depend on how the two threads interleave.
  control.join();
  for (int i = 0; i < 2000 && !done; ++i) {
    // Time passes for the session thread only through this loop. The short real sleep gives it a
    // chance to handle each 20 ms step, and the step limit keeps a stuck player from hanging the
    // test.
    clock->advance(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(done);
  session->join();
  std::size_t voiced = 0;
  for (auto& p : audio->speaker().periods()) voiced += !silent(p);
  // One voiced period per packet: none was lost or played as silence on the way between the
  // threads.
  EXPECT_EQ(voiced, packets.size());
  EXPECT_EQ(codec.speex().useCount(), 0);
}

}  // namespace
