// Media transfer against the storage stand-in: storage answers matched first in, first out, uploads
// with the storage headers, the chat message only after every slot answered 200, one repeat of a
// failed upload, and the end of a message whose media never reach storage.

#include "MovieClipMaker.h"
#include "chat/ChatImageCodec.h"
#include "chat/ChatMediaCodecs.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/MovieAsset.h"
#include "platform/net/HttpClient.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/MoviePlayerController.h"
#include "services/StorageStandIn.h"
#include "tests/chat/ChatManagerFixture.h"

namespace zuvo::testing {
namespace {

namespace notes_ = chat_notifications;
using platform::Bytes;
using platform::ui::Image;
using Status = ChatMessageStatus;

// Sends media messages through the chat manager to an HTTP storage server run by the test. Sending
// makes the manager ask for storage on the recording link; the test then hands it an answer with
// upload URLs, the manager PUTs the bodies, and the chat message appears on the link. The server
// keeps its objects and requests, so a test can compare what was uploaded with what was announced.
// HTTP answers arrive in real time and need pumpUntil, while request repeats and other timers move
// only with the manual clock.
class ChatMediaTransferTest : public ChatManagerFixture {
protected:
  ChatMediaTransferTest() {
    std::string error;
    // Reported without ASSERT, because the fatal macros return from the function and a constructor
    // does not allow that.
    if (!storage.start(error)) ADD_FAILURE() << "storage stand-in: " << error;
    chat = manager->chatWithParticipantNumbers({kPeer});
  }
  // Runs before the base destructor, so the server stops while the manager still exists.
  ~ChatMediaTransferTest() override { storage.stop(); }

  // A storage answer with `slots` fresh slots of the stand-in.
  wire::control::StorageRespS answer(int slots, bool rrs = false) {
    wire::control::StorageRespS r;
    for (int i = 0; i < slots; ++i) {
      // One URL serves for both PUT and GET, and every slot gets its own, so an object can be
      // traced back to the slot it was sent to.
      const std::string url = storage.newObjectUrl();
      auto* pair = r.add_urlpairs();
      pair->set_geturl(url);
      pair->set_puturl(url);
    }
    r.set_uses3rrs(rrs);
    return r;
  }
  // Takes the part after the last slash, which is the server's name for the object: a URL ending
  // in "/17" gives "17".
  static std::string idOf(const std::string& url) { return url.substr(url.rfind('/') + 1); }

  std::shared_ptr<ChatMediaMessage> photo() {
    // Picture and thumbnail differ in width, 40 against 8, so swapped slots would be noticed.
    auto m = ChatMediaMessage::initWithImageOrVideo(Image::solid(40, 30, platform::ui::Color::rgb(1, 0, 0)),
                                                    Image::solid(8, 8, platform::ui::Color::rgb(0, 0, 1)), 0, true);
    chat->addMessage(m);
    return m;
  }
  std::shared_ptr<ChatMediaMessage> voiceNote(std::uint8_t fill) {
    // 1450 equal bytes; the fill value tells one recording from another once it is in storage.
    auto m = ChatMediaMessage::initWithAudio(Bytes(29 * 50, fill), 1, true);
    chat->addMessage(m);
    return m;
  }
  // Chat messages written so far.
  std::vector<wire::control::ChatMessage> chatMessages() {
    std::vector<wire::control::ChatMessage> out;
    for (const auto& w : link->writes()) out.push_back(w.envelope.chatmessage());
    return out;
  }
  // Counts PUTs whatever their answer, refused ones included.
  size_t puts() {
    size_t n = 0;
    for (const auto& r : storage.requests()) n += r.method == "PUT" ? 1 : 0;
    return n;
  }

  services::StorageStandIn storage;
  std::shared_ptr<Chat> chat;
};

TEST_F(ChatMediaTransferTest, APhotoGoesUpContentAndThumbnailBeforeItsMessage) {
  for (bool rrs : {false, true}) {
    SCOPED_TRACE(rrs);
    // A new link for each round lets the counts of writes and storage requests start from zero.
    link = std::make_shared<FakeChatLink>();
    manager->setControlLink(link);
    auto m = photo();
    manager->sendMessage(m, chat);
    EXPECT_EQ(m->status(), Status::InTransit);
    EXPECT_EQ(link->storageRequests().size(), 1u);
    EXPECT_TRUE(link->writes().empty());
    EXPECT_EQ(manager->numWaitingForUrls(), 1u);

    // The server keeps its requests across rounds, so each round looks only at those after this
    // point.
    const auto before = storage.requests().size();
    const auto r = answer(2, rrs);
    manager->didReceiveStorageResponse(r);
    ASSERT_TRUE(pumpUntil([&] { return link->writes().size() == 1; }));
    const auto requests = storage.requests();
    ASSERT_EQ(requests.size() - before, 2u);
    for (size_t i = before; i < requests.size(); ++i) {
      // The storage class follows the answer's flag: the header names reduced redundancy in the
      // second round and is empty in the first.
      EXPECT_EQ(requests[i].status, 200) << requests[i].problem;
      EXPECT_EQ(requests[i].storageClass, rrs ? "REDUCED_REDUNDANCY" : "");
    }
    // Slot 0 the picture, slot 1 the thumbnail, each a decodable image.
    const auto content = storage.object(idOf(r.urlpairs(0).puturl()));
    const auto thumb = storage.object(idOf(r.urlpairs(1).puturl()));
    ASSERT_TRUE(content && thumb);
    // No JPEG encoder is installed in this test, so the uploaded pictures are read as PNG.
    const auto contentImage = Image::fromPngBytes(Bytes(content->begin(), content->end()));
    const auto thumbImage = Image::fromPngBytes(Bytes(thumb->begin(), thumb->end()));
    ASSERT_TRUE(contentImage && thumbImage);
    EXPECT_EQ(contentImage->width(), 40);
    EXPECT_EQ(thumbImage->width(), 8);

    const auto sent = chatMessages().at(0);
    EXPECT_EQ(sent.msgid(), m->Id());
    EXPECT_EQ(sent.mediatype(), 20);
    // The message names the addresses to fetch from, in slot order: content first, then preview.
    EXPECT_EQ(sent.url(), r.urlpairs(0).geturl());
    EXPECT_EQ(sent.previewurl(), r.urlpairs(1).geturl());
    EXPECT_EQ(sent.message(), "Please upgrade to the newest version of ZuVO");
    // Once written, the message moves from waiting for URLs to waiting for its acknowledgement,
    // which then makes it delivered.
    EXPECT_EQ(manager->numWaitingForUrls(), 0u);
    EXPECT_EQ(manager->numWaitingForAcks(), 1u);
    manager->didReceiveMessageAck(ackOf(m->Id()));
    EXPECT_EQ(m->status(), Status::Delivered);
  }
}

TEST_F(ChatMediaTransferTest, AVoiceNoteIsOnePutOfItsFramesAndHasNoPreview) {
  auto m = voiceNote(7);
  manager->sendMessage(m, chat);
  // The answer offers two slots though a voice note needs one; the second stays unused.
  const auto r = answer(2);
  manager->didReceiveStorageResponse(r);
  ASSERT_TRUE(pumpUntil([&] { return link->writes().size() == 1; }));
  EXPECT_EQ(puts(), 1u);
  EXPECT_EQ(storage.object(idOf(r.urlpairs(0).puturl())), std::string(29 * 50, '\7'));
  const auto sent = chatMessages().at(0);
  EXPECT_EQ(sent.mediatype(), 11);
  EXPECT_EQ(sent.attachmentext(), "zvm");
  EXPECT_FALSE(sent.has_previewurl());
  EXPECT_EQ(sent.length(), 1);
  EXPECT_EQ(sent.attachmentsize(), 29 * 50);
}

TEST_F(ChatMediaTransferTest, AnswersGoToWaitingMessagesInTheOrderTheyWereSent) {
  manager->didReceiveStorageResponse(answer(2));  // nobody waits: ignored
  EXPECT_EQ(puts(), 0u);
  auto first = voiceNote(1);
  auto second = voiceNote(2);
  manager->sendMessage(first, chat);
  manager->sendMessage(second, chat);
  EXPECT_EQ(link->storageRequests().size(), 2u);
  // Had the early answer been kept, the first message would have taken its slot and the URL check
  // at the end would fail.
  const auto a = answer(2);
  const auto b = answer(2);
  manager->didReceiveStorageResponse(a);
  manager->didReceiveStorageResponse(b);
  ASSERT_TRUE(pumpUntil([&] { return link->writes().size() == 2; }));
  EXPECT_EQ(storage.object(idOf(a.urlpairs(0).puturl())), std::string(29 * 50, '\1'));
  EXPECT_EQ(storage.object(idOf(b.urlpairs(0).puturl())), std::string(29 * 50, '\2'));
  // Looks up each message by id, so the test does not depend on which upload ends first.
  for (const auto& sent : chatMessages()) {
    EXPECT_EQ(sent.url(), (sent.msgid() == first->Id() ? a : b).urlpairs(0).geturl());
  }
}

// A failed attempt is repeated once with all slots; the message goes out once, or ends unconfirmed.
TEST_F(ChatMediaTransferTest, AFailedUploadIsRepeatedOnceThenTheMessageIsUnconfirmed) {
  struct Case {
    int failingPuts;
    size_t expectedPuts;
    size_t messagesSent;
    Status status;
  };
  // An attempt has two PUTs and there are at most two attempts, hence 4 in both cases. One failure
  // spoils the first attempt, and the repeat sends both slots again and succeeds. Three failures
  // use up the first attempt and one PUT of the second, so no message goes out.
  for (const Case c : {Case{1, 4, 1, Status::InTransit}, Case{3, 4, 0, Status::Unconfirmed}}) {
    SCOPED_TRACE(c.failingPuts);
    link = std::make_shared<FakeChatLink>();
    manager->setControlLink(link);
    // The recorder lives as long as the test, so it is emptied to count this round's notifications
    // alone.
    notes.clear();
    const auto before = puts();
    storage.failNextPuts(c.failingPuts, 500);
    auto m = photo();
    manager->sendMessage(m, chat);
    manager->didReceiveStorageResponse(answer(2));
    // In the first case the status is InTransit from the send on, so the PUT count ends the wait.
    // The pumping after it also leaves time for the chat message to be written.
    ASSERT_TRUE(pumpUntil([&] { return puts() - before == c.expectedPuts && m->status() == c.status; }));
    pumpFor(100);  // nothing further arrives
    EXPECT_EQ(puts() - before, c.expectedPuts);
    EXPECT_EQ(link->writes().size(), c.messagesSent);
    EXPECT_EQ(m->status(), c.status);
    EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), c.messagesSent ? 0u : 1u);
    EXPECT_EQ(manager->numWaitingForUrls(), 0u);
  }
}

TEST_F(ChatMediaTransferTest, AnAnswerWithTooFewSlotsOrAnUnusableUrlEndsUnconfirmed) {
  auto tooFew = photo();
  manager->sendMessage(tooFew, chat);
  // A photo needs two slots, one for the picture and one for the thumbnail.
  manager->didReceiveStorageResponse(answer(1));
  ASSERT_TRUE(pumpUntil([&] { return tooFew->status() == Status::Unconfirmed; }));

  // A voice note is content with one slot, so only the kind of URL can make this one fail.
  auto notHttp = voiceNote(3);
  manager->sendMessage(notHttp, chat);
  wire::control::StorageRespS r;
  auto* pair = r.add_urlpairs();
  pair->set_geturl("file:///etc/passwd");
  pair->set_puturl("file:///tmp/zuvo-must-not-exist");
  r.set_uses3rrs(false);
  manager->didReceiveStorageResponse(r);
  ASSERT_TRUE(pumpUntil([&] { return notHttp->status() == Status::Unconfirmed; }));
  EXPECT_FALSE(std::filesystem::exists("/tmp/zuvo-must-not-exist"));
  EXPECT_TRUE(link->writes().empty());
  EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 2u);
}

TEST_F(ChatMediaTransferTest, WithoutAnyStorageAnswerSixRequestsGoOutThenTheMessageFails) {
  auto m = voiceNote(4);
  const double start = clock->monotonic();
  manager->sendMessage(m, chat);
  // Just before the limit: requests went out at 0, 20, 40, 60, 80 and 100 seconds, and the message
  // fails at 120 instead of asking a seventh time.
  advance(119);
  EXPECT_EQ(m->status(), Status::InTransit);
  advance(2);
  const auto requests = link->storageRequests();
  ASSERT_EQ(requests.size(), 6u);
  for (size_t i = 0; i < requests.size(); ++i) EXPECT_DOUBLE_EQ(requests[i] - start, 20.0 * double(i));
  EXPECT_EQ(m->status(), Status::Unconfirmed);
  EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 1u);
  EXPECT_EQ(manager->numWaitingForUrls(), 0u);
  // Five more intervals pass without a request, so the repeating has really ended.
  advance(100);
  EXPECT_EQ(link->storageRequests().size(), 6u);
}

TEST_F(ChatMediaTransferTest, AVideoIsUploadedFromItsFinishedExport) {
  // Holds the exporter's completion call, so the test decides when the export is finished.
  std::function<void(bool)> finish;
  ChatMediaMessage::setVideoExporter(
      [&](const std::filesystem::path&, const std::filesystem::path& target, std::function<void(bool)> done) {
        // The target file is there before the completion call, so the upload has to wait for the
        // call and not just for the file.
        TempDir::writeFile(target, "3gp bytes");
        finish = std::move(done);
      });
  auto m = ChatMediaMessage::initWithImageOrVideo(Bytes{'m', 'o', 'v'},
                                                  Image::solid(8, 8, platform::ui::Color::rgb(0, 1, 0)), 3, true);
  chat->addMessage(m);
  manager->sendMessage(m, chat);  // saving the chat starts the export
  ASSERT_TRUE(finish);
  const auto r = answer(2);
  manager->didReceiveStorageResponse(r);
  advance(5);
  EXPECT_EQ(puts(), 0u);  // waits for the export
  finish(true);
  // The upload may wait on a timer, and timers fire only when the test moves the clock.
  advance(1);
  ASSERT_TRUE(pumpUntil([&] { return link->writes().size() == 1; }));
  EXPECT_EQ(storage.object(idOf(r.urlpairs(0).puturl())), "3gp bytes");
  EXPECT_EQ(chatMessages().at(0).mediatype(), 30);
  EXPECT_EQ(chatMessages().at(0).attachmentext(), "3gp");
  // The exporter is set for the whole class and captures locals of this test by reference, so it
  // must not outlive the test.
  ChatMediaMessage::setVideoExporter({});
}

// A receiver fetches no media body larger than kMaxMediaBytes, so a bigger export is not uploaded:
// it would show delivered and never open. The message ends unconfirmed.
TEST_F(ChatMediaTransferTest, AVideoLargerThanAReceiverFetchesIsNotUploaded) {
  ChatMediaMessage::setVideoExporter(
      [&](const std::filesystem::path&, const std::filesystem::path& target, std::function<void(bool)> done) {
        TempDir::writeFile(target, "");
        // Sets the length to one byte over the limit without writing that much data. The file has
        // to exist first, hence the empty write.
        std::filesystem::resize_file(target, ChatManager::kMaxMediaBytes + 1);
        done(true);
      });
  auto m = ChatMediaMessage::initWithImageOrVideo(Bytes{'m', 'o', 'v'},
                                                  Image::solid(8, 8, platform::ui::Color::rgb(0, 1, 0)), 3, true);
  chat->addMessage(m);
  manager->sendMessage(m, chat);
  manager->didReceiveStorageResponse(answer(2));
  // The condition moves the clock on every turn, so timers run while real time passes for the main
  // loop.
  ASSERT_TRUE(pumpUntil([&] {
    advance(0.5);
    return m->status() == Status::Unconfirmed;
  }));
  EXPECT_EQ(puts(), 0u);
  EXPECT_TRUE(link->writes().empty());
  EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 1u);
  ChatMediaMessage::setVideoExporter({});
}

// The client's own codecs: photos and thumbnails travel as JPEG at quality 1.0 with the sizes the
// message reports, and a real movie goes up as its pass-through 3GPP export.
TEST_F(ChatMediaTransferTest, WithTheMediaLayerPhotosGoAsJpegAndVideosAsTheir3gppExport) {
  // Installs codecs that are shared by the whole process; the end of the test takes them out
  // again.
  installChatMediaCodecs();
  using platform::media::ImageCodec;
  auto m = photo();
  manager->sendMessage(m, chat);
  auto r = answer(2);
  manager->didReceiveStorageResponse(r);
  ASSERT_TRUE(pumpUntil([&] { return link->writes().size() == 1; }));
  const auto content = storage.object(idOf(r.urlpairs(0).puturl()));
  const auto thumb = storage.object(idOf(r.urlpairs(1).puturl()));
  ASSERT_TRUE(content && thumb);
  const Bytes contentBytes(content->begin(), content->end());
  const Bytes thumbBytes(thumb->begin(), thumb->end());
  EXPECT_TRUE(ImageCodec::looksLikeJpeg(contentBytes));
  EXPECT_TRUE(ImageCodec::looksLikeJpeg(thumbBytes));
  EXPECT_EQ(ImageCodec::decode(contentBytes)->width(), 40);
  // The size the message reports has to match the bytes in storage exactly, and the same figures
  // are sent to the receiver.
  EXPECT_EQ(m->numBytesContent(), static_cast<std::int32_t>(contentBytes.size()));
  EXPECT_EQ(m->numBytesThumbnail(), static_cast<std::int32_t>(thumbBytes.size()));
  EXPECT_EQ(chatMessages().at(0).attachmentsize(), m->numBytesContent());
  EXPECT_EQ(chatMessages().at(0).previewsize(), m->numBytesThumbnail());

  MovieClip clip;
  clip.path = home.mediaFolder().parent_path() / "clip.mov";
  ASSERT_TRUE(makeMovieClip(clip));
  const std::string movie = TempDir::readFile(clip.path);
  auto video = ChatMediaMessage::initWithImageOrVideo(Bytes(movie.begin(), movie.end()),
                                                      Image::solid(8, 8, platform::ui::Color::rgb(0, 1, 0)), 2, true);
  chat->addMessage(video);
  manager->sendMessage(video, chat);  // saving the chat starts the export
  r = answer(2);
  manager->didReceiveStorageResponse(r);
  // Lets work on the background queue finish before the main loop is turned for the upload.
  platform::WorkQueue::global(platform::WorkQueue::Priority::Background).drain();
  ASSERT_TRUE(pumpUntil([&] {
    advance(0.5);
    // The photo's message is already on this link, so the video's is the second.
    return link->writes().size() == 2;
  }));
  ASSERT_TRUE(video->exportFilePath());
  const std::string exported = TempDir::readFile(*video->exportFilePath());
  EXPECT_EQ(storage.object(idOf(r.urlpairs(0).puturl())), exported);
  EXPECT_NE(exported, movie) << "a 3GPP file, not the movie as recorded";
  auto asset = platform::media::MovieAsset::openBytes(Bytes(exported.begin(), exported.end()));
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->width(), clip.width);
  // The content size stays that of the movie as it was handed in, not that of the exported file
  // that was uploaded.
  EXPECT_EQ(video->numBytesContent(), static_cast<std::int32_t>(movie.size()));

  // Later tests in the same process count on the defaults, such as pictures uploaded as PNG.
  ChatImageCodec::setJpegEncoder({});
  ChatMediaMessage::setVideoExporter({});
  platform::ui::MoviePlayerController::setMovieOpener({});
  Image::setFileDecoder({});
}

TEST_F(ChatMediaTransferTest, AMessageWhoseChatWasDeletedDuringTheUploadIsDropped) {
  storage.setDelay(0.5);  // on the manual clock: the answer waits until the test moves it
  auto m = voiceNote(5);
  manager->sendMessage(m, chat);
  manager->didReceiveStorageResponse(answer(2));
  // Waits until the PUT is under way, so that the deletion falls in the middle of the upload.
  ASSERT_TRUE(pumpUntil([&] { return manager->httpClient()->pendingCount() == 1; }));
  manager->deleteChat(chat->Id());
  bool answered = false;
  for (int i = 0; i < 2000 && !answered; ++i) {
    clock->advance(0.1);
    platform::RunLoop::main().runUntilIdle();
    // Both are needed: the server has seen the PUT and the client has no request open. The clock
    // has to pass the half second of delay first, at 0.1 a turn.
    answered = puts() == 1 && manager->httpClient()->pendingCount() == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(answered);
  pumpFor(50);
  EXPECT_TRUE(link->writes().empty());
  // The message is dropped silently, with neither a chat message nor a failure notice.
  EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 0u);
  // The end of the upload must not save the deleted chat again.
  EXPECT_TRUE(ChatTestHome::names(home.chatsFolder()).empty());
}

}  // namespace
}  // namespace zuvo::testing
