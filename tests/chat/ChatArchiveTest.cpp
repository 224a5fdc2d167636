/*
 * Checks how a chat is written to disk and read back, and which damaged or odd archives are
 * refused. A chat is turned into a snapshot, the snapshot into a dictionary or straight into
 * bytes, and reading goes the other way, either through a decoded tree or in place. Media lie in
 * files of their own, and the archive holds just their names. ChatTestHome comes first in the
 * tests that use the chat and media folders, since saving and deleting work on them. Several tests
 * compare two routes to the same result, so a change to one route has to be made to the other as
 * well.
 */
#include "chat/ChatArchive.h"

#include <gtest/gtest.h>

#include <limits>

#include "chat/Chat.h"
#include "chat/ChatFileNames.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/ui/Color.h"
#include "tests/chat/ChatTestHome.h"

namespace zuvo {
namespace {

using platform::Bytes;
using platform::Date;
using platform::Value;
using platform::ValueDict;
using platform::ui::Color;
using platform::ui::Image;
using testing::ChatTestHome;
using testing::TempDir;

// A stand-in for the media layer's video export: writes "3gp" and the source's size, at once.
class ScopedFakeExporter {
public:
  // The exporter is one static hook shared by all messages, so it must be in place before a chat
  // with an outgoing video is saved. Calling done at once means that no test has to wait for an
  // export.
  ScopedFakeExporter() {
    ChatMediaMessage::setVideoExporter(
        [](const std::filesystem::path& source, const std::filesystem::path& target, std::function<void(bool)> done) {
          TempDir::writeFile(target, "3gp:" + std::to_string(std::filesystem::file_size(source)));
          done(true);
        });
  }
  // An empty function takes the hook out again, so a later test does not write its exports here.
  ~ScopedFakeExporter() { ChatMediaMessage::setVideoExporter({}); }
};

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::shared_ptr<ChatMediaMessage> make(std::int32_t id, ChatMessageType type, bool outgoing, ChatMessageStatus status,
                                       double date) {
  // Fields not set here keep their defaults; media, texts and addresses are added by the tests
  // through the setters.
  ChatMediaMessage::Fields f;
  f.Id = id;
  f.type = type;
  f.isOutgoing = outgoing;
  f.status = status;
  f.dateSentOrReceived = Date{date};
  return ChatMediaMessage::initWithId(f);
}

// Every archived field of two messages agrees.
void expectSameArchivedFields(const ChatMediaMessage& a, const ChatMediaMessage& b) {
  // Media content is left out because it is not in the archive; it is compared after it has been
  // loaded from its file.
  const auto x = a.fields();
  const auto y = b.fields();
  EXPECT_EQ(x.Id, y.Id);
  EXPECT_EQ(x.type, y.type);
  EXPECT_EQ(x.fromName, y.fromName);
  EXPECT_EQ(x.message, y.message);
  EXPECT_EQ(x.contentFilePath, y.contentFilePath);
  EXPECT_EQ(x.thumbnailFilePath, y.thumbnailFilePath);
  EXPECT_EQ(x.contentUrl, y.contentUrl);
  EXPECT_EQ(x.thumbnailUrl, y.thumbnailUrl);
  EXPECT_EQ(x.contentLength, y.contentLength);
  EXPECT_EQ(x.numBytesContent, y.numBytesContent);
  EXPECT_EQ(x.numBytesThumbnail, y.numBytesThumbnail);
  EXPECT_EQ(x.dateSentOrReceived, y.dateSentOrReceived);
  EXPECT_EQ(x.isOutgoing, y.isOutgoing);
  EXPECT_EQ(x.status, y.status);
  EXPECT_EQ(x.unheardAudio, y.unheardAudio);
}

bool samePixels(const Image& a, const Image& b) {
  // The sizes are compared first because std::equal reads as many pixels from b as a has, and
  // would run past the end of a smaller b.
  if (a.width() != b.width() || a.height() != b.height()) return false;
  return std::equal(a.pixels(), a.pixels() + a.width() * a.height(), b.pixels());
}

// One chat holds a message of each kind along with extreme ids, a date before the epoch, an empty
// and a null text and a type number with no name. It is saved, checked on disk, saved again and
// read back.
TEST(ChatArchiveTest, EveryMessageKindRoundTripsWithItsMediaFiles) {
  ChatTestHome home;
  ScopedFakeExporter exporter;
  // Small plain pictures are enough, because they are stored as PNG, which loses nothing, and can
  // be compared pixel by pixel afterwards.
  const Image photo = Image::solid(6, 4, Color{0.2, 0.4, 0.6, 1.0});
  const Image thumb = Image::solid(3, 3, Color{1.0, 0.0, 0.0, 1.0});
  // The zero byte and 0xFF show that the content is handled as bytes and not as text. The length 7
  // is needed because the zero byte would otherwise end the string at once.
  const Bytes movie = bytesOf(std::string("\0movie\xff", 7));
  const Bytes voice(29 * 3, 0x5A);

  auto chat = Chat::initWithParticipants({ChatParticipant::initWithFirstName("Ann", "Lee", "+1 555 000 0001"),
                                          ChatParticipant::initWithFirstName("", "", "5550000002")});
  const std::string id = chat->Id();

  // The fraction has more digits than milliseconds would keep, so a rounded date would fail the
  // comparison.
  auto emptyText = make(-7, ChatMessageType::Text, true, ChatMessageStatus::Delivered, 1767225600.123456789);
  emptyText->setMessage(std::string());  // empty, not null
  auto nullText =
      make(std::numeric_limits<std::int32_t>::min(), ChatMessageType::Text, false, ChatMessageStatus::Received, -1.5);
  // The literal is split because the b after \xB6 is a hex digit and would be taken into the
  // escape.
  nullText->setFromName(
      std::string("B\xC3\xB6"
                  "b"));
  auto image = make(11, ChatMessageType::Image, true, ChatMessageStatus::InTransit, 1767225601);
  image->setMediaContent(photo);
  image->setThumbnail(thumb);
  image->setNumBytesContent(999);
  auto outVideo = make(12, ChatMessageType::Video, true, ChatMessageStatus::New, 1767225602);
  outVideo->setMediaContent(movie);
  outVideo->setThumbnail(thumb);
  outVideo->setContentLength(9);
  // A received video that has not been fetched: it has a thumbnail and addresses but no content,
  // so saving writes a thumbnail file and nothing else for it.
  auto inVideo = make(13, ChatMessageType::Video, false, ChatMessageStatus::Received, 1767225603);
  inVideo->setThumbnail(thumb);
  inVideo->setContentUrl(std::string("http://127.0.0.1:1/get/13"));
  inVideo->setThumbnailUrl(std::string("http://127.0.0.1:1/get/13p"));
  inVideo->setContentLength(5);
  auto note = make(std::numeric_limits<std::int32_t>::max(), ChatMessageType::VoiceNote, false,
                   ChatMessageStatus::Received, 1767225604);
  note->setMediaContent(voice);
  note->setUnheardAudio(true);
  note->setContentUrl(std::string("http://127.0.0.1:1/get/n"));
  // A type number outside the named kinds must keep its value and not be turned into text or
  // refused.
  auto unknown = make(0, static_cast<ChatMessageType>(9), true, ChatMessageStatus::Unconfirmed, 1767225605);
  const std::vector<std::shared_ptr<ChatMediaMessage>> all = {emptyText, nullText, image,  outVideo,
                                                              inVideo,   note,     unknown};
  for (const auto& m : all) ASSERT_TRUE(chat->addMessage(m));
  chat->setHasUnread(true);
  chat->setLastPTTDate(Date{1767225700.5});

  ASSERT_TRUE(chat->save());

  // Media files: named by chat and message id, the image and the thumbnails as PNG.
  const auto media = home.mediaFolder();
  const std::string maxId = std::to_string(std::numeric_limits<std::int32_t>::max());
  // Messages without media leave no file. The outgoing video leaves three: the original, the
  // exported copy and the thumbnail. In sorted order "_11.jpg" comes before "_11_thumb.jpg",
  // because a full stop sorts before an underscore.
  EXPECT_EQ(ChatTestHome::names(media),
            (std::vector<std::string>{id + "_11.jpg", id + "_11_thumb.jpg", id + "_12.3gp", id + "_12.mov",
                                      id + "_12_thumb.jpg", id + "_13_thumb.jpg", id + "_" + maxId + ".zvm"}));
  EXPECT_EQ(image->contentFilePath(), id + "_11.jpg");
  // The name ends in .jpg but the bytes are a PNG, so a reader has to go by the content and not by
  // the ending.
  EXPECT_EQ(TempDir::readFile(media / (id + "_11.jpg")).substr(0, 4), "\x89PNG");
  EXPECT_EQ(TempDir::readFile(media / (id + "_12.mov")), std::string("\0movie\xff", 7));
  // 0x5A is the letter Z, and three packets of 29 bytes make 87 of them.
  EXPECT_EQ(TempDir::readFile(media / (id + "_" + maxId + ".zvm")), std::string(29 * 3, 'Z'));
  // The export path is a full path, while contentFilePath above is a bare name that has to be
  // joined with the media folder.
  EXPECT_EQ(outVideo->exportFilePath(), media / (id + "_12.3gp"));
  EXPECT_EQ(outVideo->videoExportState(), ChatMediaMessage::VideoExportState::Finished);
  EXPECT_EQ(ChatTestHome::names(home.chatsFolder()), (std::vector<std::string>{id + ".chat"}));

  // Saving again writes no media file.
  TempDir::writeFile(media / (id + "_" + maxId + ".zvm"), "kept");
  // The voice note's file now says "kept" in place of the voice. If saving wrote media again, that
  // text would be overwritten.
  ASSERT_TRUE(chat->save());
  EXPECT_EQ(TempDir::readFile(media / (id + "_" + maxId + ".zvm")), "kept");

  auto read = ChatArchive::readFile(home.chatsFolder() / (id + ".chat"));
  ASSERT_EQ(read.status, ChatArchive::ReadResult::Status::Loaded);
  const auto back = read.chat;
  EXPECT_EQ(back->Id(), id);
  EXPECT_EQ(back->dateCreated(), chat->dateCreated());
  EXPECT_TRUE(back->hasUnread());
  EXPECT_EQ(back->lastPTTDate(), Date{1767225700.5});
  ASSERT_EQ(back->numParticipants(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back->participantAtIndex(i)->firstName(), chat->participantAtIndex(i)->firstName());
    EXPECT_EQ(back->participantAtIndex(i)->lastName(), chat->participantAtIndex(i)->lastName());
    EXPECT_EQ(back->participantAtIndex(i)->phoneNumber(), chat->participantAtIndex(i)->phoneNumber());
    EXPECT_EQ(back->participantAtIndex(i)->addressBookNumber(), chat->participantAtIndex(i)->addressBookNumber());
  }
  ASSERT_EQ(back->numMessages(), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    expectSameArchivedFields(*back->messageAtIndex(i), *all[i]);
    // Reading the archive loads no media, which keeps opening a chat with many pictures cheap. The
    // export path is not archived either.
    EXPECT_FALSE(back->messageAtIndex(i)->mediaContent());
    EXPECT_FALSE(back->messageAtIndex(i)->exportFilePath());
  }
  // Empty and null are different texts and must stay so: the first message was given an empty
  // text, the second none.
  EXPECT_EQ(back->messageAtIndex(0)->message(), std::string());
  EXPECT_EQ(back->messageAtIndex(1)->message(), std::nullopt);

  // Media come back from their files on demand.
  auto backImage = back->messageAtIndex(2);
  // The thumbnail and the content are loaded by separate calls, so a list can show thumbnails
  // without reading the full media.
  backImage->loadMediaThumbnailsFromFiles();
  backImage->loadMediaFromFile();
  ASSERT_TRUE(backImage->thumbnail());
  EXPECT_TRUE(samePixels(*backImage->thumbnail(), thumb));
  ASSERT_TRUE(backImage->mediaContent());
  EXPECT_TRUE(samePixels(std::get<Image>(*backImage->mediaContent()), photo));
  auto backVideo = back->messageAtIndex(3);
  backVideo->loadMediaFromFile();
  EXPECT_EQ(std::get<Bytes>(*backVideo->mediaContent()), movie);
  auto backText = back->messageAtIndex(0);
  // Loading is also allowed on a message that has no media, and leaves it without content.
  backText->loadMediaFromFile();
  EXPECT_FALSE(backText->mediaContent());
}

// A chat archive written by an earlier build: the format and every key must keep reading the same,
// and writing the chat again must give the same bytes.
TEST(ChatArchiveTest, TheGoldenArchiveReadsAndWritesBackByteForByte) {
  const std::string golden = TempDir::readFile(std::filesystem::path(ZUVO_CHAT_TEST_DATA) / "golden.chat");
  ASSERT_FALSE(golden.empty());
  const Bytes bytes(golden.begin(), golden.end());
  auto chat = ChatArchive::decode(bytes);
  ASSERT_TRUE(chat);
  const std::string id = "0123456789ABCDEF0123456789ABCDEF";
  EXPECT_EQ(chat->Id(), id);
  EXPECT_EQ(chat->dateCreated(), Date{1767225000.5});
  EXPECT_EQ(chat->lastPTTDate(), Date{1767225700.5});
  EXPECT_TRUE(chat->hasUnread());
  ASSERT_EQ(chat->numParticipants(), 2u);
  EXPECT_EQ(chat->participantAtIndex(0)->fullName(), "Ann Lee");
  EXPECT_EQ(chat->participantAtIndex(0)->phoneNumber(), "5550000001");
  EXPECT_EQ(chat->participantAtIndex(0)->addressBookNumber(), "+1 555 000 0001");
  ASSERT_EQ(chat->numMessages(), 7u);
  // Returns a copy of the message's fields, so the checks below can name them directly.
  const auto m = [&](size_t i) { return chat->messageAtIndex(i)->fields(); };
  EXPECT_EQ(m(0).Id, -7);
  EXPECT_EQ(m(0).message, std::string());
  EXPECT_EQ(m(0).status, ChatMessageStatus::Delivered);
  EXPECT_EQ(m(1).Id, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(m(1).message, std::nullopt);
  EXPECT_EQ(m(1).fromName,
            "B\xC3\xB6"
            "b");
  EXPECT_EQ(m(1).dateSentOrReceived, Date{-1.5});
  EXPECT_FALSE(m(1).isOutgoing);
  EXPECT_EQ(m(2).type, ChatMessageType::Image);
  EXPECT_EQ(m(2).contentFilePath, id + "_11.jpg");
  EXPECT_EQ(m(2).thumbnailFilePath, id + "_11_thumb.jpg");
  EXPECT_EQ(m(2).numBytesContent, 400);
  EXPECT_EQ(m(2).numBytesThumbnail, 80);
  EXPECT_EQ(m(2).status, ChatMessageStatus::InTransit);
  EXPECT_EQ(m(3).type, ChatMessageType::Video);
  EXPECT_EQ(m(3).contentLength, 9);
  EXPECT_EQ(m(4).contentUrl, "http://127.0.0.1:1/g/13");
  EXPECT_EQ(m(4).thumbnailUrl, "http://127.0.0.1:1/g/13p");
  EXPECT_EQ(m(5).Id, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(m(5).type, ChatMessageType::VoiceNote);
  EXPECT_TRUE(m(5).unheardAudio);
  // The unknown type number survives decoding, which the byte comparison at the end also depends
  // on.
  EXPECT_EQ(static_cast<int>(m(6).type), 9);
  EXPECT_EQ(m(6).status, ChatMessageStatus::Unconfirmed);
  // A percent sign, an accented letter and quotes come back as plain text, with no formatting or
  // escaping applied.
  EXPECT_EQ(m(6).message, "%@ \xC3\xA9 \"x\"");
  EXPECT_EQ(m(6).dateSentOrReceived, Date{1767225600.25});
  // Goes further than equal fields: the order of keys, the kinds of numbers and the treatment of
  // absent values must all be as before. Renaming or reordering a key fails here even if reading
  // would still work.
  EXPECT_EQ(ChatArchive::encode(*chat), bytes);
}

// The archive written one message at a time is the archive of the whole tree, byte for byte.
TEST(ChatArchiveTest, TheArchiveWrittenPieceByPieceIsTheTreesArchive) {
  ChatTestHome home;
  // The empty chat covers empty lists and an absent date; the filled one has a participant, both
  // optional chat fields and three messages.
  for (const bool withPeopleAndDates : {false, true}) {
    SCOPED_TRACE(withPeopleAndDates);
    Chat::Participants people;
    if (withPeopleAndDates) people.push_back(ChatParticipant::initWithFirstName("Ann", "Lee", "5550000001"));
    auto chat = Chat::initWithParticipants(people);
    if (withPeopleAndDates) {
      chat->setLastPTTDate(Date{1767225700.5});
      chat->setHasUnread(true);
      for (int i = 0; i < 3; ++i) chat->addMessage(make(i, ChatMessageType::Text, i % 2, ChatMessageStatus::New, i));
    }
    // Both encoders get the same snapshot, so a difference can come only from the encoding.
    const auto state = chat->snapshot();
    EXPECT_EQ(ChatArchive::encodeState(state), platform::KeyedArchive::encode(ChatArchive::chatDictionary(state)));
  }
}

TEST(ChatArchiveTest, TextsWriteNoMediaAndDeletingAnUnsavedChatSucceeds) {
  ChatTestHome home;
  auto chat = Chat::initWithParticipants({ChatParticipant::initWithFirstName("A", "", "5550000001")});
  // Nothing has been saved yet, and the wish that no file be left is already met, so this counts
  // as success and not as a failed removal.
  EXPECT_TRUE(chat->deleteSaved());
  chat->addMessage(ChatMediaMessage::initWithMessage(std::string("hello"), true));
  ASSERT_TRUE(chat->save());
  EXPECT_TRUE(ChatTestHome::names(home.mediaFolder()).empty());
  EXPECT_TRUE(chat->deleteSaved());
  EXPECT_TRUE(ChatTestHome::names(home.chatsFolder()).empty());
}

// The smallest chat that has a participant, a message and a file name. The tests change one entry
// at a time and build a new one for each case, so changes do not add up.
ValueDict sampleChatDictionary() {
  auto chat = Chat::initWithParticipants({ChatParticipant::initWithFirstName("A", "B", "5550000001")});
  auto m = ChatMediaMessage::initWithMessage(std::string("x"), false);
  m->setContentFilePath(std::string("f.jpg"));
  chat->addMessage(m);
  return ChatArchive::chatDictionary(chat->snapshot());
}

// Returns a reference into root, so an assignment changes the archive to be. The messages must be
// a list whose first entry is a dictionary, since neither pointer is checked, and the reference
// ends when that list is replaced or erased.
ValueDict& firstMessage(ValueDict& root) { return *(*root["messages"].asArray())[0].asDict(); }

// A stored name is later joined with the media folder, so it may not lead out of it. A name that
// cannot be used reads as null, and the chat itself still loads.
TEST(ChatArchiveTest, MediaFileNamesReadBackAsBareNamesOrNotAtAll) {
  ChatTestHome home;
  struct Case {
    std::string stored;
    std::optional<std::string> read;
  };
  // An absolute path is cut to its last part, even with a slash at the end: "/somewhere/else/"
  // gives "else". A relative path with folders in it is refused whole, so "sub/7.jpg" does not
  // become "7.jpg". "..", the empty name and a name with a zero byte are refused too, also when
  // the \"..\" is what remains of an absolute path.
  const Case cases[] = {
      {"A_1.jpg", "A_1.jpg"},       {"/var/mobile/Documents/media/7.jpg", "7.jpg"},
      {"/somewhere/else/", "else"}, {"../../etc/passwd", std::nullopt},
      {"sub/7.jpg", std::nullopt},  {"..", std::nullopt},
      {"/", std::nullopt},          {"/a/..", std::nullopt},
      {"", std::nullopt},           {std::string("a\0b", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    ValueDict root = sampleChatDictionary();
    firstMessage(root)["contentFilePath"] = Value(c.stored);
    firstMessage(root)["thumbnailFilePath"] = Value(c.stored);
    auto chat = ChatArchive::chatFromDictionary(root);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->messageAtIndex(0)->contentFilePath(), c.read);
    EXPECT_EQ(chat->messageAtIndex(0)->thumbnailFilePath(), c.read);
  }
}

// A chat is read whole or not at all. Dropping the bad field or message and keeping the rest would
// lose it for good when the chat is next saved.
TEST(ChatArchiveTest, AnyMalformedFieldRefusesTheWholeChat) {
  ChatTestHome home;
  // The unchanged sample has to load; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(ChatArchive::chatFromDictionary(sampleChatDictionary()));
  using Change = std::function<void(ValueDict&)>;
  struct Case {
    const char* what;
    Change change;
    bool loads;
  };
  // The kinds of values count as much as their range. An id of 1.0 is refused although it equals
  // 1, and a flag of 1 is refused although it could mean true. 1LL << 31 is 2147483648, one more
  // than 32 signed bits can hold. Dates have to be finite. Keys that are not known are ignored, so
  // an archive with additional entries still loads.
  const Case cases[] = {
      {"no class", [](ValueDict& r) { r.erase("$class"); }, false},
      {"other class", [](ValueDict& r) { r["$class"] = Value("Preferences"); }, false},
      {"no id", [](ValueDict& r) { r.erase("Id"); }, false},
      {"id with a path", [](ValueDict& r) { r["Id"] = Value("../../../../tmp/AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"); },
       false},
      {"id in lower case", [](ValueDict& r) { r["Id"] = Value(std::string(32, 'a')); }, false},
      {"id too short", [](ValueDict& r) { r["Id"] = Value(std::string(31, 'A')); }, false},
      {"id as number", [](ValueDict& r) { r["Id"] = Value(7); }, false},
      {"no creation date", [](ValueDict& r) { r.erase("dateCreated"); }, false},
      {"creation date as text", [](ValueDict& r) { r["dateCreated"] = Value("today"); }, false},
      {"infinite push-to-talk date",
       [](ValueDict& r) { r["lastPTTDate"] = Value(Date{std::numeric_limits<double>::infinity()}); }, false},
      {"participants not a list", [](ValueDict& r) { r["participants"] = Value(ValueDict{}); }, false},
      {"participant not a dictionary", [](ValueDict& r) { (*r["participants"].asArray())[0] = Value("A"); }, false},
      {"participant name as number",
       [](ValueDict& r) { (*(*r["participants"].asArray())[0].asDict())["firstName"] = Value(3); }, false},
      {"messages missing", [](ValueDict& r) { r.erase("messages"); }, false},
      {"message of another class", [](ValueDict& r) { firstMessage(r)["$class"] = Value("Chat"); }, false},
      {"message id as text", [](ValueDict& r) { firstMessage(r)["Id"] = Value("1"); }, false},
      {"message id beyond 32 bits", [](ValueDict& r) { firstMessage(r)["Id"] = Value(1LL << 31); }, false},
      {"message id as double", [](ValueDict& r) { firstMessage(r)["Id"] = Value(1.0); }, false},
      {"message date missing", [](ValueDict& r) { firstMessage(r).erase("dateSentOrReceived"); }, false},
      {"message date not a number",
       [](ValueDict& r) { firstMessage(r)["dateSentOrReceived"] = Value(Date{std::nan("")}); }, false},
      {"text as bytes", [](ValueDict& r) { firstMessage(r)["message"] = Value(Bytes{1}); }, false},
      {"flag as number", [](ValueDict& r) { r["hasUnread"] = Value(1); }, false},
      // Absent optional fields read as null, false or 0.
      {"no push-to-talk date", [](ValueDict& r) { r.erase("lastPTTDate"); }, true},
      {"no flag", [](ValueDict& r) { r.erase("hasUnread"); }, true},
      {"no sender name", [](ValueDict& r) { firstMessage(r).erase("fromName"); }, true},
      {"no status", [](ValueDict& r) { firstMessage(r).erase("status"); }, true},
      {"extra key", [](ValueDict& r) { r["later"] = Value(1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ValueDict root = sampleChatDictionary();
    c.change(root);
    // The case is tried on the dictionary first and then as bytes, because decode has a reading
    // path of its own that must reach the same verdict.
    EXPECT_EQ(ChatArchive::chatFromDictionary(root) != nullptr, c.loads);
    // The same through the bytes.
    EXPECT_EQ(ChatArchive::decode(platform::KeyedArchive::encode(root)) != nullptr, c.loads);
  }
}

// The id becomes part of file names, so anything but 32 upper-case hex digits must yield no name,
// and then nothing is saved or deleted under it.
TEST(ChatArchiveTest, AChatIdThatIsNoChatIdNeverNamesAFile) {
  ChatTestHome home;
  // Besides the wrong lengths, 3 and 33, and the lower-case letters, two ids have the right length
  // of 32 and end in a slash or a zero byte. A check of the length alone would let those two
  // through.
  const std::string hostile[] = {"../../../../tmp/zuvo-escape",
                                 "",
                                 "ABC",
                                 std::string(32, 'a'),
                                 "0123456789ABCDEF0123456789ABCDE/",
                                 "0123456789ABCDEF0123456789ABCDEF0",
                                 std::string("0123456789ABCDEF0123456789ABCDE\0", 32)};
  for (const auto& id : hostile) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(ChatFileNames::archiveFileName(id));
    EXPECT_FALSE(ChatFileNames::mediaFileName(id, 1, "jpg"));
    EXPECT_FALSE(ChatFileNames::thumbnailFileName(id, 1));
    // A chat can be made in memory with such an id; the refusal comes when a file name is needed.
    auto chat =
        Chat::initWithParticipants({ChatParticipant::initWithFirstName("A", "", "5550000001")}, std::string(id));
    // The voice note gives save() a media file to write, so the media folder checked below would
    // show it if the refusal came too late.
    chat->addMessage(ChatMediaMessage::initWithAudio(Bytes(29, 1), 1, true));
    EXPECT_FALSE(chat->archivePath());
    EXPECT_FALSE(chat->save());
    EXPECT_FALSE(chat->deleteSaved());
    chat->deleteMediaFiles();
  }
  EXPECT_TRUE(ChatTestHome::names(home.chatsFolder()).empty());
  EXPECT_TRUE(ChatTestHome::names(home.mediaFolder()).empty());
  // This is the kind of place the first id would reach if it were simply joined with a folder and
  // given its ending.
  EXPECT_FALSE(std::filesystem::exists("/tmp/zuvo-escape.chat"));
  // A valid id names its files inside the folders.
  const std::string good(32, 'F');
  // The message id is written with its sign, so -5 gives "_-5" and cannot clash with the files of
  // message 5.
  EXPECT_EQ(ChatFileNames::archiveFileName(good), good + ".chat");
  EXPECT_EQ(ChatFileNames::mediaFileName(good, -5, "zvm"), good + "_-5.zvm");
  EXPECT_EQ(ChatFileNames::thumbnailFileName(good, -5), good + "_-5_thumb.jpg");
}

}  // namespace
}  // namespace zuvo

namespace zuvo {
namespace {

// The chat of a payload read through the decoded tree, as a dictionary (empty when none).
ValueDict viaTree(std::span<const std::uint8_t> payload) {
  // Decodes everything first and looks at the chat's fields afterwards. A payload refused by
  // either step gives an empty dictionary, which no loaded chat does, since its class and id are
  // written in any case.
  auto root = platform::KeyedArchive::decodePayload(payload);
  auto chat = root ? ChatArchive::chatFromDictionary(*root) : nullptr;
  return chat ? ChatArchive::chatDictionary(chat->snapshot()) : ValueDict{};
}

ValueDict inPlace(std::span<const std::uint8_t> payload) {
  // Reads the fields straight from the bytes. Both helpers return dictionaries so that chats can
  // be compared by value with ==.
  auto chat = ChatArchive::decodePayload(payload);
  return chat ? ChatArchive::chatDictionary(chat->snapshot()) : ValueDict{};
}

// Reading in place accepts and refuses exactly what the decoded tree does: every truncation and
// every single-byte change of a small archive (tags, lengths, counts, keys, values) gives the same
// chat or none either way.
TEST(ChatArchiveTest, ReadingInPlaceAgreesWithTheDecodedTreeOnEveryDamage) {
  ChatTestHome home;
  ValueDict root = sampleChatDictionary();
  // Unknown keys are where the two ways differ most: the tree decodes their values, while reading
  // in place has to step over them. Nested dictionaries, a list, a flag and a double make it do so
  // for several kinds.
  firstMessage(root)["later"] = Value(ValueDict{{"a", Value(1)}, {"b", Value::array({Value(true)})}});
  (*root["participants"].asArray())[0].asDict()->emplace("zz", Value(2.5));
  const Bytes archive = platform::KeyedArchive::encode(root);
  // Both ways take the payload alone, so the header is cut off.
  const std::vector<std::uint8_t> payload(archive.begin() + platform::KeyedArchive::kHeaderSize, archive.end());
  // Without this, two empty results would agree with each other and the test would pass without
  // reading anything.
  ASSERT_FALSE(inPlace(payload).empty());
  EXPECT_EQ(inPlace(payload), viaTree(payload));
  int agreedLoads = 0;
  // Tries each shorter length from 0 up to one byte less than the whole.
  for (size_t n = 0; n < payload.size(); ++n) {
    const std::span<const std::uint8_t> cut(payload.data(), n);
    ASSERT_EQ(inPlace(cut), viaTree(cut)) << "cut at " << n;
  }
  for (size_t i = 0; i < payload.size(); ++i) {
    // Seven values are tried at each position: small ones and large ones. A byte that already has
    // the value is skipped, since the archive would be unchanged.
    for (std::uint8_t value : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(2), std::uint8_t(5), std::uint8_t(9),
                               std::uint8_t(0x7F), std::uint8_t(0xFF)}) {
      std::vector<std::uint8_t> changed = payload;
      if (changed[i] == value) continue;
      changed[i] = value;
      const ValueDict a = inPlace(changed);
      ASSERT_EQ(a, viaTree(changed)) << "byte " << i << " set to " << int(value);
      // Counts changed archives that still load, so that the agreement is known to cover accepted
      // chats and not just refusals.
      if (!a.empty()) ++agreedLoads;
    }
  }
  EXPECT_GT(agreedLoads, 0);  // some changes (in texts) still load, and load alike
}

// A key twice in one dictionary spoils the chat, known keys and unknown ones alike, as in the
// decoded tree (such archives come only from damage: dictionaries cannot hold a key twice).
TEST(ChatArchiveTest, ARepeatedKeyRefusesTheChat) {
  ChatTestHome home;
  ValueDict root = sampleChatDictionary();
  // The two names differ in their last character, so one letter changed in the bytes makes the
  // same key appear twice. The participant gets such a pair as well.
  firstMessage(root)["later1"] = Value(1);
  firstMessage(root)["later2"] = Value(2);
  (*root["participants"].asArray())[0].asDict()->emplace("extra1", Value("x"));
  (*root["participants"].asArray())[0].asDict()->emplace("extra2", Value("y"));
  // The sample has no push-to-talk date of its own, and the first rename needs this key to be in
  // the bytes.
  root["lastPTTDate"] = Value(Date{5});
  const Bytes archive = platform::KeyedArchive::encode(root);
  // Held as a string so that find and replace can be used on it.
  const std::string payload(archive.begin() + platform::KeyedArchive::kHeaderSize, archive.end());
  // Two different unknown keys side by side are accepted, so the refusals below come from the
  // repeat.
  ASSERT_TRUE(
      ChatArchive::decodePayload(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size())));
  // Same-length renames keep every length right: only the repeat is wrong.
  const std::pair<std::string, std::string> renames[] = {
      {"lastPTTDate", "dateCreated"}, {"later2", "later1"}, {"extra2", "extra1"}};
  for (const auto& [from, to] : renames) {
    SCOPED_TRACE(from);
    std::string changed = payload;
    // Takes the first place where the name occurs. "lastPTTDate" and "dateCreated" both have 11
    // letters, so the replacement moves no byte after it.
    const auto at = changed.find(from);
    ASSERT_NE(at, std::string::npos);
    changed.replace(at, from.size(), to);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(changed.data()), changed.size());
    EXPECT_FALSE(ChatArchive::decodePayload(bytes));
    // The general decoder refuses the repeat too, before the payload is looked at as a chat.
    EXPECT_FALSE(platform::KeyedArchive::decodePayload(bytes));
  }
}

}  // namespace
}  // namespace zuvo
