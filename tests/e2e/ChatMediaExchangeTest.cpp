// Chat media between two real `zuvo --headless` processes, driven through their chat screens against
// the stand-ins in this process (control, storage, discovery, relay, push): A sends B a text, a photo
// (a JPEG made here), a video (a clip encoded here) and a voice note recorded from a WAV microphone.
// Each shows on B as an incoming bubble of its kind and on A as an outgoing one whose mark turns to
// the delivered tick; B opens the photo in the image viewer; B killed and started again on the same
// home still shows all four, opens the photo again and plays the voice note. Bubbles are read from the screen's rows
// and the pictures they show.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "MovieClipMaker.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/Image.h"
#include "tests/e2e/ScreenCommands.h"
#include "tests/e2e/TwoClients.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

using zuvo::testing::command;
using zuvo::testing::screenOf;
using zuvo::testing::screenShows;
using zuvo::testing::TempDir;
using zuvo::tools::HeadlessClientProcess;

namespace {

using zuvo::testing::kKeyA;
using zuvo::testing::kKeyB;
using zuvo::testing::kNumberA;
using zuvo::testing::kNumberB;
const char* const kText = "Made it to the lake";

// One bubble as the screen shows it: its labels and the pictures it draws.
struct Bubble {
  std::string labels;
  std::vector<std::string> pictures;

  bool shows(const std::string& prefix) const {
    for (const auto& p : pictures) {
      if (p.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  std::string side() const { return shows("balloon-right") ? "outgoing" : shows("balloon-left") ? "incoming" : "none"; }
  std::string kind() const {
    if (shows("im_audio") || shows("im_playing_audio")) return "voice";
    if (shows("im_video_mark")) return "video";
    for (const auto& p : pictures) {
      if (p.rfind("balloon-", 0) != 0 && p.rfind("im_", 0) != 0) return "photo";  // the thumbnail
    }
    return "text";
  }
  std::string mark() const {
    return shows("im_in_transit")    ? "in transit"
           : shows("im_unconfirmed") ? "unconfirmed"
           : shows("im_delivered")   ? "delivered"
                                     : "none";
  }
  std::string describe() const {
    std::string out = side() + " " + kind() + " [" + mark() + "] " + labels + " {";
    for (const auto& p : pictures) out += p + ";";
    return out + "}";
  }
};

// The visible rows of the client's screen, top to bottom.
std::vector<Bubble> bubblesOf(HeadlessClientProcess& client) {
  std::vector<Bubble> rows;
  const std::string screen = screenOf(client);
  std::size_t at = 0;
  while (at < screen.size()) {
    std::size_t end = screen.find('\n', at);
    if (end == std::string::npos) end = screen.size();
    const std::string line = screen.substr(at, end - at);
    at = end + 1;
    if (line.rfind("row ", 0) == 0) {
      rows.push_back({line.substr(4), {}});
    } else if (line.rfind("pictures ", 0) == 0 && !rows.empty()) {
      const std::string names = line.substr(9);
      for (std::size_t from = 0; from <= names.size();) {
        std::size_t comma = names.find(", ", from);
        if (comma == std::string::npos) comma = names.size();
        rows.back().pictures.push_back(names.substr(from, comma - from));
        from = comma + 2;
      }
    }
  }
  return rows;
}

std::string describe(const std::vector<Bubble>& rows) {
  std::string out;
  for (const auto& r : rows) out += "  " + r.describe() + "\n";
  return out;
}

// Polls the rows until `test` holds for them (at most `seconds`).
bool rowsBecome(HeadlessClientProcess& client, const std::function<bool(const std::vector<Bubble>&)>& test,
                double seconds, std::vector<Bubble>* last = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<Bubble> rows;
  do {
    rows = bubblesOf(client);
    if (test(rows)) {
      if (last) *last = rows;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  if (last) *last = rows;
  return false;
}

// The kinds of the visible bubbles with the given side, top to bottom.
std::vector<std::string> kindsOf(const std::vector<Bubble>& rows, const std::string& side) {
  std::vector<std::string> kinds;
  for (const auto& r : rows) {
    if (r.side() == side) kinds.push_back(r.kind());
  }
  return kinds;
}

// The place on screen (from 1) of the last visible bubble of `kind`; 0 when none shows.
std::size_t rowOfKind(const std::vector<Bubble>& rows, const std::string& kind) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].kind() == kind) at = i + 1;
  }
  return at;
}

// A picture with something to see: a sky, a sun and a field.
zuvo::platform::ui::Image landscape() {
  zuvo::platform::ui::Image image(640, 480);
  std::uint32_t* p = image.mutablePixels();
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool sun = (x - 480) * (x - 480) + (y - 110) * (y - 110) < 50 * 50;
      p[y * 640 + x] =
          y > 320 ? 0xFF3C9A3Cu
          : sun   ? 0xFFFFD040u
                  : 0xFF000000u | (std::uint32_t(120 + y / 4) << 16) | (std::uint32_t(170 + y / 6) << 8) | 0xF0u;
    }
  }
  return image;
}

class ChatMediaExchangeTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(standIns.start(error)) << error;
    // Past the first start, each with its conversation with the other, on the taller screen: all
    // four bubbles fit in the chat's table at once.
    const nlohmann::json tall = {{"screenHeight", 568}};
    ASSERT_TRUE(zuvo::testing::writeStartedClientHome(standIns, dir / "a", kNumberA, tall, kNumberB));
    ASSERT_TRUE(zuvo::testing::writeStartedClientHome(standIns, dir / "b", kNumberB, tall, kNumberA));
    const auto jpeg = zuvo::platform::media::ImageCodec::encodeJpeg(landscape(), 0.9);
    ASSERT_TRUE(jpeg);
    TempDir::writeFile(dir / "lake.jpg", std::string(jpeg->begin(), jpeg->end()));
    zuvo::testing::MovieClip clip;
    clip.path = dir / "lake.mp4";
    clip.width = 176;
    clip.height = 144;
    clip.framesPerSecond = 12;
    clip.frames = 12;
    clip.encoder = "mpeg4";
    clip.container = "mp4";
    ASSERT_TRUE(zuvo::testing::makeMovieClip(clip));
  }

  std::unique_ptr<HeadlessClientProcess> startB(const char* log) {
    bLog = log;
    return std::make_unique<HeadlessClientProcess>(ZUVO_BIN, dir / "b", std::vector<std::string>{}, dir / log);
  }
  // Opens the conversation with `peer` in its chat mode.
  void openChat(HeadlessClientProcess& client, const char* peer) {
    ASSERT_TRUE(screenShows(client, "Recents", 10)) << logs();
    ASSERT_TRUE(command(client, std::string("row ") + peer)) << logs() << screenOf(client);
    ASSERT_TRUE(command(client, "segment 1")) << logs();
    ASSERT_TRUE(screenShows(client, "ChatViewController", 5)) << logs();
  }
  // Picks a file in the media menu's library picker.
  void pick(const std::filesystem::path& file) {
    ASSERT_TRUE(command(*a, "tap +")) << logs();
    ASSERT_TRUE(command(*a, "sheet Choose Existing")) << logs();
    ASSERT_TRUE(screenShows(*a, "ImagePickerController", 5)) << logs();
    ASSERT_TRUE(command(*a, "pick " + file.string())) << logs() << screenOf(*a);
    ASSERT_TRUE(screenShows(*a, "ChatViewController", 5)) << logs();
  }
  // A's newest bubble is the outgoing `kind`, and its mark turns to the delivered tick; B's bubbles
  // are the incoming `kinds`.
  void expectExchanged(const std::string& kind, const std::vector<std::string>& kinds) {
    std::vector<Bubble> rows;
    EXPECT_TRUE(rowsBecome(
        *a,
        [&](const auto& r) {
          return !r.empty() && r.back().side() == "outgoing" && r.back().kind() == kind &&
                 r.back().mark() == "delivered";
        },
        20, &rows))
        << kind << " on A never showed the delivered tick:\n"
        << describe(rows) << logs();
    EXPECT_TRUE(rowsBecome(
        *b, [&](const auto& r) { return kindsOf(r, "incoming") == kinds; }, 20, &rows))
        << kind << " never reached B:\n"
        << describe(rows) << logs();
    for (const auto& r : rows) EXPECT_EQ(r.mark(), "none") << "an incoming bubble shows no mark: " << r.describe();
  }

  std::string logs() const { return zuvo::testing::clientLogs(a.get(), dir / "a.log", b.get(), dir / bLog); }

  TempDir dir;
  zuvo::tools::VoiceStandIns standIns;
  std::unique_ptr<HeadlessClientProcess> a, b;
  std::string bLog;  // the running B's diagnostics
};

TEST_F(ChatMediaExchangeTest, TextPhotoVideoAndVoiceNoteReachTheOtherSideAndOutliveARestart) {
  a = std::make_unique<HeadlessClientProcess>(ZUVO_BIN, dir / "a", std::vector<std::string>{"--mic", ZUVO_PHRASE},
                                              dir / "a.log");
  b = startB("b.log");
  ASSERT_TRUE(a->started() && b->started());
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyA, 20)) << logs();
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyB, 20)) << logs();
  openChat(*a, kNumberB);
  openChat(*b, kNumberA);
  ASSERT_FALSE(HasFailure());

  // A text.
  ASSERT_TRUE(command(*a, "focus 1")) << logs() << screenOf(*a);
  ASSERT_TRUE(command(*a, std::string("type ") + kText)) << logs();
  ASSERT_TRUE(command(*a, "tap Send")) << logs() << screenOf(*a);
  expectExchanged("text", {"text"});
  EXPECT_NE(screenOf(*b).find(kText), std::string::npos) << logs();

  // A photo; B opens it in the image viewer (its content is fetched from storage on the tap).
  pick(dir / "lake.jpg");
  ASSERT_FALSE(HasFailure());
  expectExchanged("photo", {"text", "photo"});
  const auto rowsB = bubblesOf(*b);
  const std::size_t photoRow = rowOfKind(rowsB, "photo");
  ASSERT_GT(photoRow, 0u) << describe(rowsB);
  ASSERT_TRUE(command(*b, "rowat " + std::to_string(photoRow))) << logs();
  ASSERT_TRUE(screenShows(*b, "ChatImageViewController", 10)) << logs() << screenOf(*b);
  ASSERT_TRUE(command(*b, "back")) << logs() << screenOf(*b);
  ASSERT_TRUE(screenShows(*b, "ChatViewController", 5)) << logs();
  ASSERT_EQ(screenOf(*b).find("ChatImageViewController"), std::string::npos) << logs();

  // A video.
  pick(dir / "lake.mp4");
  ASSERT_FALSE(HasFailure());
  expectExchanged("video", {"text", "photo", "video"});

  // A voice note: recorded from the microphone file until the clock shows a second, then sent.
  ASSERT_TRUE(command(*a, "tap +")) << logs();
  ASSERT_TRUE(command(*a, "sheet Record Audio")) << logs();
  ASSERT_TRUE(screenShows(*a, "button Stop", 5)) << logs() << screenOf(*a);
  ASSERT_TRUE(command(*a, "tap recordAudioButton")) << logs() << screenOf(*a);
  ASSERT_TRUE(screenShows(*a, "00:01", 10)) << logs() << screenOf(*a);
  ASSERT_TRUE(command(*a, "tap recordAudioButton")) << logs();
  // Send lights up once the recorder has closed its file.
  ASSERT_TRUE(screenShows(*a, "button Send\n", 10)) << logs() << screenOf(*a);
  ASSERT_TRUE(command(*a, "tap Send")) << logs() << screenOf(*a);
  expectExchanged("voice", {"text", "photo", "video", "voice"});
  ASSERT_FALSE(HasFailure());
  // The media went through storage: content and thumbnail of the photo and the video, the voice
  // note's frames; B fetched the two previews and the photo it opened. Nothing was refused.
  int puts = 0, gets = 0;
  for (const auto& r : standIns.storage().requests()) {
    EXPECT_EQ(r.status, 200) << r.method << " " << r.id << ": " << r.problem;
    (r.method == "PUT" ? puts : gets) += 1;
  }
  EXPECT_EQ(puts, 5);
  EXPECT_EQ(gets, 3);

  // B is killed and started again on the same home: the conversation still holds all four.
  b.reset();
  b = startB("b2.log");
  ASSERT_TRUE(b->started());
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyB, 20)) << logs();
  openChat(*b, kNumberA);
  ASSERT_FALSE(HasFailure());
  std::vector<Bubble> rows;
  EXPECT_TRUE(rowsBecome(
      *b,
      [](const auto& r) {
        return kindsOf(r, "incoming") == std::vector<std::string>{"text", "photo", "video", "voice"};
      },
      10, &rows))
      << describe(rows) << logs();
  EXPECT_NE(screenOf(*b).find(kText), std::string::npos) << logs();
  // Their media are still within reach: the photo opens again, and the voice note, fetched and
  // played from its bubble, loses its unheard dot.
  const std::size_t photoAgain = rowOfKind(rows, "photo");
  const std::size_t voice = rowOfKind(rows, "voice");
  ASSERT_TRUE(photoAgain > 0 && voice > 0) << describe(rows);
  ASSERT_TRUE(command(*b, "rowat " + std::to_string(photoAgain))) << logs();
  ASSERT_TRUE(screenShows(*b, "ChatImageViewController", 10)) << logs() << screenOf(*b);
  ASSERT_TRUE(command(*b, "back")) << logs() << screenOf(*b);
  ASSERT_TRUE(screenShows(*b, "ChatViewController", 5)) << logs();
  // The video, fetched on the tap, plays full screen over the chat; Done ends it and the chat is back.
  const std::size_t video = rowOfKind(rows, "video");
  ASSERT_GT(video, 0u) << describe(rows);
  ASSERT_TRUE(command(*b, "rowat " + std::to_string(video))) << logs();
  ASSERT_TRUE(screenShows(*b, "label \u25B6 ", 10)) << logs() << screenOf(*b);
  ASSERT_TRUE(command(*b, "tap movieDone")) << logs() << screenOf(*b);
  EXPECT_EQ(screenOf(*b).find("label \u25B6 "), std::string::npos) << screenOf(*b);
  ASSERT_TRUE(rows.at(voice - 1).shows("im_audio_unheard")) << describe(rows);
  ASSERT_TRUE(command(*b, "rowat " + std::to_string(voice))) << logs();
  EXPECT_TRUE(rowsBecome(
      *b,
      [&](const auto& r) {
        return r.size() == rows.size() && r[voice - 1].kind() == "voice" && !r[voice - 1].shows("im_audio_unheard");
      },
      10, &rows))
      << describe(rows) << logs();

  EXPECT_EQ(a->quit(10), 0) << logs();
  EXPECT_EQ(b->quit(10), 0) << logs();
  // Built with a sanitizer, the clients report nothing (the killed one included).
  for (const char* log : {"a.log", "b.log", "b2.log"}) {
    const std::string text = TempDir::readFile(dir / log);
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << log << ":\n" << text;
    EXPECT_EQ(text.find("runtime error"), std::string::npos) << log << ":\n" << text;
  }
}

}  // namespace
