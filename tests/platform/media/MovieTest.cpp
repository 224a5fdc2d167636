#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "MovieClipMaker.h"
#include "platform/base/Clock.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/media/AssetMovieSource.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/MovieExportSession.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/MoviePlayerController.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zuvo::platform::media {
namespace {

using zuvo::testing::MovieClip;

// Colour channels of a pixel near a target colour (video coding moves them a little).
bool near(std::uint32_t pixel, std::uint32_t rgb) {
  // Alpha is left out. A tolerance of 40 cannot confuse the clip's default colours, since pure
  // red, green and blue differ from each other by 255 in two channels.
  for (int shift : {0, 8, 16}) {
    if (std::abs(int((pixel >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 40) return false;
  }
  return true;
}

std::string formatOf(const std::filesystem::path& path) {
  // avformat_open_input frees the context itself when it fails, so the early return has nothing to
  // close.
  AVFormatContext* f = nullptr;
  if (avformat_open_input(&f, path.c_str(), nullptr, nullptr) < 0) return {};
  // FFmpeg may give one reader several names joined by commas, so the caller searches this text
  // instead of comparing it whole.
  std::string name = f->iformat->name;
  avformat_close_input(&f);
  return name;
}

class MovieTest : public ::testing::Test {
protected:
  zuvo::testing::TempDir dir;
  // Only fills in the description. Nothing is on disk until a test passes it to makeMovieClip, so
  // length and encoder can still be changed.
  MovieClip clip() {
    MovieClip c;
    c.path = dir / "clip.mov";
    return c;
  }
};

TEST_F(MovieTest, DurationInWholeSecondsAndTheStillAtTheStart) {
  MovieClip c = clip();
  c.frames = 25;  // 2.5 s at 10 frames a second
  ASSERT_TRUE(zuvo::testing::makeMovieClip(c));
  auto asset = MovieAsset::open(c.path);
  ASSERT_TRUE(asset);
  // 2.5 seconds must count as 2 whole seconds, while seconds() keeps the fraction, give or take
  // what the container reports.
  EXPECT_EQ(asset->duration().wholeSeconds(), 2);
  EXPECT_NEAR(asset->duration().seconds(), 2.5, 0.15);
  const auto still = asset->stillAt(0.0);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->width(), 64);
  EXPECT_EQ(still->height(), 48);
  EXPECT_TRUE(near(still->pixelAt(32, 24), 0xFF0000)) << std::hex << still->pixelAt(32, 24);
  // A still later on shows that second's colour; the start is there again afterwards.
  const auto later = asset->stillAt(1.2);
  // 1.2 seconds is frame 12, inside the green second that spans frames 10 to 19.
  ASSERT_TRUE(later);
  EXPECT_TRUE(near(later->pixelAt(32, 24), 0x00FF00)) << std::hex << later->pixelAt(32, 24);
  EXPECT_TRUE(near(MovieAsset::stillOfFile(c.path)->pixelAt(5, 5), 0xFF0000));
}

TEST_F(MovieTest, WhatIsNotAMovieOpensAsNothing) {
  zuvo::testing::TempDir::writeFile(dir / "text.mov", "not a movie at all");
  zuvo::testing::TempDir::writeFile(dir / "empty.mov", "");
  MovieClip c = clip();
  ASSERT_TRUE(zuvo::testing::makeMovieClip(c));
  std::string whole = zuvo::testing::TempDir::readFile(c.path);
  // The mov writer puts its index at the end of the file by default, so the first third usually
  // lacks it. The check further down therefore accepts both outcomes.
  zuvo::testing::TempDir::writeFile(dir / "cut.mov", whole.substr(0, whole.size() / 3));
  for (const char* name : {"text.mov", "empty.mov", "missing.mov"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(MovieAsset::open(dir / name));
    EXPECT_FALSE(MovieAsset::durationOfFile(dir / name));
  }
  // A cut file may still open from what is left, but never crashes and never reports a still of
  // the wrong size.
  if (auto cut = MovieAsset::open(dir / "cut.mov")) {
    if (auto still = cut->stillAt(0)) {
      EXPECT_EQ(still->width(), 64);
    }
  }
  // Bytes in memory go the same way.
  const std::vector<std::uint8_t> bytes(whole.begin(), whole.end());
  auto fromMemory = MovieAsset::openBytes(bytes);
  ASSERT_TRUE(fromMemory);
  EXPECT_EQ(fromMemory->duration().value, MovieAsset::open(c.path)->duration().value);
  EXPECT_TRUE(fromMemory->stillAt(0));
  EXPECT_FALSE(MovieAsset::openBytes(std::vector<std::uint8_t>{1, 2, 3}));
  // Beyond the picture limits: not decoded.
  ImageLimits small;
  // The clip is 64 by 48, so a limit of 32 refuses it already at open, before a still is asked
  // for.
  small.maxDimension = 32;
  EXPECT_FALSE(MovieAsset::open(c.path, small));
}

// The scaler's vector code writes whole blocks past the end of a row: a 268x156 H.264 frame went 16
// bytes past a buffer of width x height x 4 and aborted the client. Frames of every shape convert
// within their buffers (the address sanitizer build checks every byte), at their size and colour.
TEST_F(MovieTest, FramesOfEveryShapeConvertAtTheirSizeAndColour) {
  struct Case {
    int width, height;
    const char* encoder;  // H.264 where this FFmpeg has the encoder, else MPEG-4
    const char* pixelFormat;
  };
  const Case cases[] = {
      {268, 156, "libx264", ""},  // the clip that aborted the client
      {360, 640, "libx264", ""},  // a portrait phone clip
      {2, 2, "libx264", ""},      // rows far shorter than a block
      {1, 1, "mpeg4", ""},
      {17, 9, "mpeg4", ""},            // odd width and height
      {33, 17, "libx264", "yuv444p"},  // odd, in another pixel format
      {15, 31, "mjpeg", "yuvj422p"},
      {1922, 1082, "libx264", ""},  // height not a multiple of 16
      {4096, 4096, "libx264", ""},
  };
  const bool h264 = zuvo::testing::hasEncoder("libx264");
  for (const Case& c : cases) {
    MovieClip m = clip();
    m.width = c.width;
    m.height = c.height;
    m.frames = 3;
    m.encoder = c.encoder;
    m.pixelFormat = c.pixelFormat;
    if (m.encoder == "libx264" && !h264) {
      m.encoder = "mpeg4";
      m.pixelFormat.clear();
    }
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + m.encoder);
    ASSERT_TRUE(zuvo::testing::makeMovieClip(m));
    auto asset = MovieAsset::open(m.path);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->width(), c.width);
    EXPECT_EQ(asset->height(), c.height);
    const auto still = asset->stillAt(0.0);
    ASSERT_TRUE(still);
    EXPECT_EQ(still->width(), c.width);
    EXPECT_EQ(still->height(), c.height);
    EXPECT_TRUE(near(still->pixelAt(c.width / 2, c.height / 2), 0xFF0000)) << std::hex << still->pixelAt(0, 0);
    EXPECT_EQ(still->pixelAt(c.width - 1, c.height - 1) >> 24, 0xFFu) << "opaque to the last pixel";
    ASSERT_TRUE(asset->rewind());
    int frames = 0;
    while (auto frame = asset->nextFrame()) {
      ++frames;
      EXPECT_EQ(frame->image.size(), still->size());
      EXPECT_TRUE(near(frame->image.pixelAt(c.width - 1, c.height - 1), 0xFF0000));
    }
    EXPECT_EQ(frames, 3);
  }
}

// A phone records portrait video as landscape frames with a display matrix that turns them. The
// still, the player's frames and the 3GPP export that is sent all show the picture upright.
TEST_F(MovieTest, ARotatedClipShowsUprightInItsStillItsFramesAndItsExport) {
  struct Case {
    int rotation;        // clockwise degrees in the display matrix
    int width, height;   // as shown
    int markX, markY;    // where the white top-left quarter of the stored frame shows
    int otherX, otherY;  // a point of the clip's colour
  };
  const Case cases[] = {
      {0, 64, 48, 16, 12, 48, 36},
      {90, 48, 64, 36, 16, 12, 48},   // stored top-left turns to the top right
      {180, 64, 48, 48, 36, 16, 12},  // to the bottom right
      {270, 48, 64, 12, 48, 36, 16},  // to the bottom left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    MovieClip m = clip();
    m.path = dir / ("turned" + std::to_string(c.rotation) + ".mov");
    m.markTopLeft = true;
    m.rotation = c.rotation;
    m.frames = 5;
    ASSERT_TRUE(zuvo::testing::makeMovieClip(m));
    const auto exported = dir / ("turned" + std::to_string(c.rotation) + ".3gp");
    ASSERT_TRUE(MovieExportSession::exportPassthrough3gp(m.path, exported));
    for (const auto& path : {m.path, exported}) {
      SCOPED_TRACE(path.filename().string());
      auto asset = MovieAsset::open(path);
      ASSERT_TRUE(asset);
      EXPECT_EQ(asset->width(), c.width);
      EXPECT_EQ(asset->height(), c.height);
      const auto still = asset->stillAt(0.0);
      ASSERT_TRUE(still);
      ASSERT_EQ(still->size(), (ui::Size{double(c.width), double(c.height)}));
      EXPECT_TRUE(near(still->pixelAt(c.markX, c.markY), 0xFFFFFF)) << std::hex << still->pixelAt(c.markX, c.markY);
      EXPECT_TRUE(near(still->pixelAt(c.otherX, c.otherY), 0xFF0000)) << std::hex << still->pixelAt(c.otherX, c.otherY);
      asset->rewind();
      const auto frame = asset->nextFrame();
      ASSERT_TRUE(frame);
      ASSERT_EQ(frame->image.size(), still->size());
      EXPECT_TRUE(near(frame->image.pixelAt(c.markX, c.markY), 0xFFFFFF));
    }
  }
}

TEST_F(MovieTest, PassThroughExportMakesA3gppFileWithTheSameStreamUnencoded) {
  MovieClip c = clip();
  ASSERT_TRUE(zuvo::testing::makeMovieClip(c));
  const auto target = dir / "clip.3gp";
  // The completion handler may run on a queue thread, hence the atomics. It stores the result
  // before raising the count, so whoever sees a count of 1 also sees the final result.
  std::atomic<int> calls{0};
  std::atomic<bool> result{false};
  MovieExportSession::exportAsynchronously(c.path, target, [&](bool ok) {
    result = ok;
    ++calls;
  });
  // The handler refers to local variables, and the file checks need a finished export, so the
  // queue must be drained before going on.
  WorkQueue::global(WorkQueue::Priority::Background).drain();
  EXPECT_EQ(calls.load(), 1);
  ASSERT_TRUE(result.load());
  // No working file may remain beside the target after a successful export.
  EXPECT_FALSE(std::filesystem::exists(dir / "clip.3gp.partial"));
  EXPECT_NE(formatOf(target).find("3gp"), std::string::npos) << formatOf(target);
  auto exported = MovieAsset::open(target);
  ASSERT_TRUE(exported);
  EXPECT_EQ(exported->duration().wholeSeconds(), 2);
  // Stream copy: the coded video is byte for byte the same, so the files differ only by container.
  const auto in = std::filesystem::file_size(c.path);
  const auto out = std::filesystem::file_size(target);
  // File sizes are unsigned, so the smaller is taken from the larger. A plain in - out would wrap
  // to a huge number when the export is the bigger file.
  EXPECT_LT(std::max(in, out) - std::min(in, out), 2048u) << in << " vs " << out;
}

TEST_F(MovieTest, ExportFailsCleanlyForWhatTheContainerCannotCarry) {
  MovieClip mjpeg = clip();
  mjpeg.encoder = "mjpeg";
  ASSERT_TRUE(zuvo::testing::makeMovieClip(mjpeg));
  zuvo::testing::TempDir::writeFile(dir / "junk.mov", "junk");
  // The three sources fail for different reasons: a valid movie whose codec 3GPP cannot carry, a
  // file that is no movie, and a file that does not exist. None may leave a target or a partial
  // file behind.
  for (const char* source : {"clip.mov", "junk.mov", "missing.mov"}) {
    SCOPED_TRACE(source);
    const auto target = dir / (std::string(source) + ".3gp");
    EXPECT_FALSE(MovieExportSession::exportPassthrough3gp(dir / source, target));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".partial"));
  }
}

class MoviePlayerTest : public MovieTest {
protected:
  void SetUp() override { installPlatformMedia(); }
  // The opener and the decoder are set through static functions, so they would outlast this test
  // and reach later ones unless cleared here.
  void TearDown() override {
    ui::MoviePlayerController::setMovieOpener({});
    ui::Image::setFileDecoder({});
  }
  platform::ScopedManualClock scoped;
  // The cast holds only while the scoped member has the manual clock installed as the current one.
  // As a fixture member it is there from before SetUp until after TearDown.
  platform::ManualClock& clock() { return static_cast<platform::ManualClock&>(currentClock()); }
};

TEST_F(MoviePlayerTest, PlaysForTheMovieDurationOnTheClockThenFinishesAsEnded) {
  using namespace ui;
  MovieClip c = clip();
  c.frames = 30;  // 3 s: red, green, blue
  ASSERT_TRUE(zuvo::testing::makeMovieClip(c));
  zuvo::testing::TempDir::writeFile(dir / "bad.mov", "not a movie");
  // The recorder has to exist before either player is prepared, or it would miss the notification
  // about the bad file.
  NotificationRecorder notes({kMoviePlayerLoadStateDidChangeNotification, kMoviePlayerPlaybackDidFinishNotification});

  auto bad = MoviePlayerController::create(dir / "bad.mov");
  bad->prepareToPlay();
  auto player = MoviePlayerController::create(c.path);
  View& view = player->view();
  ASSERT_NE(view.viewWithName("movieFrame"), nullptr);
  player->prepareToPlay();
  RunLoop::main().runUntilIdle();
  // Both players were prepared, but only the unreadable file finishes, with an error as its
  // reason. The good one is merely playable, and the counts below build on this 1.
  ASSERT_EQ(notes.count(kMoviePlayerPlaybackDidFinishNotification), 1u);
  EXPECT_EQ(notes.last(kMoviePlayerPlaybackDidFinishNotification)->object, bad.get());
  EXPECT_EQ(notes.last(kMoviePlayerPlaybackDidFinishNotification)->info(kMoviePlayerPlaybackDidFinishReasonKey)->asInt(),
            static_cast<int>(MovieFinishReason::PlaybackError));
  EXPECT_EQ(player->loadState(), MovieLoadState::Playable);
  EXPECT_NEAR(player->duration(), 3.0, 0.15);
  ASSERT_TRUE(player->currentFrame());
  EXPECT_TRUE(near(player->currentFrame()->pixelAt(32, 24), 0xFF0000));

  player->play();
  // 1.5 seconds lies in the middle of the green second, well away from a colour change.
  zuvo::testing::advanceAndRun(clock(), 1.5);
  ASSERT_EQ(notes.count(kMoviePlayerPlaybackDidFinishNotification), 1u);
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Playing);
  EXPECT_NEAR(player->currentPlaybackTime(), 1.5, 0.01);
  ASSERT_TRUE(player->currentFrame());
  EXPECT_TRUE(near(player->currentFrame()->pixelAt(32, 24), 0x00FF00)) << "frames follow the clock";
  player->pause();
  // Ten seconds is far more than the movie has left, so it would end here if paused time counted.
  zuvo::testing::advanceAndRun(clock(), 10);
  EXPECT_EQ(notes.count(kMoviePlayerPlaybackDidFinishNotification), 1u) << "a paused movie does not end";
  player->play();
  // Play resumes at 1.5 seconds. For a duration of 3.0 this advances by 1.45 and stops 0.05 short
  // of the end, and the next 0.1 crosses it. Using the reported duration keeps that margin even if
  // the container gives slightly more or less than 3 seconds.
  zuvo::testing::advanceAndRun(clock(), player->duration() - 1.5 - 0.05);
  EXPECT_EQ(notes.count(kMoviePlayerPlaybackDidFinishNotification), 1u);
  zuvo::testing::advanceAndRun(clock(), 0.1);
  ASSERT_EQ(notes.count(kMoviePlayerPlaybackDidFinishNotification), 2u);
  EXPECT_EQ(notes.last(kMoviePlayerPlaybackDidFinishNotification)->object, player.get());
  EXPECT_EQ(notes.last(kMoviePlayerPlaybackDidFinishNotification)->info(kMoviePlayerPlaybackDidFinishReasonKey)->asInt(),
            static_cast<int>(MovieFinishReason::PlaybackEnded));
  EXPECT_TRUE(near(player->currentFrame()->pixelAt(32, 24), 0x0000FF)) << "the last frame stays";
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);

  // Stopped before its end, a movie never finishes by itself.
  auto stopped = MoviePlayerController::create(c.path);
  stopped->play();
  // The movie is stopped after 1 of its 3 seconds. The 5 seconds that follow pass its natural end,
  // yet the count stays at 2.
  zuvo::testing::advanceAndRun(clock(), 1);
  stopped->stop();
  zuvo::testing::advanceAndRun(clock(), 5);
  EXPECT_EQ(notes.count(kMoviePlayerPlaybackDidFinishNotification), 2u);
}

}  // namespace
}  // namespace zuvo::platform::media
