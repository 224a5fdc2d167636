/*
 * Drives recording to and playback from voice note files against a fake audio device and a
 * hand-moved clock, then judges the results by file size, posted notices and the samples that
 * reached the speaker. Moving the clock makes 20 ms buffers fall due, and turning the main run
 * loop delivers them, so a test can hold the two apart to leave buffers pending across a stop.
 * Sizes follow from 29 bytes per packet. Most scenarios end by checking that nothing is running,
 * winding down or holding the coder.
 */
#include "session/SpeexFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/ScopedAudioBackend.h"
#include "platform/base/Clock.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/runloop/RunLoop.h"
#include "session/VoiceNotePath.h"
#include "tests/session/AudioAnalysis.h"
#include "tests/session/ToneVoiceNote.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

using namespace zuvo;
using namespace zuvo::platform;
using zuvo::testing::TempDir;

namespace {

// A file that cannot be measured counts as 0 bytes, so a missing recording fails the size checks
// below, which all expect a positive size, instead of throwing.
std::uintmax_t sizeOf(const std::filesystem::path& p) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(p, ec);
  return ec ? 0 : n;
}

// A voice note of `frames` packets of a tone, then `extra` stray bytes.
void writeNote(const std::filesystem::path& path, std::size_t frames, double hz = 700, std::size_t extra = 0) {
  const auto note = zuvo::testing::toneVoiceNote(hz, frames);
  std::string bytes(note.begin(), note.end());
  // Fewer than 29 extra bytes leave an incomplete last packet: 10 frames and 13 extra bytes make
  // 10 * 29 + 13 = 303 bytes.
  bytes.append(extra, '\x11');
  TempDir::writeFile(path, bytes);
}

// True only when each sample is exactly zero, so faint coder noise counts as voiced. A period
// without samples also counts as silent.
bool silent(const PlaybackRecorder::Period& p) {
  return std::all_of(p.samples.begin(), p.samples.end(), [](std::int16_t s) { return s == 0; });
}

class SpeexFileTest : public ::testing::Test {
protected:
  // The microphone gives a steady 600 Hz tone, set before a test body can start a recording.
  SpeexFileTest() {
    audio->setMicrophone(CaptureSource::generator([](std::uint64_t i) { return zuvo::testing::toneSample(600, i); }));
  }
  // Some tests end with a playback still running, and a failed ASSERT can leave one too. Stopping
  // is not enough, because buffers finish on the run loop: the loop is turned here, while the
  // members are all still alive.
  ~SpeexFileTest() override {
    notes.stopRecordingToFile();
    notes.stopPlaybackOfFile();
    run();
  }

  // Delivers what is already due without moving time, which is what a drain after a stop needs.
  void run() { RunLoop::main().runUntilIdle(); }
  void advance(double seconds) { zuvo::testing::advanceAndRun(*clock, seconds); }
  std::size_t voicedPeriods() {
    std::size_t n = 0;
    for (auto& p : audio->speaker().periods()) n += !silent(p);
    return n;
  }
  // Nothing left running or held.
  void expectIdle() {
    // The use count must be back at 0, so a path that takes the coder and returns early without
    // giving it back shows up here.
    EXPECT_FALSE(notes.isRecording());
    EXPECT_FALSE(notes.isPlaying());
    EXPECT_EQ(notes.windingDown(), 0u);
    EXPECT_EQ(notes.speex().useCount(), 0);
  }

  // Declaration order matters. Members are destroyed in reverse, so the object under test goes
  // first, while the clock, the audio backend and the folders it uses still exist; the home also
  // needs the folder declared above it.
  ScopedManualClock clock;
  ScopedAudioBackend audio;
  TempDir dir;
  ScopedHome home{dir / "home"};
  NotificationRecorder finished{{kDidFinishPlayingAudioFileNotification}};
  SpeexFile notes;
};

TEST_F(SpeexFileTest, RecordingHoldsOnePacketPer20msIncludingWhatDrainsAfterTheStop) {
  const auto path = dir / "note.zvm";
  notes.startRecordingToFileAtPath(path);
  ASSERT_TRUE(notes.isRecording());
  // Ten buffers of 20 ms, delivered as they fall due.
  advance(0.2);
  clock->advance(0.1);  // five more buffers captured while the loop did not turn
  notes.stopRecordingToFile();
  EXPECT_FALSE(notes.isRecording());
  // Recording reads as over at once, yet the stopped recording still waits for its five
  // undelivered buffers. Only the next turn of the loop writes them: 10 + 5 = 15 packets, 435
  // bytes.
  EXPECT_EQ(notes.windingDown(), 1u);
  run();
  EXPECT_EQ(sizeOf(path), 15u * 29);
  expectIdle();
  // Each packet is a narrowband frame of the coder's mode 4 (quality 6).
  const std::string bytes = TempDir::readFile(path);
  // The top five bits of a packet are the wideband flag and the four-bit mode. Comparing them with
  // 4 therefore also proves that the flag is clear.
  for (std::size_t i = 0; i < bytes.size(); i += 29) EXPECT_EQ((static_cast<std::uint8_t>(bytes[i]) >> 3) & 0x1F, 4);
  EXPECT_EQ(finished.count(kDidFinishPlayingAudioFileNotification), 0u);
}

TEST_F(SpeexFileTest, TheCapStopsWritingAndRepeatsTheNoticeUntilStopped) {
  const auto path = dir / "long.zvm";
  notes.startRecordingToFileAtPath(path);
  clock->advance(201.0);  // 10,050 buffers
  run();
  EXPECT_EQ(finished.count(kDidFinishPlayingAudioFileNotification), 51u);  // one per buffer past 9,999
  // Reaching the cap does not end the recording by itself; the explicit stop below is still
  // needed.
  EXPECT_TRUE(notes.isRecording());
  notes.stopRecordingToFile();
  run();
  // 9,999 packets of 29 bytes: the 51 buffers past the cap add nothing to the file.
  EXPECT_EQ(sizeOf(path), 289'971u);
  expectIdle();
}

TEST_F(SpeexFileTest, PlaybackAnnouncesTheEndOnceWith50SilentBuffersAfterTheLastFrame) {
  struct Case {
    const char* name;
    std::size_t frames;
    std::size_t extraBytes;
  };
  const Case cases[] = {
      {"100 frames", 100, 0},
      {"10 frames and a partial one", 10, 13},
      {"empty file", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Notices and speaker periods pile up across cases, so both are cleared to make the counts
    // below belong to one playback.
    finished.clear();
    audio->speaker().clear();
    const auto path = dir / "play.zvm";
    writeNote(path, c.frames, 700, c.extraBytes);
    notes.startPlaybackOfFileAtPath(path);
    ASSERT_TRUE(notes.isPlaying());
    // Ten buffers are filled before the start; buffer k is filled when buffer k - 10 has played.
    // The notice comes with buffer frames + 50.
    const double noticeAt = 0.02 * static_cast<double>(c.frames + 50 - 10);
    // Stops one buffer short of the notice, so that the next 20 ms pin it to an exact buffer. For
    // 100 frames the notice is due at 0.02 * 140 = 2.8 s, for 10 frames at 1.0 s and for the empty
    // file at 0.8 s.
    advance(noticeAt - 0.02);
    EXPECT_EQ(finished.count(kDidFinishPlayingAudioFileNotification), 0u);
    advance(0.02);
    EXPECT_EQ(finished.count(kDidFinishPlayingAudioFileNotification), 1u);
    advance(1.0);
    EXPECT_EQ(finished.count(kDidFinishPlayingAudioFileNotification), 1u);  // once per playback
    EXPECT_TRUE(notes.isPlaying());                                         // silence until stopped
    EXPECT_EQ(voicedPeriods(), c.frames);                                   // a partial last packet is not played
    notes.stopPlaybackOfFile();
    run();
    expectIdle();
  }

  // The chat screen answers the notice by stopping recording and playback, from inside the callback.
  finished.clear();
  auto token = NotificationCenter::defaultCenter().addObserver(nullptr, kDidFinishPlayingAudioFileNotification, nullptr,
                                                               [&](const Notification&) {
                                                                 notes.stopRecordingToFile();
                                                                 notes.stopPlaybackOfFile();
                                                               });
  writeNote(dir / "short.zvm", 5);
  // Recording and playback run side by side here, so one callback has to stop both while the
  // playback is still posting its notice.
  notes.startRecordingToFileAtPath(dir / "meanwhile.zvm");
  notes.startPlaybackOfFileAtPath(dir / "short.zvm");
  advance(0.02 * (5 + 50 - 10));
  EXPECT_EQ(finished.count(kDidFinishPlayingAudioFileNotification), 1u);
  run();
  expectIdle();
  // The notice comes after 45 buffer times, 0.9 s, and the recording started at the same moment,
  // so it holds 45 packets.
  EXPECT_EQ(sizeOf(dir / "meanwhile.zvm"), 45u * 29);
  // The default centre outlives this test, and the callback refers to this fixture. Left
  // registered, it would be called by a later test's notice after the fixture is gone.
  NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(SpeexFileTest, ADamagedFramePlaysAsSilenceAndTheFileGoesOn) {
  const auto path = dir / "damaged.zvm";
  writeNote(path, 5);
  std::string bytes = TempDir::readFile(path);
  // One packet's worth of bad bytes keeps the packets behind it aligned. The file becomes 5 good,
  // 1 bad and 5 good packets, so only period 5 may be silent.
  bytes += std::string(29, '\xFF');
  writeNote(dir / "tail.zvm", 5, 700);
  bytes += TempDir::readFile(dir / "tail.zvm");
  TempDir::writeFile(path, bytes);
  notes.startPlaybackOfFileAtPath(path);
  advance(0.4);
  const auto periods = audio->speaker().periods();
  // Guards the indexing below; 0.4 s should give 20 periods, and only the first 11 carry packets.
  ASSERT_GE(periods.size(), 11u);
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(silent(periods[i]), i == 5) << i;
  EXPECT_EQ(notes.speex().decodeFailures(), 1u);
}

TEST_F(SpeexFileTest, RestartingAtOnceKeepsEachRecordingAndPlaybackWhole) {
  // Record, stop, record at once: the first drains into its own file, the second is whole.
  const auto a = dir / "a.zvm";
  const auto b = dir / "b.zvm";
  notes.startRecordingToFileAtPath(a);
  advance(0.2);
  // Leaves five buffers undelivered at the stop, so the first recording is still draining when the
  // second begins. They must land in the first file, giving 15 and 10 packets.
  clock->advance(0.1);
  notes.stopRecordingToFile();
  notes.startRecordingToFileAtPath(b);
  ASSERT_TRUE(notes.isRecording());
  advance(0.2);
  notes.stopRecordingToFile();
  run();
  EXPECT_EQ(sizeOf(a), 15u * 29);
  EXPECT_EQ(sizeOf(b), 10u * 29);
  expectIdle();

  // Play A, stop, play B at once: B plays, and A's winding down leaves it alone.
  const double tones[] = {400, 1500};
  writeNote(a, 50, tones[0]);
  writeNote(b, 50, tones[1]);
  notes.startPlaybackOfFileAtPath(a);
  advance(0.1);
  notes.stopPlaybackOfFile();
  // Drops the periods the first note has played, so that 0.5 s of the second gives exactly 25. The
  // first three are then skipped while the coder settles on the new tone.
  audio->speaker().clear();
  notes.startPlaybackOfFileAtPath(b);
  ASSERT_TRUE(notes.isPlaying());
  advance(0.5);
  EXPECT_TRUE(notes.isPlaying());
  EXPECT_EQ(notes.windingDown(), 0u);
  const auto periods = audio->speaker().periods();
  ASSERT_EQ(periods.size(), 25u);
  for (std::size_t i = 3; i < periods.size(); ++i) {
    EXPECT_EQ(zuvo::testing::dominant(periods[i].samples, tones), tones[1]) << i;
  }
  // A second playback while one runs is ignored.
  notes.startPlaybackOfFileAtPath(a);
  // The second note lasts 50 * 0.02 = 1.0 s and is 0.6 s in here, so the last period must still
  // carry its 1500 Hz.
  advance(0.1);
  EXPECT_EQ(zuvo::testing::dominant(audio->speaker().periods().back().samples, tones), tones[1]);
}

TEST_F(SpeexFileTest, FailuresStartNothingPostNothingAndHoldNothing) {
  writeNote(dir / "ok.zvm", 20);
  struct Case {
    const char* name;
    std::function<void()> inject;
    bool record;
    std::filesystem::path path;
  };
  const Case cases[] = {
      {"record into a missing folder", [] {}, true, dir / "missing" / "x.zvm"},
      {"play a missing file", [] {}, false, dir / "absent.zvm"},
      {"input queue not created", [&] { audio->failNextCreate(AudioDirection::Input); }, true, dir / "r1.zvm"},
      {"input queue not started", [&] { audio->failNextStart(AudioDirection::Input); }, true, dir / "r2.zvm"},
      {"output queue not created", [&] { audio->failNextCreate(AudioDirection::Output); }, false, dir / "ok.zvm"},
      {"output queue not started", [&] { audio->failNextStart(AudioDirection::Output); }, false, dir / "ok.zvm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The failure is armed right before the start it is meant for.
    c.inject();
    if (c.record) {
      notes.startRecordingToFileAtPath(c.path);
    } else {
      notes.startPlaybackOfFileAtPath(c.path);
    }
    // Long enough to expose a stray notice: a 20-frame note would post one after 0.02 * (20 + 50 -
    // 10) = 1.2 s.
    advance(1.5);
    expectIdle();
  }
  EXPECT_EQ(finished.count(kDidFinishPlayingAudioFileNotification), 0u);
  notes.stopPlaybackOfFile();  // nothing open: nothing happens
  notes.stopRecordingToFile();

  // The device going away mid-way ends the recording and keeps what was written.
  notes.startRecordingToFileAtPath(dir / "r3.zvm");
  advance(0.1);
  audio->stopRunningQueues(AudioDirection::Input);
  // The loop has to turn before the recorder learns that its queue stopped. The five packets from
  // the first 0.1 s stay in the file.
  run();
  expectIdle();
  EXPECT_EQ(sizeOf(dir / "r3.zvm"), 5u * 29);

  // After the failures a playback works.
  notes.startPlaybackOfFileAtPath(dir / "ok.zvm");
  EXPECT_TRUE(notes.isPlaying());
  advance(1.4);
  EXPECT_EQ(finished.count(kDidFinishPlayingAudioFileNotification), 1u);
}

TEST_F(SpeexFileTest, NewVoiceNotesAreUuidNamedInTheTemporaryFolder) {
  const auto first = newVoiceNotePath();
  const auto second = newVoiceNotePath();
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), home->tmpPath());
  // The folder must exist as soon as a path is handed out, since recording into a missing folder
  // starts nothing.
  EXPECT_TRUE(std::filesystem::is_directory(home->tmpPath()));
  // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX.zvm", upper-case hexadecimal digits.
  const std::string name = first.filename().string();
  // 36 characters of identifier and 4 of extension. This is asserted first because the checks
  // below index into the name.
  ASSERT_EQ(name.size(), 40u) << name;
  EXPECT_EQ(name.substr(36), ".zvm");
  for (std::size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    EXPECT_TRUE(dash ? name[i] == '-' : std::isxdigit(static_cast<unsigned char>(name[i])) && !std::islower(name[i]))
        << name;
  }
}

}  // namespace
