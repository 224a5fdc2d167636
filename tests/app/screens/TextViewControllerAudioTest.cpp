// The chat screen's voice notes with the real recorder and player over the file audio backend: the
// audio bar, recording with its time limit, sending, and playing bubbles with their countdown.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <thread>

#include "app/screens/MessageTableViewCell.h"
#include "platform/audio/ScopedAudioBackend.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "services/StorageStandIn.h"
#include "session/SpeexFile.h"
#include "session/VoiceNotePath.h"
#include "tests/app/screens/TextViewControllerFixture.h"
#include "tests/session/AudioAnalysis.h"
#include "tests/session/ToneVoiceNote.h"
#include "tests/support/TempDir.h"

using namespace zuvo;
using namespace zuvo::platform::ui;
using zuvo::testing::TempDir;

namespace {

constexpr double kLow = 400;
constexpr double kHigh = 1500;
constexpr std::size_t kPacket = 29;

class TextViewControllerAudioTest : public zuvo::testing::TextViewControllerTest {
protected:
  ~TextViewControllerAudioTest() override {
    SpeexFile::instance().stopRecordingToFile();
    SpeexFile::instance().stopPlaybackOfFile();
    settle();
  }

  // `frames` 20-ms packets of a tone, as the recorder writes them.
  static platform::Bytes toneNote(double hz, std::size_t frames) { return zuvo::testing::toneVoiceNote(hz, frames); }
  // An unheard incoming voice note of `length` seconds: on the device with `content`, or at `url`.
  std::shared_ptr<ChatMediaMessage> incomingNote(std::int32_t length, std::optional<platform::Bytes> content,
                                                 std::optional<std::string> url = std::nullopt) {
    ChatMediaMessage::Fields f;
    f.Id = nextId++;
    f.type = ChatMessageType::VoiceNote;
    f.contentLength = length;
    f.unheardAudio = true;
    f.status = ChatMessageStatus::Received;
    if (content) f.mediaContent = ChatMediaMessage::MediaContent(*content);
    f.contentUrl = std::move(url);
    auto m = ChatMediaMessage::initWithId(f);
    EXPECT_TRUE(chat->addMessage(m));
    EXPECT_TRUE(chat->save());
    postReceived();
    settle();
    return m;
  }
  // Taps a bubble and lets the screen's 0.1-second step run.
  void tapRow(int row) {
    ASSERT_TRUE(driver.selectRow(*text->messagesTableView, IndexPath::forRow(row)));
    advance(0.1);
  }
  void showAudioBar() {
    ASSERT_TRUE(driver.tap(*text->mediaButton));
    ASSERT_TRUE(driver.chooseActionSheet("Record Audio"));
    advance(1);
    ASSERT_TRUE(text->audioBarShown());
  }
  MessageTableViewCell* bubble(int row) {
    text->messagesTableView->layoutIfNeeded();
    return dynamic_cast<MessageTableViewCell*>(text->messagesTableView->cellForRowAtIndexPath(IndexPath::forRow(row)));
  }
  std::string icon(int row) {
    auto* cell = bubble(row);
    auto* view = cell ? dynamic_cast<ImageView*>(cell->tagged(MessageTableViewCell::kContentImageTag)) : nullptr;
    return view && view->image() ? view->image()->sourceName() : std::string("none");
  }
  static std::string named(const char* name) { return Image::named(name)->sourceName(); }
  // The progress of the row's bar, or -1 while the bar is hidden.
  double progress(int row) {
    auto* cell = bubble(row);
    auto* bar = cell ? dynamic_cast<ProgressView*>(cell->tagged(MessageTableViewCell::kProgressTag)) : nullptr;
    if (!bar) return -2;
    return bar->isHidden() ? -1 : bar->progress();
  }
  // The tone of what the loudspeaker played since it was last cleared, from its fourth period on
  // (the decoder's first periods carry what it played before).
  double heard() {
    const auto periods = audio->speaker().periods();
    const double tones[] = {kLow, kHigh};
    double found = 0;
    for (std::size_t i = 3; i < periods.size(); ++i) {
      const double t = zuvo::testing::dominant(periods[i].samples, tones);
      if (found != 0 && t != found) return -1;  // a mixture
      found = t;
    }
    return found;
  }
  std::optional<int> playingRow() const {
    const auto& p = text->playingCellIndexPath();
    return p ? std::optional<int>(p->row) : std::nullopt;
  }

  platform::ScopedAudioBackend audio;
  std::shared_ptr<TextViewController> text;
};

TEST_F(TextViewControllerAudioTest, TappingAnotherBubbleWhileOnePlaysSwitchesAtOnceWithItsCountdown) {
  text = open({"5550000002"});
  auto low = incomingNote(3, toneNote(kLow, 150));
  auto high = incomingNote(2, toneNote(kHigh, 100));
  auto brief = incomingNote(0, toneNote(kLow, 25));  // under a second: sent with length 0
  EXPECT_EQ(icon(0), named("im_audio_unheard.png"));

  tapRow(0);
  EXPECT_EQ(text->audioState(), ChatAudioState::PlayingCell);
  EXPECT_EQ(playingRow(), 0);
  EXPECT_EQ(icon(0), named("im_playing_audio.png"));
  EXPECT_EQ(progress(0), 0);
  EXPECT_FALSE(low->unheardAudio());
  advance(1.0);
  EXPECT_FLOAT_EQ(progress(0), 1.0f / 3);
  EXPECT_EQ(heard(), kLow);

  // The second bubble plays right away; the first shows nothing of its playback any more.
  tapRow(1);
  audio->speaker().clear();
  EXPECT_EQ(text->audioState(), ChatAudioState::PlayingCell);
  EXPECT_EQ(playingRow(), 1);
  EXPECT_TRUE(SpeexFile::instance().isPlaying());
  EXPECT_EQ(icon(0), named("im_audio.png"));
  EXPECT_EQ(progress(0), -1);
  EXPECT_EQ(icon(1), named("im_playing_audio.png"));
  EXPECT_EQ(progress(1), 0);
  EXPECT_FALSE(high->unheardAudio());
  advance(1.0);
  EXPECT_EQ(heard(), kHigh);
  EXPECT_FLOAT_EQ(progress(1), 0.5f);
  EXPECT_EQ(progress(0), -1) << "the first countdown no longer runs";
  // Scrolled back into view (here: drawn again), the playing bubble shows where it is.
  text->messagesTableView->reloadData();
  EXPECT_FLOAT_EQ(progress(1), 0.5f);
  advance(1.0);
  EXPECT_FLOAT_EQ(progress(1), 1.0f);
  EXPECT_EQ(text->countdown(), 0);
  // The file's end (100 packets, then 50 silent buffers) returns the screen to rest.
  advance(0.9);
  EXPECT_EQ(text->audioState(), ChatAudioState::Stopped);
  EXPECT_FALSE(playingRow());
  EXPECT_EQ(icon(1), named("im_audio.png"));
  EXPECT_EQ(progress(1), -1);

  // A note of length 0 plays with its bar at 0 the whole time; tapping it again stops it.
  tapRow(2);
  EXPECT_EQ(playingRow(), 2);
  advance(1.0);
  EXPECT_EQ(progress(2), 0);
  EXPECT_FALSE(brief->unheardAudio());
  tapRow(2);
  EXPECT_EQ(text->audioState(), ChatAudioState::Stopped);
  EXPECT_FALSE(SpeexFile::instance().isPlaying());
  EXPECT_EQ(progress(2), -1);
}

TEST_F(TextViewControllerAudioTest, AFetchedNoteTakesOverFromAPlayingBubbleButNotFromARecording) {
  services::StorageStandIn storage;
  std::string error;
  ASSERT_TRUE(storage.start(error)) << error;
  auto put = [&](const platform::Bytes& body) {
    const std::string url = storage.newObjectUrl();
    const auto path = url.substr(url.find('/', std::string("http://").size()));
    httplib::Client client("127.0.0.1", storage.port());
    httplib::Headers headers{{"User-Agent", TextViewController::kStorageUserAgent}, {"Connection", "close"}};
    auto r = client.Put(path, headers, std::string(body.begin(), body.end()), "application/octet-stream");
    EXPECT_TRUE(r && r->status == 200);
    return url;
  };
  text = open({"5550000002"});
  incomingNote(3, toneNote(kLow, 150));
  auto remote = incomingNote(1, std::nullopt, put(toneNote(kHigh, 50)));
  auto later = incomingNote(1, std::nullopt, put(toneNote(kHigh, 50)));

  tapRow(0);
  ASSERT_EQ(playingRow(), 0);
  tapRow(1);
  ASSERT_TRUE(pumpUntil([&] { return playingRow() == 1; })) << "the fetched note did not play";
  audio->speaker().clear();
  EXPECT_TRUE(remote->existingContentFile());
  EXPECT_EQ(progress(0), -1);
  EXPECT_EQ(icon(1), named("im_playing_audio.png"));
  advance(0.5);
  EXPECT_EQ(heard(), kHigh);

  // While recording, a tapped note is still fetched and kept, and nothing plays.
  showAudioBar();
  ASSERT_TRUE(driver.tap(*text->stopAudioButton));
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  ASSERT_EQ(text->audioState(), ChatAudioState::RecordingFile);
  tapRow(2);
  ASSERT_TRUE(pumpUntil([&] { return later->existingContentFile().has_value(); }));
  settle();
  EXPECT_EQ(text->audioState(), ChatAudioState::RecordingFile);
  EXPECT_FALSE(playingRow());
  EXPECT_TRUE(SpeexFile::instance().isRecording());
  EXPECT_FALSE(SpeexFile::instance().isPlaying());
  storage.stop();
}

TEST_F(TextViewControllerAudioTest, APushToTalkSessionStartingStopsTheRecordingAndEachQuickRecordingKeepsItsOwnFile) {
  audio->setMicrophone(
      platform::CaptureSource::generator([](std::uint64_t i) { return zuvo::testing::toneSample(600, i); }));
  text = open();
  showAudioBar();
  // Record, stop and record again at once: two files.
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  const auto first = *text->tmpAudioPath();
  advance(0.4);
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  ASSERT_EQ(text->audioState(), ChatAudioState::RecordingFile);
  const auto second = *text->tmpAudioPath();
  EXPECT_NE(first, second);
  advance(2.0);
  EXPECT_EQ(text->recTimeField->text(), "00:02");

  // A call from the chat's people comes in: its session starts on a thread of its own, the
  // conversation turns to push-to-talk and the recording ends.
  auto sessionStarts = [&] {
    std::thread([] {
      platform::ValueArray members{platform::Value(std::string("5550000002")),
                                   platform::Value(std::string("5550000003"))};
      platform::NotificationCenter::defaultCenter().post("SESSION_DID_START", nullptr,
                                                         {{"PTTDestinationsKey", platform::Value(std::move(members))}});
    }).join();
    settle();
  };
  sessionStarts();
  EXPECT_EQ(screen->shownModeIndex(), ChatViewController::kPushToTalkMode);
  EXPECT_EQ(text->audioState(), ChatAudioState::Stopped);
  EXPECT_FALSE(SpeexFile::instance().isRecording());
  EXPECT_NEAR(text->recordingLength(), 2.0, 1e-6);
  EXPECT_EQ(text->recTimeField->text(), "00:02");
  EXPECT_TRUE(text->playAudioButton->isEnabled());
  EXPECT_TRUE(text->sendAudioButton->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(first)) << "the replaced recording, never sent, goes";
  EXPECT_EQ(std::filesystem::file_size(second), 100 * kPacket);
  // Another session start while nothing records changes nothing.
  sessionStarts();
  EXPECT_EQ(text->tmpAudioPath(), second);
  EXPECT_TRUE(text->sendAudioButton->isEnabled());

  screen->selectChatModeAtIndex(ChatViewController::kChatMode);
  advance(1);
  // Its own playback runs to the end (100 packets, 50 silent buffers) and the bar is back at rest.
  ASSERT_TRUE(driver.tap(*text->playAudioButton));
  EXPECT_EQ(text->audioState(), ChatAudioState::PlayingFile);
  advance(2.75);
  EXPECT_EQ(text->audioState(), ChatAudioState::PlayingFile);
  advance(0.1);
  EXPECT_EQ(text->audioState(), ChatAudioState::Stopped);
  EXPECT_TRUE(text->playAudioButton->isEnabled());
  EXPECT_TRUE(text->sendAudioButton->isEnabled());
  const std::string recorded = TempDir::readFile(second);
  const auto rows = text->messagesTableView->numberOfRowsInSection(0);
  ASSERT_TRUE(driver.tap(*text->sendAudioButton)) << driver.lastRefusal();
  ASSERT_EQ(text->messagesTableView->numberOfRowsInSection(0), rows + 1);
  auto note = chat->messageAtIndex(static_cast<size_t>(rows));
  ASSERT_TRUE(note);
  const auto content = note->mediaContent();
  ASSERT_TRUE(content);
  const auto& bytes = std::get<platform::Bytes>(*content);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), recorded);
  EXPECT_EQ(note->contentLength(), 2);
  EXPECT_FALSE(std::filesystem::exists(second)) << "a sent recording's file goes";
  EXPECT_FALSE(std::filesystem::exists(first));
}

TEST_F(TextViewControllerAudioTest, ARecordingNotSentGoesWhenTheAudioBarClosesAndLeftoversGoAtTheNextStart) {
  text = open();
  showAudioBar();
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  const auto path = *text->tmpAudioPath();
  advance(1.0);
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  settle();
  ASSERT_TRUE(std::filesystem::exists(path));
  ASSERT_TRUE(text->sendAudioButton->isEnabled());
  text->toggleAudioInputView();  // the bar closes: the recording is cancelled
  advance(1.0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(text->tmpAudioPath());
  EXPECT_FALSE(text->sendAudioButton->isEnabled());

  // What a killed run left in the temporary folder goes at the next start, and nothing else there.
  const auto tmp = platform::HomeFolder::current().tmpPath();
  TempDir::writeFile(tmp / "left-by-a-kill.zvm", "speex");
  TempDir::writeFile(tmp / "other.txt", "kept");
  EXPECT_EQ(removeLeftoverVoiceNotes(), 1u);
  EXPECT_FALSE(std::filesystem::exists(tmp / "left-by-a-kill.zvm"));
  EXPECT_TRUE(std::filesystem::exists(tmp / "other.txt"));
}

TEST_F(TextViewControllerAudioTest, ARecordingStopsItselfOnThe181stSecondAndCanThenBePlayedAndSent) {
  text = open();
  showAudioBar();
  ASSERT_TRUE(driver.tap(*text->recordAudioButton));
  const auto path = *text->tmpAudioPath();
  advance(180.0);
  EXPECT_EQ(text->audioState(), ChatAudioState::RecordingFile);
  EXPECT_EQ(text->recTimeField->text(), "03:00");
  advance(1.0);
  EXPECT_EQ(text->audioState(), ChatAudioState::Stopped);
  EXPECT_EQ(text->recTimeField->text(), "03:01");
  EXPECT_FALSE(SpeexFile::instance().isRecording());
  EXPECT_NEAR(text->recordingLength(), 181.0, 1e-6);
  settle();
  EXPECT_EQ(std::filesystem::file_size(path), 181 * 50 * kPacket);
  ASSERT_TRUE(text->playAudioButton->isEnabled());
  ASSERT_TRUE(driver.tap(*text->playAudioButton));
  EXPECT_EQ(text->audioState(), ChatAudioState::PlayingFile);
  EXPECT_FALSE(text->recordAudioButton->isEnabled());
  EXPECT_FALSE(text->sendAudioButton->isEnabled());
  advance(1.0);
  ASSERT_TRUE(driver.tap(*text->playAudioButton));
  EXPECT_EQ(text->audioState(), ChatAudioState::Stopped);
  ASSERT_TRUE(driver.tap(*text->sendAudioButton));
  auto note = chat->messageAtIndex(chat->numMessages() - 1);
  ASSERT_TRUE(note);
  EXPECT_EQ(note->type(), ChatMessageType::VoiceNote);
  EXPECT_EQ(note->contentLength(), 181);
  const auto content = note->mediaContent();
  ASSERT_TRUE(content);
  EXPECT_EQ(std::get<platform::Bytes>(*content).size(), 181 * 50 * kPacket);
}

}  // namespace
