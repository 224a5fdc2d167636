#include "session/ZuVOSpeex.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "tests/session/AudioAnalysis.h"

using namespace zuvo;
using namespace zuvo::testing;

namespace {

// Something like a voice: a 140 Hz buzz with harmonics under a syllable-rate envelope, plus breath noise.
std::vector<std::int16_t> speechLike(std::size_t n) {
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0, 300);
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    const double env = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 4 * t);
    double v = 0;
    for (int h = 1; h <= 8; ++h) v += std::sin(2 * std::numbers::pi * 140 * h * t) / h;
    out[i] = static_cast<std::int16_t>(std::clamp(6000 * env * v + noise(rng), -32768.0, 32767.0));
  }
  return out;
}

class ZuVOSpeexTest : public ::testing::Test {
protected:
  ZuVOSpeexTest() { speex.acquire(); }
  ~ZuVOSpeexTest() override { speex.release(); }

  std::vector<std::uint8_t> encode(std::span<const std::int16_t> frame) {
    std::vector<std::uint8_t> out(160);
    out.resize(speex.encode(frame, out));
    return out;
  }

  ZuVOSpeex speex;
};

TEST_F(ZuVOSpeexTest, EveryPacketIs29BytesWhateverTheInput) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> any(-32768, 32767);
  struct Input {
    const char* name;
    std::vector<std::int16_t> samples;
  };
  std::vector<Input> inputs = {{"speech-like", speechLike(160 * 200)},
                               {"silence", std::vector<std::int16_t>(160 * 50, 0)},
                               {"tone", tone(1000, 160 * 50, 0, 20000)},
                               {"full-scale noise", {}},
                               {"clipped square", {}}};
  for (int i = 0; i < 160 * 50; ++i) inputs[3].samples.push_back(static_cast<std::int16_t>(any(rng)));
  for (int i = 0; i < 160 * 50; ++i) inputs[4].samples.push_back((i / 20) % 2 ? 32767 : -32768);
  for (auto& input : inputs) {
    SCOPED_TRACE(input.name);
    for (std::size_t f = 0; f + 160 <= input.samples.size(); f += 160) {
      ASSERT_EQ(encode(std::span(input.samples).subspan(f, 160)).size(), 29u) << "frame " << f / 160;
    }
  }
}

TEST_F(ZuVOSpeexTest, RoundTripKeepsAToneRecognisable) {
  for (double hz : {300.0, 500.0, 1200.0}) {
    SCOPED_TRACE(hz);
    const auto input = tone(hz, 160 * 25);
    std::vector<std::int16_t> output;
    for (std::size_t f = 0; f < 25; ++f) {
      const auto packet = encode(std::span(input).subspan(f * 160, 160));
      std::vector<std::int16_t> frame(160);
      ASSERT_EQ(speex.decode(packet, frame), 160u);
      output.insert(output.end(), frame.begin(), frame.end());
    }
    // Past the coder's start-up, energy and pitch come through: level within a factor of two and
    // zero crossings within 15% of the input's (2 * hz / 50 per 20-ms frame).
    const std::span<const std::int16_t> settledIn = std::span(input).subspan(160 * 5);
    const std::span<const std::int16_t> settledOut = std::span(output).subspan(160 * 5);
    const double ratio = rms(settledOut) / rms(settledIn);
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 2.0);
    const double expected = zeroCrossings(settledIn);
    EXPECT_NEAR(zeroCrossings(settledOut), expected, expected * 0.15);
  }
}

TEST_F(ZuVOSpeexTest, PacketsThatCannotBeDecodedGiveSilenceQuietly) {
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},                                    // nothing
      std::vector<std::uint8_t>(29, 0xFF),   // wideband flag set
      std::vector<std::uint8_t>(29, 0x48),   // mode 9: does not exist
      std::vector<std::uint8_t>(29, 0x60),   // mode 12
      std::vector<std::uint8_t>(29, 0x78),   // a bare terminator
      {0x38, 0x01, 0x02},                    // mode 7, cut short: runs past its end
      std::vector<std::uint8_t>(400, 0x20),  // longer than any frame
  };
  ::testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < bad.size(); ++i) {
    // Decode a real frame first, so stale audio would show.
    std::vector<std::int16_t> frame(160);
    speex.decode(encode(tone(500, 160)), frame);
    ASSERT_EQ(speex.decode(bad[i], frame), 160u) << "case " << i;
    EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](std::int16_t s) { return s == 0; })) << "case " << i;
  }
  const std::string libraryOutput = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(speex.decodeFailures(), bad.size());
  // The library's own "notification:" lines stay out; only our counted log line remains.
  EXPECT_EQ(libraryOutput.find("notification"), std::string::npos) << libraryOutput;
  EXPECT_EQ(libraryOutput.find("warning:"), std::string::npos) << libraryOutput;
}

TEST(ZuVOSpeexUseTest, NothingIsCodedWithoutAnAcquireAndTheLastReleaseEndsTheCoder) {
  ZuVOSpeex speex;
  const auto input = tone(500, 160);
  std::vector<std::uint8_t> packet(160, 0xEE);
  std::vector<std::int16_t> frame(160, 7);
  EXPECT_EQ(speex.encode(input, packet), 0u);
  EXPECT_EQ(speex.decode(std::vector<std::uint8_t>(29, 0x20), frame), 0u);
  EXPECT_TRUE(std::all_of(packet.begin(), packet.end(), [](std::uint8_t b) { return b == 0xEE; }));
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](std::int16_t s) { return s == 7; }));

  speex.acquire();  // a session
  speex.acquire();  // and a voice note
  speex.release();  // the session ends: the note still codes
  EXPECT_EQ(speex.useCount(), 1);
  EXPECT_EQ(speex.encode(input, packet), 29u);
  speex.release();
  EXPECT_EQ(speex.encode(input, packet), 0u);
  speex.release();  // one too many is harmless
  EXPECT_EQ(speex.useCount(), 0);
  // Wrong frame sizes are refused.
  speex.acquire();
  EXPECT_EQ(speex.encode(tone(500, 159), packet), 0u);
  std::vector<std::int16_t> shortOut(100);
  EXPECT_EQ(speex.decode(std::vector<std::uint8_t>(29, 0x20), shortOut), 0u);
  speex.release();
}

// A coder shared between threads (a session thread and the main thread) is used by one at a time.
TEST(ZuVOSpeexUseTest, OneCoderServesTwoThreadsAtOnce) {
  ZuVOSpeex speex;
  speex.acquire();
  auto work = [&](double hz) {
    const auto input = tone(hz, 160);
    std::vector<std::uint8_t> packet(160);
    std::vector<std::int16_t> frame(160);
    for (int i = 0; i < 100; ++i) {
      speex.acquire();
      EXPECT_EQ(speex.encode(input, packet), 29u);
      EXPECT_EQ(speex.decode(std::span(packet).first(29), frame), 160u);
      speex.release();
    }
  };
  std::thread a(work, 400.0);
  std::thread b(work, 1500.0);
  a.join();
  b.join();
  EXPECT_EQ(speex.useCount(), 1);
  speex.release();
}

}  // namespace
