// The headless driver's audio: backend choice and its fallback, sound lines, and the onset marks
// that time a sound from microphone to loudspeaker.

#include "app/headless/HeadlessDriverAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

#include "app/headless/HeadlessDriverMic.h"
#include "app/headless/HeadlessDriverOnsetDetector.h"
#include "platform/audio/WavFile.h"
#include "platform/base/Clock.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

using namespace zuvo;
using zuvo::testing::TempDir;

namespace {

// Collects output lines under a lock, because lines may be written on a thread other than the one
// that reads them.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> all;
  // The returned output keeps a pointer to this object, so Lines must outlive whatever writes
  // through it.
  std::shared_ptr<HeadlessDriverOutput> output() {
    return std::make_shared<HeadlessDriverOutput>([this](std::string_view line) {
      std::lock_guard lock(mutex);
      // Each line arrives with its newline, which is cut off here.
      all.emplace_back(line.substr(0, line.size() - 1));
    });
  }
  // Returns a copy made under the lock, so a test can walk through it while writers go on.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return all;
  }
};

// Restores the process's audio backend after a test that installs one.
class HeadlessDriverAudioTest : public ::testing::Test {
protected:
  ~HeadlessDriverAudioTest() override { platform::AudioBackend::setCurrent(previous); }
  // Read as the fixture is built, before a test can install a backend of its own.
  std::shared_ptr<platform::AudioBackend> previous = platform::AudioBackend::current();
  TempDir dir;
  Lines lines;
};

TEST_F(HeadlessDriverAudioTest, FilesSelectTheFileBackendAndBadFilesAreRefused) {
  TempDir::writeFile(dir / "noise.wav", "not a sound file");
  // The rate is right and only the channel count is wrong, so this file tests the mono rule alone.
  zuvo::platform::WavData stereo{8000, 2, std::vector<std::int16_t>(1600)};
  ASSERT_TRUE(zuvo::platform::writeWavFile(dir / "stereo.wav", stereo));
  // No file, a file that is no WAV, and one with two channels are all refused with the same
  // message about the format wanted.
  for (const char* mic : {"missing.wav", "noise.wav", "stereo.wav"}) {
    HeadlessDriverAudio audio({(dir / mic).string(), "", false}, lines.output());
    std::string error;
    EXPECT_FALSE(audio.install(error)) << mic;
    EXPECT_NE(error.find("8000 Hz mono WAV"), std::string::npos) << error;
  }
  // No microphone file is given, so the refusal can come only from the output path, whose folder
  // does not exist.
  HeadlessDriverAudio unwritable({"", (dir / "no-such-folder" / "out.wav").string(), false}, lines.output());
  std::string error;
  EXPECT_FALSE(unwritable.install(error));
  EXPECT_NE(error.find("cannot write"), std::string::npos);

  zuvo::platform::WavData mono{8000, 1, std::vector<std::int16_t>(1600)};
  ASSERT_TRUE(zuvo::platform::writeWavFile(dir / "in.wav", mono));
  HeadlessDriverAudio audio({(dir / "in.wav").string(), (dir / "out.wav").string(), false}, lines.output());
  ASSERT_TRUE(audio.install(error)) << error;
  EXPECT_EQ(platform::AudioBackend::current(), audio.backend());
  EXPECT_EQ(audio.backend()->name(), "file");
}

TEST_F(HeadlessDriverAudioTest, WithoutADeviceItSaysSoAndTheFileBackendStandsIn) {
  HeadlessDriverAudio audio({}, lines.output());
  std::string error;
  // The second argument makes the device, and null from it means there is none. install() still
  // succeeds, since the lack of a device is only reported in a line.
  ASSERT_TRUE(audio.install(error, [] { return nullptr; }));
  EXPECT_EQ(audio.backend()->name(), "file");
  const auto all = lines.taken();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_NE(all[0].find(" audio no audio device"), std::string::npos) << all[0];

  auto device = std::make_shared<platform::FileAudioBackend>();
  HeadlessDriverAudio withDevice({}, lines.output());
  // A device that is there is installed itself, with no file backend in between.
  ASSERT_TRUE(withDevice.install(error, [&] { return device; }));
  EXPECT_EQ(platform::AudioBackend::current(), device);
}

TEST_F(HeadlessDriverAudioTest, EachSoundPlayedIsOneLineStampedWithItsTime) {
  platform::ScopedManualClock clock;
  HeadlessDriverAudio audio({"", (dir / "out.wav").string(), false}, lines.output());
  std::string error;
  ASSERT_TRUE(audio.install(error));
  zuvo::platform::WavData beep{8000, 1, std::vector<std::int16_t>(80, 1000)};
  ASSERT_TRUE(zuvo::platform::writeWavFile(dir / "doublebeep.wav", beep));
  auto& sounds = audio.backend()->systemSounds();
  const auto id = sounds.createSystemSound(dir / "doublebeep.wav");
  ASSERT_TRUE(id);
  auto& loop = platform::RunLoop::current();
  audio.startWatching(loop);
  sounds.play(*id);
  // Both plays need a line, so the watch cannot tell new sounds from old by a changed time alone.
  sounds.play(*id);  // the same time stamp twice
  zuvo::testing::advanceAndRun(*clock, 0.1, loop);
  // The clock starts at 1000.000. The first watch turn takes it to 1000.100 and this step to
  // 1000.600, when the third sound is played.
  clock->advance(0.5);
  sounds.play(*id);
  zuvo::testing::advanceAndRun(*clock, 0.1, loop);
  audio.stop();
  std::vector<std::string> soundLines;
  for (const auto& l : lines.taken()) {
    if (l.find(" sound ") != std::string::npos) soundLines.push_back(l);
  }
  // The stamps are the times of playing: the third line says 1000.600, although the clock stood at
  // 1000.700 when the loop had run.
  EXPECT_EQ(soundLines, (std::vector<std::string>{"1000.000 sound doublebeep", "1000.000 sound doublebeep",
                                                  "1000.600 sound doublebeep"}));
}

TEST_F(HeadlessDriverAudioTest, TheWatchSleepsWhileNothingSoundsAndWakesForASoundFromAnyThread) {
  platform::ScopedManualClock clock;
  HeadlessDriverAudio audio({"", (dir / "out.wav").string(), false}, lines.output());
  std::string error;
  ASSERT_TRUE(audio.install(error));
  zuvo::platform::WavData beep{8000, 1, std::vector<std::int16_t>(80, 1000)};
  ASSERT_TRUE(zuvo::platform::writeWavFile(dir / "singlebeep.wav", beep));
  auto& sounds = audio.backend()->systemSounds();
  const auto id = sounds.createSystemSound(dir / "singlebeep.wav");
  ASSERT_TRUE(id);
  auto& loop = platform::RunLoop::current();
  audio.startWatching(loop);
  loop.runUntilIdle();
  EXPECT_FALSE(loop.nextTimerTime()) << "an idle watch keeps a timer";
  // A whole second passes without a sound and must not start a timer either.
  zuvo::testing::advanceAndRun(*clock, 1.0, loop);
  EXPECT_FALSE(loop.nextTimerTime());

  // A sound played on another thread (as the session thread plays them) wakes the watch once.
  std::thread session([&] {
    sounds.play(*id);
    sounds.play(*id);
  });
  // The join makes sure both sounds were played before the loop runs. The loop has to turn once
  // for the wake-up to arrive and set the timer.
  session.join();
  loop.runUntilIdle();
  ASSERT_TRUE(loop.nextTimerTime()) << "the sound did not wake the watch";
  zuvo::testing::advanceAndRun(*clock, HeadlessDriverAudio::kWatchSeconds, loop);
  std::size_t soundLines = 0;
  for (const auto& l : lines.taken()) soundLines += l.find(" sound singlebeep") != std::string::npos;
  // Both sounds are reported by the one turn of the watch, after which it sleeps again.
  EXPECT_EQ(soundLines, 2u);
  EXPECT_FALSE(loop.nextTimerTime()) << "the watch went on after its turn";
  audio.stop();
}

TEST(HeadlessDriverOnsetDetectorTest, AnOnsetNeedsTheQuietTimeBeforeIt) {
  // Loud means 2000 or more in either direction, and 0.2 s of quiet is 1600 samples at 8000 Hz.
  // The quiet is counted from the last loud sample, onset or not: 3000 is measured from 900 and
  // not from 100, which gives 2100 samples or 262 ms.
  HeadlessDriverOnsetDetector detector(2000, 0.2);
  std::vector<std::int16_t> s(8000, 0);
  s[100] = 3000;   // 12.5 ms: the stream starts quiet
  s[900] = -2500;  // 100 ms after the last loud sample: not an onset
  s[3000] = 2000;  // 262 ms after it: an onset
  s[3001] = 100;
  s[7900] = 3000;  // an onset too, 612 ms after the one before
  // 10.0 is the time of the first sample, so sample 100 is stamped 10.0125.
  const auto onsets = detector.feed(s, 10.0);
  ASSERT_EQ(onsets.size(), 3u);
  EXPECT_DOUBLE_EQ(onsets[0], 10.0 + 100 / 8000.0);
  EXPECT_DOUBLE_EQ(onsets[1], 10.0 + 3000 / 8000.0);
  // The quiet time carries over from one feed to the next: 100 ms here is too little.
  std::vector<std::int16_t> next(800, 0);
  // The last loud sample was 7900 of 8000. The 100 samples to the end of that feed and 700 of this
  // one make 800, half of the quiet needed.
  next[700] = 5000;
  EXPECT_TRUE(detector.feed(next, 11.0).empty());
}

TEST(HeadlessDriverMicTest, OnsetsAreStampedWithTheCaptureTimeOfTheirSample) {
  platform::ScopedManualClock clock;
  Lines lines;
  std::vector<std::int16_t> samples(8000, 0);
  for (std::size_t i = 4000; i < 4400; ++i) samples[i] = 8000;  // sound from 0.5 s
  HeadlessDriverMic mic(platform::CaptureSource::samples(samples), lines.output());
  // 160 samples are 20 ms at 8000 Hz, the same step by which the clock moves before each read.
  std::vector<std::int16_t> period(160);
  const double start = clock->monotonic();
  // Ten periods use up 1600 samples and 0.2 s, all of it silence.
  for (int p = 0; p < 10; ++p) {  // on time: a period read as it ends
    clock->advance(0.02);
    mic.read(period);
  }
  // The clock moves on but no samples are read, so from here a sample's place in the stream no
  // longer gives its time.
  clock->advance(0.5);  // a pause: the queue stopped and started again
  // Twenty periods take the stream from sample 1600 to 4800, past the start of the sound at 4000.
  for (int p = 0; p < 20; ++p) {
    clock->advance(0.02);
    mic.read(period);
  }
  const auto all = lines.taken();
  // The 400 loud samples follow one another without a quiet time between them, so they make one
  // onset.
  ASSERT_EQ(all.size(), 1u);
  // Sample 4000 is the 2400th of the second run, which began 0.7 s after the start.
  EXPECT_EQ(all[0], HeadlessDriverOutput::stamp(start + 0.7 + 2400 / 8000.0) + " mic-onset");
}

}  // namespace
