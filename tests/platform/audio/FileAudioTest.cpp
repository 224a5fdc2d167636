// The file backend's microphone and loudspeaker files, and the system sounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

#include "platform/audio/AudioQueue.h"
#include "platform/audio/CaptureSource.h"
#include "platform/audio/ScopedAudioBackend.h"
#include "platform/audio/SystemSounds.h"
#include "platform/audio/WavFile.h"
#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

using namespace zuvo::platform;
using zuvo::testing::TempDir;

namespace {

// Samples count up from 1, so at the sizes used here none is zero and no two are alike. A test can
// then drop zeros as silence and still notice a lost, repeated or reordered sample. n counts
// values across channels: 480 with two channels is 240 frames.
WavData wav(int rate, int channels, std::size_t n) {
  WavData d;
  d.sampleRate = rate;
  d.channels = channels;
  d.samples.resize(n);
  std::iota(d.samples.begin(), d.samples.end(), std::int16_t{1});
  return d;
}

TEST(FileAudioTest, MicrophoneFilesLoopbackThroughTheSpeakerFile) {
  ScopedManualClock clock;
  ScopedAudioBackend audio;
  TempDir dir;
  // A 320-byte buffer holds 160 samples of 16 bits, which is 20 ms at 8000 Hz, so 480 samples fill
  // exactly three.
  ASSERT_TRUE(writeWavFile(dir / "mic.wav", wav(8000, 1, 480)));  // three periods
  ASSERT_TRUE(writeWavFile(dir / "stereo.wav", wav(8000, 2, 480)));
  ASSERT_TRUE(writeWavFile(dir / "fast.wav", wav(16000, 1, 480)));
  TempDir::writeFile(dir / "garbage.wav", "not a sound file at all");
  // The length is passed because the text holds zero bytes, where a plain C string would end. Read
  // low byte first, 05 00 is 5 and 07 00 is 7.
  TempDir::writeFile(dir / "odd.raw", std::string("\x05\x00\x07\x00\x09", 5));

  // Files the microphone cannot use are refused, not half-read.
  EXPECT_EQ(CaptureSource::wavFile(dir / "stereo.wav"), nullptr);
  EXPECT_EQ(CaptureSource::wavFile(dir / "fast.wav"), nullptr);
  EXPECT_EQ(CaptureSource::wavFile(dir / "garbage.wav"), nullptr);
  EXPECT_EQ(CaptureSource::wavFile(dir / "missing.wav"), nullptr);
  auto raw = CaptureSource::rawFile(dir / "odd.raw");
  ASSERT_TRUE(raw);
  // Starting from -1 shows whether read() really writes silence past the end of the file or leaves
  // the tail untouched.
  std::vector<std::int16_t> rawSamples(3, -1);
  raw->read(rawSamples);
  EXPECT_EQ(rawSamples, (std::vector<std::int16_t>{5, 7, 0}));  // the odd byte is dropped, then silence

  auto mic = CaptureSource::wavFile(dir / "mic.wav");
  ASSERT_TRUE(mic);
  audio->setMicrophone(mic);
  ASSERT_TRUE(audio->recordSpeakerTo(dir / "speaker.wav"));

  // Whatever is captured is played back at once.
  std::shared_ptr<AudioQueue> output;
  // Holds the output buffers that are not queued: the output callback puts one back after use and
  // the input callback takes one. Both callbacks are delivered on the main run loop, so the list
  // needs no lock.
  std::vector<AudioBuffer*> free;
  output = AudioQueue::newOutput(
      AudioFormat::voice(), [&](AudioQueue&, AudioBuffer& b) { free.push_back(&b); }, RunLoop::mainPtr());
  auto input = AudioQueue::newInput(
      AudioFormat::voice(),
      [&](AudioQueue& q, AudioBuffer& b) {
        // With no free output buffer the captured period is not played, but the input buffer still
        // goes back to its queue below.
        if (!free.empty()) {
          AudioBuffer* out = free.back();
          free.pop_back();
          std::copy(b.samples().begin(), b.samples().end(), out->writableSamples().begin());
          out->byteSize = b.byteSize;
          output->enqueueBuffer(out);
        }
        // Without this the four input buffers would be used up after four periods, and the 0.12 s
        // run below spans six.
        q.enqueueBuffer(&b);
      },
      RunLoop::mainPtr());
  // Input buffers are queued for capture straight away. Output buffers start in the free list, so
  // the speaker has nothing to play until the first period has been captured.
  for (int i = 0; i < 4; ++i) {
    input->enqueueBuffer(input->allocateBuffer(320));
    free.push_back(output->allocateBuffer(320));
  }
  ASSERT_TRUE(output->start());
  ASSERT_TRUE(input->start());
  // Each period in turn: what was captured in one plays in the next.
  zuvo::testing::advanceAndRun(*clock, 0.12);
  // The callbacks refer to locals of this test, so both queues end before those go away. The
  // speaker file is closed after them and before it is read back.
  input->dispose();
  output->dispose();
  audio->speaker().closeWav();

  auto heard = readWavFile(dir / "speaker.wav");
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->sampleRate, 8000);
  EXPECT_EQ(heard->samples, audio->speaker().samples());
  // The recording also holds silence for periods with nothing queued. Dropping zeros loses no real
  // sample, since the microphone file has none.
  std::vector<std::int16_t> played;
  for (std::int16_t s : heard->samples) {
    if (s != 0) played.push_back(s);
  }
  EXPECT_EQ(played, wav(8000, 1, 480).samples);  // all of the file, in order, nothing twice
}

TEST(FileAudioTest, SystemSoundsPlayByIdAndRecordEachPlay) {
  ScopedManualClock clock;
  TempDir dir;
  ASSERT_TRUE(writeWavFile(dir / "ping.wav", wav(16000, 1, 1600)));
  // Sixteen bytes end right after the format chunk's name, so the header looks right at first but
  // has neither format nor data.
  TempDir::writeFile(dir / "broken.wav", std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16));

  // Takes the place of a loudspeaker and keeps only the sample count of each sound, enough to tell
  // which plays reached it.
  struct Output : SystemSoundOutput {
    void play(const WavData& sound) override { lengths.push_back(sound.samples.size()); }
    std::vector<std::size_t> lengths;
  };
  auto output = std::make_shared<Output>();
  SystemSounds sounds(output);
  EXPECT_EQ(sounds.createSystemSound(dir / "broken.wav"), std::nullopt);
  EXPECT_EQ(sounds.createSystemSound(dir / "absent.wav"), std::nullopt);
  auto ping = sounds.createSystemSound(dir / "ping.wav");
  ASSERT_TRUE(ping);
  EXPECT_NE(*ping, kVibrationSoundId);

  sounds.play(*ping);
  clock->advance(1);
  sounds.play(kVibrationSoundId);
  sounds.play(*ping + 100);  // unknown: nothing
  EXPECT_EQ(sounds.playedNames(), (std::vector<std::string>{"ping", "vibration"}));
  EXPECT_EQ(sounds.vibrationCount(), 1u);
  EXPECT_DOUBLE_EQ(sounds.plays()[1].time - sounds.plays()[0].time, 1.0);
  EXPECT_EQ(output->lengths, std::vector<std::size_t>{1600});  // the vibration reaches no speaker

  // Once disposed, the id counts as unknown, so the next play adds no entry and the total stays at
  // two.
  sounds.disposeSystemSound(*ping);
  sounds.play(*ping);
  EXPECT_EQ(sounds.plays().size(), 2u);
}

// The device backend on SDL's dummy driver: queues are made, run and call back on the owner's loop.
TEST(SdlAudioTest, DeviceBackendRunsQueuesOnTheDummyDriver) {
  // Set before the backend is made, because SDL looks at this variable when its audio starts.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto backend = makeAudioBackend("device");
  ASSERT_EQ(backend->name(), "device");
  // Plain integers are enough: the callbacks run on the main loop, which this same thread turns
  // further down.
  int played = 0;
  int captured = 0;
  auto output = AudioQueue::newOutput(
      AudioFormat::voice(),
      [&](AudioQueue& q, AudioBuffer& b) {
        ++played;
        q.enqueueBuffer(&b);
      },
      RunLoop::mainPtr(), RunLoopMode::Common, backend);
  if (!output) GTEST_SKIP() << "SDL has no dummy audio driver here";
  auto input = AudioQueue::newInput(
      AudioFormat::voice(),
      [&](AudioQueue& q, AudioBuffer& b) {
        EXPECT_EQ(b.byteSize, 320u);
        ++captured;
        q.enqueueBuffer(&b);
      },
      RunLoop::mainPtr(), RunLoopMode::Common, backend);
  // Five buffers are queued before the start. Reaching ten plays therefore needs the callback to
  // put buffers back in the queue.
  for (int i = 0; i < 5; ++i) {
    AudioBuffer* b = output->allocateBuffer(320);
    b->byteSize = 320;
    output->enqueueBuffer(b);
  }
  ASSERT_TRUE(output->start());
  if (input) {
    for (int i = 0; i < 5; ++i) input->enqueueBuffer(input->allocateBuffer(320));
    ASSERT_TRUE(input->start());
  }
  // Real time passes here, with no manual clock. The loop stops as soon as both counts are reached
  // and gives up after 2000 short turns; capture is not waited for when there is no input queue.
  for (int i = 0; i < 2000 && (played < 10 || (input && captured < 5)); ++i) RunLoop::main().runFor(0.001);
  EXPECT_GE(played, 10);
  if (input) {
    EXPECT_GE(captured, 5);
  }
  output->dispose();
  if (input) input->dispose();
}

}  // namespace
