// A client restarted over a chat of every kind: the chat screen of a fresh `zuvo --headless` process
// shows the stored texts, photo, video and voice note as bubbles with their marks, and a tap on the
// photo opens it in the image viewer. The pictures it takes are the README's when
// ZUVO_SNAPSHOT_DIR names a folder.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "MovieClipMaker.h"
#include "chat/Chat.h"
#include "chat/ChatManager.h"
#include "chat/ChatMediaMessage.h"
#include "contacts/DateTimeUtilities.h"
#include "contacts/PhoneContacts.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageScaling.h"
#include "platform/media/MovieAsset.h"
#include "tests/e2e/ScreenCommands.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

using zuvo::testing::command;
using zuvo::testing::screenOf;
using zuvo::testing::screenShows;
using zuvo::testing::TempDir;
using zuvo::tools::HeadlessClientProcess;
using namespace zuvo;
using platform::ui::Color;
using platform::ui::Image;

namespace {

// Seeds a client's home on disk with five messages, then drives a separate client process over
// that home by text commands and checks what its screen reports. The fixture writes the chat
// through its own ChatManager and saves it; the test body starts the process, which has only the
// files to go by. After the process quits, the test opens the same home again and reads back the
// photo that was sent from the screen. The order matters: save before start, and quit before
// reading back.
const char* const kNumberA = "5550001";
const char* const kNumberB = "5550002";
// Country code and number joined by '#'. It has to agree with the "us" and kNumberA set in SetUp,
// because the test waits for a registration under this key.
const char* const kKeyA = "us#5550001";

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

// A picture with something to see: a sky, a sun and a field.
Image landscape() {
  Image image(480, 320);
  std::uint32_t* p = image.mutablePixels();
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 480; ++x) {
      const bool sun = (x - 360) * (x - 360) + (y - 80) * (y - 80) < 40 * 40;
      std::uint32_t c =
          y > 210 ? 0xFF3C9A3Cu
          : sun   ? 0xFFFFD040u
                  : 0xFF000000u | (std::uint32_t(120 + y / 3) << 16) | (std::uint32_t(170 + y / 4) << 8) | 0xF0u;
      p[y * 480 + x] = c;
    }
  }
  return image;
}

class ChatScreenRestartTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(standIns.start(error)) << error;
    standIns.writeClientHome(dir / "a", kNumberA);
    platform::ScopedHome home(dir / "a");
    zuvo::testing::setPastFirstStart();
    PhoneContacts::setMyCountryCode("us");
    PhoneContacts::setPhoneNumber(kNumberA);
    ChatManager chats;
    auto chat = chats.chatWithParticipantNumbers({kNumberB});
    ASSERT_TRUE(chat);
    const double start = 1'767'260'000.0;
    auto add = [&](ChatMediaMessage::Fields f) {
      f.Id = nextId++;
      f.dateSentOrReceived = platform::Date{start + 60.0 * f.Id};
      auto m = ChatMediaMessage::initWithId(f);
      ASSERT_TRUE(chat->addMessage(m));
      dates.push_back(DateTimeUtilities::dateToLocalTimeString(m->dateSentOrReceived()));
    };
    ChatMediaMessage::Fields text;
    text.message = "Are you at the lake yet?";
    text.isOutgoing = true;
    text.status = ChatMessageStatus::Delivered;
    add(text);
    text.message = "Just got here. The water is warmer than we thought, look at this!";
    text.isOutgoing = false;
    text.status = ChatMessageStatus::Received;
    add(text);
    const Image picture = landscape();
    ChatMediaMessage::Fields photo;
    photo.type = ChatMessageType::Image;
    photo.mediaContent = ChatMediaMessage::MediaContent(picture);
    photo.thumbnail = platform::media::ImageScaling::thumbnail(picture);
    photo.status = ChatMessageStatus::Received;
    add(photo);
    zuvo::testing::MovieClip clip;
    clip.path = dir / "clip.mov";
    ASSERT_TRUE(zuvo::testing::makeMovieClip(clip));
    const std::string movie = TempDir::readFile(clip.path);
    ChatMediaMessage::Fields video;
    video.type = ChatMessageType::Video;
    video.isOutgoing = true;
    video.mediaContent = ChatMediaMessage::MediaContent(platform::Bytes(movie.begin(), movie.end()));
    video.thumbnail = platform::media::ImageScaling::thumbnail(*platform::media::MovieAsset::stillOfFile(clip.path));
    video.contentLength = 2;
    video.status = ChatMessageStatus::Unconfirmed;
    add(video);
    ChatMediaMessage::Fields voice;
    voice.type = ChatMessageType::VoiceNote;
    voice.mediaContent = ChatMediaMessage::MediaContent(platform::Bytes(29 * 100, 0x1B));
    voice.contentLength = 2;
    voice.unheardAudio = true;
    voice.status = ChatMessageStatus::Received;
    add(voice);
    ASSERT_TRUE(chat->save());
  }

  // Added to failure messages. Empty while no client exists, which includes the checks after
  // a.reset().
  std::string logs() const {
    std::string out;
    if (a) out += "--- A\n" + a->transcript() + TempDir::readFile(dir / "a.log");
    return out;
  }
  std::filesystem::path snapshotDir() const {
    const char* env = std::getenv("ZUVO_SNAPSHOT_DIR");
    // An empty variable counts as unset, and the pictures then go to the temporary folder.
    return env && *env ? std::filesystem::path(env) : dir.path();
  }

  TempDir dir;
  zuvo::tools::VoiceStandIns standIns;
  std::unique_ptr<HeadlessClientProcess> a;
  std::int32_t nextId = 1;
  std::vector<std::string> dates;
};

TEST_F(ChatScreenRestartTest, AStartedClientShowsEveryKindOfBubbleAndOpensThePhoto) {
  // What a killed run left half done: a voice note never sent and a video export cut off.
  const std::filesystem::path leftovers[] = {dir / "a" / "tmp" / "left-by-a-kill.zvm",
                                             dir / "a" / "Documents" / "media" / "clip.3gp.partial"};
  for (const auto& path : leftovers) {
    std::filesystem::create_directories(path.parent_path());
    TempDir::writeFile(path, "half written");
    ASSERT_TRUE(std::filesystem::exists(path));
  }
  a = std::make_unique<HeadlessClientProcess>(ZUVO_BIN, dir / "a", std::vector<std::string>{}, dir / "a.log");
  ASSERT_TRUE(a->started());
  ASSERT_TRUE(standIns.control().waitForRegistration(kKeyA, 20)) << logs();
  for (const auto& path : leftovers) EXPECT_FALSE(std::filesystem::exists(path)) << path << " is swept at start";
  ASSERT_TRUE(screenShows(*a, "Recents", 10)) << logs();
  ASSERT_TRUE(command(*a, std::string("row ") + kNumberB)) << logs();
  ASSERT_TRUE(command(*a, "segment 1")) << logs();
  // The chat opens at its last message; the first ones are a scroll up.
  const std::string atBottom = screenOf(*a);
  ASSERT_TRUE(command(*a, "scroll top")) << logs();
  const std::string chat = atBottom + screenOf(*a);
  ASSERT_TRUE(command(*a, "scroll bottom")) << logs();
  for (const char* shown :
       {"Are you at the lake yet?", "Just got here. The water is warmer than we thought, look at this!"}) {
    EXPECT_NE(chat.find(shown), std::string::npos) << shown << "\n" << chat;
  }
  for (const auto& date : dates) EXPECT_NE(chat.find(date), std::string::npos) << date << "\n" << chat;
  const auto pictures = snapshotDir();
  ASSERT_TRUE(command(*a, "snapshot " + (pictures / "chat-bubbles.png").string())) << logs();
  EXPECT_TRUE(std::filesystem::exists(pictures / "chat-bubbles.png"));

  // The photo's bubble (found by its date) opens the viewer.
  ASSERT_TRUE(command(*a, "row " + dates.at(2))) << logs();
  ASSERT_TRUE(screenShows(*a, "ChatImageViewController", 5)) << logs() << screenOf(*a);
  ASSERT_TRUE(command(*a, "snapshot " + (pictures / "image-viewer.png").string())) << logs();

  // Back in the chat, a photo picked from a file goes out as a new bubble.
  const auto jpeg = platform::media::ImageCodec::encodeJpeg(landscape(), 0.9);
  ASSERT_TRUE(jpeg);
  TempDir::writeFile(dir / "picked.jpg", std::string(jpeg->begin(), jpeg->end()));
  ASSERT_TRUE(command(*a, "back")) << logs();
  ASSERT_TRUE(command(*a, "tap +")) << logs();
  ASSERT_TRUE(command(*a, "sheet Choose Existing")) << logs();
  ASSERT_TRUE(screenShows(*a, "ImagePickerController", 5)) << logs();
  // A file that is no photo the client can read is refused: the command answers so, the alert names
  // the file, and the picker stays for another choice.
  TempDir::writeFile(dir / "holiday.heic", std::string("\0\0\0\x18"
                                                       "ftypheic\0\0\0\0mif1heic",
                                                       24));
  EXPECT_FALSE(command(*a, "pick " + (dir / "holiday.heic").string())) << logs();
  const std::string refused = screenOf(*a);
  EXPECT_NE(refused.find("alert  | \"holiday.heic\" cannot be sent"), std::string::npos) << refused;
  ASSERT_TRUE(command(*a, "alert OK")) << logs() << screenOf(*a);
  ASSERT_TRUE(screenShows(*a, "ImagePickerController", 5)) << logs();
  ASSERT_TRUE(command(*a, "pick " + (dir / "picked.jpg").string())) << logs() << screenOf(*a);
  // The send runs on a thread of its own and saves the chat; the bubble is there at once.
  ASSERT_TRUE(screenShows(*a, "ChatViewController", 5)) << logs() << screenOf(*a);
  sleepSeconds(1.0);
  a->send("quit");
  a.reset();

  platform::ScopedHome home(dir / "a");
  ChatManager chats;
  auto stored = chats.chatWithParticipantNumbers({kNumberB});
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->numMessages(), 6u);
  auto picked = stored->messageAtIndex(5);
  EXPECT_EQ(picked->type(), ChatMessageType::Image);
  EXPECT_TRUE(picked->isOutgoing());
  EXPECT_TRUE(picked->thumbnail()) << "its 64-pixel thumbnail file was written";
  EXPECT_GT(picked->numBytesContent(), 0) << "the JPEG length of the picture";
}

}  // namespace
