// The sound mixer behind the device's system sounds: a new sound plays alongside one still playing.

#include "platform/audio/SoundMixer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zuvo::platform;

namespace {

// Here samples counts frames: 160 with two channels stores 320 values. A constant level makes each
// sum easy to read off the output.
WavData constant(std::int16_t value, std::size_t samples, int rate = 8000, int channels = 1) {
  WavData d;
  d.sampleRate = rate;
  d.channels = channels;
  d.samples.assign(samples * static_cast<std::size_t>(channels), value);
  return d;
}

TEST(SoundMixerTest, ANewSoundPlaysAlongsideTheOneStillPlaying) {
  SoundMixer mixer(8000);
  mixer.play(constant(1000, 100));
  // Half of the 100 samples are taken, so one voice is still active and mix() returns 1.
  std::vector<std::int16_t> out(50);
  EXPECT_EQ(mixer.mix(out), 1u);
  EXPECT_EQ(out, std::vector<std::int16_t>(50, 1000));

  mixer.play(constant(500, 100));  // the first still has 50 samples to go
  // The -1 fill shows that mix() overwrites the whole buffer. Of 120 samples, 50 carry both sounds
  // (1000 + 500), 50 the second alone, and the last 20 must be silence.
  out.assign(120, -1);
  EXPECT_EQ(mixer.mix(out), 0u);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 50), std::vector<std::int16_t>(50, 1500))
      << "the first sound was cut off";
  EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 50, out.begin() + 100), std::vector<std::int16_t>(50, 500));
  EXPECT_EQ(std::vector<std::int16_t>(out.begin() + 100, out.end()), std::vector<std::int16_t>(20, 0));
  EXPECT_EQ(mixer.activeVoices(), 0u);
}

TEST(SoundMixerTest, SumsClipAndSoundsAreConvertedToTheMixerRateInMono) {
  SoundMixer mixer(8000);
  mixer.play(constant(30000, 10));
  mixer.play(constant(30000, 10));
  std::vector<std::int16_t> out(10);
  // The sum of 60000 does not fit 16 bits; it must stop at 32767 rather than wrap round to -5536.
  mixer.mix(out);
  EXPECT_EQ(out, std::vector<std::int16_t>(10, 32767));

  const auto stereo16k = SoundMixer::convert(constant(400, 160, 16000, 2), 8000);
  EXPECT_EQ(stereo16k.size(), 80u);  // half the frames, one channel
  EXPECT_EQ(stereo16k.front(), 400);
}

TEST(SoundMixerTest, MoreSoundsThanVoicesReplaceTheOneNearestItsEnd) {
  SoundMixer mixer(8000);
  // Each sound has level 1, so a mixed sample equals the number of voices playing. The first one
  // added is the shortest, with 1000 samples.
  for (std::size_t i = 0; i < SoundMixer::kMaxVoices; ++i) mixer.play(constant(1, 1000 + i));
  mixer.play(constant(1, 5));  // takes the place of the shortest
  EXPECT_EQ(mixer.activeVoices(), SoundMixer::kMaxVoices);
  std::vector<std::int16_t> out(5);
  mixer.mix(out);
  EXPECT_EQ(out, std::vector<std::int16_t>(5, static_cast<std::int16_t>(SoundMixer::kMaxVoices)));
}

}  // namespace
