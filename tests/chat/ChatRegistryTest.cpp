/*
 * Drives ChatManager against a real chats folder on disk and checks how chats are found, loaded,
 * saved, deleted and listed. A chat's id is a hash of its participants' numbers, and that id names
 * its archive, so one set of people leads to one object and one file. Tests that need a restart
 * let a manager go out of scope and build another over the same folder, since loading happens on
 * construction. Damage, stale copies and leftovers are therefore planted between two managers.
 * Assertions look at the manager, the folder and the captured log, because a wrong result in one
 * can hide behind a right one in another.
 */
#include <gtest/gtest.h>

#include <map>

#include "chat/ChatArchive.h"
#include "chat/ChatArchiveFolder.h"
#include "chat/ChatManager.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/ui/Color.h"
#include "tests/chat/ChatTestHome.h"
#include "tests/chat/UnreadableFile.h"

namespace zuvo {
namespace {

using platform::Bytes;
using platform::Date;
using platform::ui::Image;
using testing::ChatTestHome;
using testing::TempDir;

// Stands in for the contacts store. The full-name lookup finds nothing, so any name a chat shows
// was built from the first and last name returned by lookupPhoneNumber.
class FakeContactNames final : public ChatContactNames {
public:
  // Keyed by the stripped number, such as 5550000001. The lookup is exact, so an entry written
  // with punctuation or a country prefix would not be found.
  std::map<std::string, Name> people;
  std::optional<Name> lookupPhoneNumber(const std::string& stripped) override {
    auto it = people.find(stripped);
    if (it == people.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> lookupPhoneNumberAsFullName(const std::string&) override { return std::nullopt; }
};

// Id and date are given by the caller because the tests identify messages by id and order chats by
// date.
std::shared_ptr<ChatMediaMessage> text(std::int32_t id, double date) {
  ChatMediaMessage::Fields f;
  f.Id = id;
  f.message = "m";
  f.dateSentOrReceived = Date{date};
  return ChatMediaMessage::initWithId(f);
}

// Each test gets a fresh home before its body runs. Managers are locals of the test bodies, so
// they are gone before the home is.
class ChatRegistryTest : public ::testing::Test {
protected:
  std::string archiveName(const std::string& id) { return id + ".chat"; }
  std::filesystem::path archive(const std::string& id) { return home.chatsFolder() / archiveName(id); }
  std::vector<std::string> chatFiles() { return ChatTestHome::names(home.chatsFolder()); }

  // The own number matters: its area code 555 completes shorter numbers, so 123-4567 becomes
  // 5551234567.
  ChatTestHome home{"us", "5551234567"};
};

TEST_F(ChatRegistryTest, TheSamePeopleFindOneChatAndOthersGetANewOne) {
  ChatManager manager;
  auto names = std::make_shared<FakeContactNames>();
  names->people["5550000001"] = {"Ann", "Lee"};
  manager.setContactNames(names);

  auto chat = manager.chatWithParticipantNumbers({"5550000001", "+1 (555) 000-0002"});
  // The same two people in reverse order and other spellings: 1-555-000-0001 strips to 5550000001.
  // Comparing pointers shows that the existing object came back, not an equal copy.
  EXPECT_EQ(manager.chatWithParticipantNumbers({"555 000 0002", "1-555-000-0001"}), chat);
  EXPECT_EQ(manager.getChat(chat->Id()), chat);
  // No save was asked for, so the single file shows that creating a chat already writes its
  // archive, and that the second lookup wrote none.
  EXPECT_EQ(chatFiles(), (std::vector<std::string>{archiveName(chat->Id())}));
  // Names from the contacts store; an unknown number names its participant.
  ASSERT_EQ(chat->numParticipants(), 2u);
  EXPECT_EQ(chat->participantAtIndex(0)->fullName(), "Ann Lee");
  EXPECT_EQ(chat->participantAtIndex(1)->firstName(), "5550000002");
  EXPECT_EQ(chat->participantAtIndex(1)->lastName(), "");
  EXPECT_EQ(chat->participantAtIndex(1)->fullName(), "5550000002");
  EXPECT_EQ(chat->participantNumbers(), (std::vector<std::string>{"5550000001", "5550000002"}));

  auto other = manager.chatWithParticipantNumbers({"5550000001"});
  EXPECT_NE(other, chat);
  EXPECT_EQ(manager.numChats(), 2u);
  EXPECT_EQ(chatFiles().size(), 2u);

  // createChat under an id that is taken returns that chat unchanged.
  EXPECT_EQ(manager.createChatWithParticipantNumbers({"5559999999"}, chat->Id()), chat);
  EXPECT_EQ(manager.getChat("no such chat"), nullptr);
}

TEST_F(ChatRegistryTest, ChatWithParticipantsRewritesTheirNumbersAndFindsTheSameChat) {
  ChatManager manager;
  auto given = ChatParticipant::initWithFirstName("Ann", "", "123-4567");
  // The participant itself drops only the punctuation. The area code is added later, when the
  // manager takes the number in.
  ASSERT_EQ(given->phoneNumber(), "1234567");
  auto chat = manager.chatWithParticipants({given});
  EXPECT_EQ(given->phoneNumber(), "5551234567");  // the caller sees the stripped form
  EXPECT_NE(chat->participantAtIndex(0), given);  // the chat has participants of its own
  EXPECT_EQ(chat->participantAtIndex(0)->phoneNumber(), "5551234567");
  EXPECT_EQ(manager.chatWithParticipantNumbers({"+1 555 123 4567"}), chat);
  EXPECT_EQ(manager.chatWithParticipants({ChatParticipant::initWithFirstName("", "", "5551234567")}), chat);
}

// An own number of unusual length: the stripped form of the stripped form differs, so the id of
// a chat recomputed from its participants differs from the id it was looked up under.
TEST(ChatRegistryUnusualNumberTest, AChatKeepsTheIdItWasFoundByAndIsNeverReplaced) {
  ChatTestHome home("br", "34242445");
  // The own number has eight digits, so the seven-digit 8250793 gains its leading 3. Both this and
  // the differing hashes are preconditions: if the two ids were equal, the test could not tell
  // which one the chat kept.
  ASSERT_EQ(PhoneContacts::canonicalize("8250793", PhoneContacts::getMyNumber()), "38250793");
  ASSERT_NE(Chat::hashForParticipantNumbers({"38250793"}), Chat::hashForParticipantNumbers({"8250793"}));
  std::string id;
  {
    ChatManager manager;
    auto chat = manager.chatWithParticipantNumbers({"8250793"});
    id = chat->Id();
    EXPECT_EQ(id, Chat::hashForParticipantNumbers({"8250793"}));
    ASSERT_TRUE(chat->addMessage(text(1, 100)));
    ASSERT_TRUE(manager.saveChat(chat));
    // Looked up again after a message was added: a replacement chat would be another object with
    // no messages, hence the checks on pointer and count.
    EXPECT_EQ(manager.chatWithParticipantNumbers({"8250793"}), chat);
    EXPECT_EQ(manager.chatWithParticipants({ChatParticipant::initWithFirstName("", "", "8250793")}), chat);
    EXPECT_EQ(chat->numMessages(), 1u);
    EXPECT_EQ(manager.numChats(), 1u);
    EXPECT_EQ(ChatTestHome::names(home.chatsFolder()), (std::vector<std::string>{id + ".chat"}));
  }
  // Starts from the disk alone. Registering the archive under an id recomputed from 38250793 would
  // make this lookup miss and create a second, empty chat.
  ChatManager reloaded;
  auto chat = reloaded.chatWithParticipantNumbers({"8250793"});
  EXPECT_EQ(chat->Id(), id);
  EXPECT_EQ(chat->numMessages(), 1u);
  EXPECT_EQ(reloaded.numChats(), 1u);
}

TEST_F(ChatRegistryTest, LoadingSkipsWhatIsNoChatKeepsItAsideAndLoadsTheRest) {
  std::string first, second, renamed;
  Bytes firstBytes;
  {
    ChatManager manager;
    auto a = manager.chatWithParticipantNumbers({"5550000001"});
    a->addMessage(text(1, 100));
    a->addMessage(text(2, 200));
    ASSERT_TRUE(a->save());
    auto b = manager.chatWithParticipantNumbers({"5550000002"});
    b->addMessage(text(3, 300));
    ASSERT_TRUE(b->save());
    // Not saved explicitly: the file written at its creation is what gets renamed below.
    auto c = manager.chatWithParticipantNumbers({"5550000003"});
    first = a->Id();
    second = b->Id();
    renamed = c->Id();
    const std::string bytes = TempDir::readFile(archive(first));
    firstBytes.assign(bytes.begin(), bytes.end());
  }
  const auto chats = home.chatsFolder();
  // A chat archive under a name that is not its id is registered under the id inside.
  std::filesystem::rename(archive(renamed), chats / "renamed.chat");
  // A stale copy of the second chat under another name loses to the second chat's own file.
  Bytes stale = ChatArchive::encode(*Chat::initWithParticipants({}, second));
  // The stale copies hold no messages, so the count of 1 expected for the second chat shows which
  // file won. Their names start with 0 and zz so that reading files in name order, forwards or
  // backwards, does not decide it.
  TempDir::writeFile(chats / "0-stale.chat", std::string(stale.begin(), stale.end()));
  TempDir::writeFile(chats / "zz-stale.chat", std::string(stale.begin(), stale.end()));

  // The id these people hash to, which puts the damaged file exactly where their new chat must
  // later write.
  const std::string damagedId = Chat::hashForParticipantNumbers({"5550000009"});
  Bytes flipped = firstBytes;
  // One bit in the middle changes while the length stays the same, so a size check alone would not
  // notice.
  flipped[flipped.size() / 2] ^= 0x01;
  const Bytes truncated(firstBytes.begin(), firstBytes.begin() + static_cast<long>(firstBytes.size() / 2));
  // A well-formed keyed archive that holds no chat: decoding succeeds, and it must still be turned
  // down.
  const Bytes foreign = platform::KeyedArchive::encode({{"myPhoneNumber", platform::Value("5551234567")}});
  const std::map<std::string, Bytes> bad = {
      {damagedId + ".chat", flipped},
      {"truncated.chat", truncated},
      {"foreign.chat", foreign},
      {"empty.chat", {}},
  };
  for (const auto& [name, bytes] : bad) TempDir::writeFile(chats / name, std::string(bytes.begin(), bytes.end()));
  TempDir::writeFile(chats / "notes.txt", "not a chat");
  // A directory with the archive extension, so matching on the name alone is not enough.
  std::filesystem::create_directory(chats / "folder.chat");
  // Leftovers of interrupted writes, one in each folder. Building the manager removes both.
  TempDir::writeFile(chats / ("." + first + ".chat.tmp-Ab12Cd"), "half written");
  TempDir::writeFile(home.mediaFolder() / ".X_1.jpg.tmp-Ef34Gh", "half written");

  // Must exist before the manager, which logs while loading in its constructor.
  platform::LogCapture log;
  {
    ChatManager manager;
    // The first, second and renamed chats. The stale copies, the four bad files, the text file and
    // the directory add nothing.
    EXPECT_EQ(manager.numChats(), 3u);
    ASSERT_TRUE(manager.getChat(first));
    EXPECT_EQ(manager.getChat(first)->numMessages(), 2u);
    ASSERT_TRUE(manager.getChat(second));
    EXPECT_EQ(manager.getChat(second)->numMessages(), 1u);
    EXPECT_TRUE(manager.getChat(renamed));
    EXPECT_FALSE(manager.getChat(damagedId));

    // Each bad file is kept aside, byte for byte, under a name that is never loaded.
    const auto names = ChatTestHome::names(chats);
    for (const auto& [name, bytes] : bad) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(std::filesystem::exists(chats / name));
      // The text after ".damaged-" is not fixed, so the copy is found by its prefix.
      auto aside = std::find_if(names.begin(), names.end(),
                                [&](const std::string& n) { return n.rfind(name + ".damaged-", 0) == 0; });
      ASSERT_NE(aside, names.end());
      EXPECT_EQ(TempDir::readFile(chats / *aside), std::string(bytes.begin(), bytes.end()));
    }
    EXPECT_TRUE(std::filesystem::exists(chats / "notes.txt"));
    // A stale copy is a readable archive that merely lost, so it stays under its own name.
    EXPECT_TRUE(std::filesystem::exists(chats / "0-stale.chat"));
    EXPECT_FALSE(std::filesystem::exists(chats / ("." + first + ".chat.tmp-Ab12Cd")));
    EXPECT_TRUE(ChatTestHome::names(home.mediaFolder()).empty());
    EXPECT_TRUE(log.contains("damaged"));

    // A new chat of the damaged one's people writes its own file; the damaged copy stays.
    auto fresh = manager.chatWithParticipantNumbers({"5550000009"});
    EXPECT_EQ(fresh->Id(), damagedId);
    EXPECT_TRUE(std::filesystem::exists(archive(damagedId)));
  }
  const size_t asideCount = [&] {
    const auto names = ChatTestHome::names(chats);
    return static_cast<size_t>(std::count_if(
        names.begin(), names.end(), [](const std::string& n) { return n.find(".damaged-") != std::string::npos; }));
  }();
  // One copy for each bad file and no more: writing the fresh chat under the damaged name set
  // nothing further aside.
  EXPECT_EQ(asideCount, bad.size());
  ChatManager again;
  // The three from before plus the fresh one. The set-aside copies sit in the same folder and are
  // not loaded.
  EXPECT_EQ(again.numChats(), 4u);
  // The damaged file was made from a chat with two messages, so zero shows that the fresh archive
  // was read.
  EXPECT_EQ(again.getChat(damagedId)->numMessages(), 0u);
}

// An archive that exists but cannot be read is not damaged content: it is neither moved aside nor
// written over by a new chat of the same people, which lives in memory only and whose saves fail.
TEST_F(ChatRegistryTest, MessagesAnEarlierRunWasStillSendingLoadUnconfirmedAndAreSavedSo) {
  // One message each, with its status when saved and the status expected after loading. Outgoing
  // New and InTransit turn into Unconfirmed, as no send survives the run that began it; the other
  // rows must come through unchanged.
  struct Case {
    bool outgoing;
    ChatMessageStatus stored;
    ChatMessageStatus loaded;
  };
  const Case cases[] = {
      {true, ChatMessageStatus::New, ChatMessageStatus::Unconfirmed},
      {true, ChatMessageStatus::InTransit, ChatMessageStatus::Unconfirmed},
      {true, ChatMessageStatus::Delivered, ChatMessageStatus::Delivered},
      {true, ChatMessageStatus::Unconfirmed, ChatMessageStatus::Unconfirmed},
      {false, ChatMessageStatus::Delivered, ChatMessageStatus::Delivered},
  };
  std::string id;
  {
    ChatManager manager;
    auto chat = manager.chatWithParticipantNumbers({"5550000001"});
    std::int32_t n = 0;
    for (const auto& c : cases) {
      ChatMediaMessage::Fields f;
      f.Id = ++n;
      f.message = "m";
      // Dates rise with the ids, 101 to 105, so message i in the chat belongs to row i of the
      // table.
      f.dateSentOrReceived = Date{100.0 + n};
      f.isOutgoing = c.outgoing;
      f.status = c.stored;
      chat->addMessage(ChatMediaMessage::initWithId(f));
    }
    ASSERT_TRUE(chat->save());
    id = chat->Id();
  }
  // Loading marks the messages and also writes the result back, which is why the archive can be
  // checked right after this.
  ChatManager manager;
  auto loaded = manager.getChat(id);
  // The archive itself now holds the new statuses (read without a manager, which would mark them).
  auto stored = ChatArchiveFolder::loadAll(home.chatsFolder(), home.mediaFolder())[id];
  for (const auto& [what, chat] : {std::pair{"loaded", loaded}, std::pair{"stored", stored}}) {
    ASSERT_NE(chat, nullptr) << what;
    ASSERT_EQ(chat->numMessages(), std::size(cases)) << what;
    for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(chat->messageAtIndex(i)->status(), cases[i].loaded) << what << ", message " << i;
    }
  }
}

TEST_F(ChatRegistryTest, AnArchiveThatCannotBeReadIsLeftAloneAndItsChatKeptInMemory) {
  std::string id;
  {
    ChatManager manager;
    auto chat = manager.chatWithParticipantNumbers({"5550000001"});
    chat->addMessage(text(1, 100));
    ASSERT_TRUE(chat->save());
    id = chat->Id();
    // A second, readable chat, to show that one unreadable file affects neither the loading nor
    // the saving of others.
    ASSERT_TRUE(manager.chatWithParticipantNumbers({"5550000002"})->save());
  }
  const std::string before = TempDir::readFile(archive(id));
  platform::LogCapture log;
  std::shared_ptr<Chat> chat;
  {
    // Declared before the manager so that it outlives it: the manager sees the file as unreadable
    // for its whole life, and the file can be read again after the block.
    testing::UnreadableFile unreadable(archive(id), home.root());
    // If the file could still be read here, the expectations below would test nothing.
    ASSERT_TRUE(unreadable.holds());
    ChatManager manager;
    EXPECT_EQ(manager.numChats(), 1u);  // the readable one
    EXPECT_FALSE(manager.getChat(id));
    EXPECT_TRUE(log.contains("cannot be read"));

    // The same people hash to the id of the unreadable file, so this chat's saves would land on
    // that file.
    chat = manager.chatWithParticipantNumbers({"5550000001"});
    ASSERT_EQ(chat->Id(), id);
    EXPECT_EQ(manager.getChat(id), chat);
    EXPECT_TRUE(chat->addMessage(text(2, 200)));
    EXPECT_FALSE(manager.saveChat(chat));
    EXPECT_FALSE(chat->save());
    EXPECT_TRUE(log.contains("left alone"));
    // Just message 2. Message 1 exists on disk, and the chat in memory knows nothing of it.
    EXPECT_EQ(chat->numMessages(), 1u);
    // The other chat saves as ever.
    EXPECT_TRUE(manager.saveChat(manager.chatWithParticipantNumbers({"5550000002"})));
  }
  // Untouched and still under its own name, with nothing set aside beside it.
  EXPECT_EQ(TempDir::readFile(archive(id)), before);
  EXPECT_EQ(chatFiles().size(), 2u);
  ChatManager again;
  ASSERT_TRUE(again.getChat(id));
  // Message 1 alone: the refused saves left no trace of message 2.
  EXPECT_EQ(again.getChat(id)->numMessages(), 1u);
  EXPECT_EQ(again.getChat(id)->messageAtIndex(0)->Id(), 1);
}

TEST_F(ChatRegistryTest, DeleteChatRemovesItsArchiveKeepsTheMediaAndAHeldChatIsNeverWrittenAgain) {
  ChatManager manager;
  auto doomed = manager.chatWithParticipantNumbers({"5550000001"});
  auto kept = manager.chatWithParticipantNumbers({"5550000002"});
  // Both chats hold a message with the same id: their media files must not collide.
  auto photo = ChatMediaMessage::initWithImageOrVideo(Image::solid(2, 2, {0, 0, 1, 1}), Image(1, 1), 0, true);
  photo->setId(77);
  auto note = ChatMediaMessage::initWithAudio(Bytes(29, 9), 1, false);
  note->setId(77);
  ASSERT_TRUE(doomed->addMessage(photo));
  ASSERT_TRUE(kept->addMessage(note));
  ASSERT_TRUE(doomed->save());
  ASSERT_TRUE(kept->save());
  const auto allMedia = ChatTestHome::names(home.mediaFolder());
  // Two files for the photo, its picture and its small image, and one for the audio. Fewer would
  // mean that one message 77 overwrote the other's file.
  ASSERT_EQ(allMedia.size(), 3u);

  manager.deleteChat(doomed->Id());
  EXPECT_FALSE(std::filesystem::exists(archive(doomed->Id())));
  EXPECT_TRUE(std::filesystem::exists(archive(kept->Id())));
  // The media files of the deleted chat's messages stay where they are.
  EXPECT_EQ(ChatTestHome::names(home.mediaFolder()), allMedia);
  EXPECT_EQ(manager.getChat(doomed->Id()), nullptr);
  // Photo and note share id 77, so finding the chat by message id alone would return the kept chat
  // here.
  EXPECT_EQ(manager.chatForMessage(photo), nullptr);
  EXPECT_EQ(manager.chatForMessage(note), kept);
  EXPECT_EQ(manager.numChats(), 1u);

  // A late save through the held object writes nothing.
  doomed->addMessage(text(5, 500));
  EXPECT_FALSE(manager.saveChat(doomed));
  EXPECT_FALSE(doomed->save());
  EXPECT_FALSE(std::filesystem::exists(archive(doomed->Id())));
  EXPECT_EQ(ChatTestHome::names(home.mediaFolder()), allMedia);

  // The same people later get a fresh chat.
  auto again = manager.chatWithParticipantNumbers({"5550000001"});
  // The same people give the same id as the deleted chat, so the new pointer and the zero count
  // are what show that the old object was not revived.
  EXPECT_NE(again, doomed);
  EXPECT_EQ(again->numMessages(), 0u);
  EXPECT_TRUE(std::filesystem::exists(archive(again->Id())));

  manager.deleteChat("unknown");
  // Neither this nor "unknown" is a registered id. The path form would lead out of the chats
  // folder if it were joined to it unchecked; both chats must remain.
  manager.deleteChat("../" + kept->Id());
  EXPECT_EQ(manager.numChats(), 2u);
}

TEST_F(ChatRegistryTest, ListsChatsByLatestActivityAndCountsUnreadChats) {
  // The clock moves only when told to, which makes the creation times exact.
  platform::ScopedManualClock clock(1000);
  ChatManager manager;
  auto a = manager.chatWithParticipantNumbers({"5550000001"});  // created at 1000
  clock->advance(10);
  auto b = manager.chatWithParticipantNumbers({"5550000002"});  // created at 1010
  auto c = manager.chatWithParticipantNumbers({"5550000003"});
  c->addMessage(text(1, 500));  // older than its creation: the message decides
  auto d = manager.chatWithParticipantNumbers({"5550000004"});
  // Push-to-talk counts as activity: 2000 outranks the creation at 1010.
  d->setLastPTTDate(Date{2000});
  // By time: d 2000, b 1010, a 1000, c 500.
  EXPECT_EQ(manager.arrayOfChats(), (std::vector<std::shared_ptr<Chat>>{d, b, a, c}));
  a->addMessage(text(1, 3000));
  EXPECT_EQ(manager.arrayOfChats().front(), a);

  EXPECT_EQ(manager.numUnreadChats(), 0u);
  a->setHasUnread(true);
  // Another message in a chat already unread: the count is of chats, so a still adds one and the
  // total is 2.
  a->addMessage(text(2, 3001));
  d->setHasUnread(true);
  EXPECT_EQ(manager.numUnreadChats(), 2u);
  EXPECT_EQ(manager.numChats(), 4u);
}

TEST_F(ChatRegistryTest, PushToTalkSessionStateComesFromTheSessionManager) {
  ChatManager manager;
  EXPECT_FALSE(manager.isInPTTSession());  // the session manager: no session runs
  bool inSession = true;
  // The query captures the flag by reference and is asked on each call, so changing the flag below
  // shows without setting the query again.
  manager.setSessionQuery([&] { return inSession; });
  EXPECT_TRUE(manager.isInPTTSession());
  inSession = false;
  EXPECT_FALSE(manager.isInPTTSession());
  // Clearing the query must leave the call usable, with an answer that no longer depends on the
  // flag.
  manager.setSessionQuery({});
  EXPECT_FALSE(manager.isInPTTSession());
}

}  // namespace
}  // namespace zuvo
