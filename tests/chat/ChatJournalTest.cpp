// The journal beside a long chat's archive: a save appends what changed and leaves the archive as it
// is; reading takes the archive and every whole record of its journal, however the journal was cut
// off; a journal never goes into an archive written after it; start and quiet times fold it in.

#include "chat/ChatJournal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "chat/Chat.h"
#include "chat/ChatArchive.h"
#include "chat/ChatArchiveFolder.h"
#include "chat/ChatSaveQueue.h"
#include "platform/base/Clock.h"
#include "platform/foundation/KeyedArchive.h"
#include "tests/chat/ChatTestHome.h"

namespace zuvo::testing {
namespace {

using platform::Date;

// Runs a chat through change, save and reload against real files. longChat writes an archive large
// enough to get a journal, a test changes the chat and saves again, and reread builds a new chat
// from disk, so the checks see what the files hold and not the object in memory. journalOf finds
// the journal from the archive's path, which lets tests cut, damage or put back that file by hand.
// The ChatTestHome has to exist before the chat, since the chat's files are saved under it.
std::shared_ptr<ChatMediaMessage> text(std::int32_t id, ChatMessageStatus status = ChatMessageStatus::Delivered) {
  ChatMediaMessage::Fields f;
  f.Id = id;
  f.message = "message number " + std::to_string(id) + " of a long conversation";
  f.fromName = "Pat Peer";
  f.dateSentOrReceived = Date{1.7e9 + id};
  f.status = status;
  return ChatMediaMessage::initWithId(std::move(f));
}

// A chat whose archive is past the size from which a journal is kept, written whole.
std::shared_ptr<Chat> longChat(int messages = 200) {
  auto chat = Chat::initWithParticipants({ChatParticipant::initWithFirstName("Pat", "Peer", "5550000002")});
  Chat::Messages list;
  // Ids run from 0 and equal the indexes, so with the default 200 messages the first one added
  // later stands at index 200.
  for (int i = 0; i < messages; ++i) list.push_back(text(i));
  chat->setMessages(std::move(list));
  EXPECT_TRUE(chat->save());
  // Guards the tests themselves: below this size a save writes the whole archive and there would
  // be no journal to look at.
  EXPECT_GE(std::filesystem::file_size(*chat->archivePath()), Chat::kJournalFromBytes);
  return chat;
}

// Loads archive and journal together into a new chat. The status check is not fatal, so the chat
// may be null after a failed load; callers assert it where they go on after other checks.
std::shared_ptr<Chat> reread(const Chat& chat) {
  auto read = ChatArchive::readFile(*chat.archivePath());
  EXPECT_EQ(read.status, ChatArchive::ReadResult::Status::Loaded);
  return read.chat;
}

std::filesystem::path journalOf(const Chat& chat) { return ChatJournal::pathFor(*chat.archivePath()); }

TEST(ChatJournalTest, ASaveOfALongChatAppendsWhatChangedAndLeavesTheArchiveAlone) {
  struct Case {
    const char* name;
    std::function<void(Chat&)> change;
    std::function<void(const Chat&)> check;
  };
  // Each change is made on the chat in memory and each check runs on the chat read back. The
  // status case also looks at index 4, to show that an update reaches only the message it names.
  const Case cases[] = {
      {"a new message", [](Chat& c) { c.addMessage(text(5000)); },
       [](const Chat& c) {
         ASSERT_EQ(c.numMessages(), 201u);
         EXPECT_EQ(c.messageAtIndex(200)->Id(), 5000);
       }},
      {"an old message delivered", [](Chat& c) { c.messageAtIndex(3)->setStatus(ChatMessageStatus::Unconfirmed); },
       [](const Chat& c) {
         ASSERT_EQ(c.numMessages(), 200u);
         EXPECT_EQ(c.messageAtIndex(3)->status(), ChatMessageStatus::Unconfirmed);
         EXPECT_EQ(c.messageAtIndex(4)->status(), ChatMessageStatus::Delivered);
       }},
      {"a voice note heard", [](Chat& c) { c.messageAtIndex(0)->setUnheardAudio(true); },
       [](const Chat& c) { EXPECT_TRUE(c.messageAtIndex(0)->unheardAudio()); }},
      {"the chat's own fields",
       [](Chat& c) {
         c.setHasUnread(true);
         c.setLastPTTDate(Date{1.8e9});
         c.participantAtIndex(0)->setFirstName("Robin");
       },
       [](const Chat& c) {
         EXPECT_TRUE(c.hasUnread());
         EXPECT_EQ(c.lastPTTDate(), Date{1.8e9});
         EXPECT_EQ(c.participantAtIndex(0)->firstName(), "Robin");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatTestHome home;
    auto chat = longChat();
    // The bytes are kept, not just the size or time, so any rewrite that alters the archive shows
    // up.
    const auto archive = TempDir::readFile(*chat->archivePath());
    c.change(*chat);
    ASSERT_TRUE(chat->save());
    EXPECT_EQ(TempDir::readFile(*chat->archivePath()), archive) << "the archive was written again";
    ASSERT_TRUE(std::filesystem::exists(journalOf(*chat)));
    // The texts of the 200 messages alone come to about 8 KB, so a journal under 2 KB cannot hold
    // the whole list as plain text.
    EXPECT_LT(std::filesystem::file_size(journalOf(*chat)), 2048u);
    const auto back = reread(*chat);
    ASSERT_TRUE(back);
    c.check(*back);
    // A second save with nothing changed since writes no message again.
    const auto journalBytes = std::filesystem::file_size(journalOf(*chat));
    ASSERT_TRUE(chat->save());
    // A save without changes may still append a small record. The sizes are unsigned, so a journal
    // that had shrunk would give a huge difference and fail here too.
    EXPECT_LT(std::filesystem::file_size(journalOf(*chat)) - journalBytes, 400u);
  }
}

TEST(ChatJournalTest, AJournalCutOffAtAnyByteGivesItsWholeRecordsAndNothingElse) {
  ChatTestHome home;
  auto chat = longChat();
  std::vector<std::uintmax_t> recordEnds;
  for (int i = 0; i < 3; ++i) {
    chat->addMessage(text(1000 + i));
    // The third record carries a new message and a change to an old one, so a cut must drop or
    // keep both together.
    if (i == 2) chat->messageAtIndex(10)->setStatus(ChatMessageStatus::Unconfirmed);
    ASSERT_TRUE(chat->save());
    // One save appends one record, so the file size after it is that record's end. The first end
    // includes the header.
    recordEnds.push_back(std::filesystem::file_size(journalOf(*chat)));
  }
  const std::string whole = TempDir::readFile(journalOf(*chat));
  const std::string archive = TempDir::readFile(*chat->archivePath());
  const auto mark =
      *ChatJournal::markOf(std::span(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()));
  // Counts the records that end at or before the cut. With ends at 300, 500 and 800, a cut at 500
  // gives 2 and a cut at 499 gives 1.
  const auto wholeRecords = [&](size_t cut) {
    size_t records = 0;
    while (records < recordEnds.size() && recordEnds[records] <= cut) ++records;
    return records;
  };
  // Runs up to and including the full size, so the uncut journal is checked as well.
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    const auto journal = ChatJournal::parse(whole.substr(0, cut), mark);
    ASSERT_EQ(journal.records.size(), wholeRecords(cut)) << "cut at " << cut;
    // With less than a full header the journal cannot be tied to its archive and counts as stale.
    // A bare header is already a readable journal with no records.
    EXPECT_EQ(journal.status, cut < ChatJournal::kHeaderSize ? ChatJournal::Contents::Status::Stale
                                                             : ChatJournal::Contents::Status::Read);
    // The usable length is 0 inside the header, the header size until one record is whole, and
    // after that the end of the last whole record.
    const size_t good = journal.records.empty() ? (cut >= ChatJournal::kHeaderSize ? ChatJournal::kHeaderSize : 0)
                                                : recordEnds[journal.records.size() - 1];
    EXPECT_EQ(journal.goodBytes, good) << "cut at " << cut;
  }
  // Read with its archive, around each end of a record.
  for (const auto end : recordEnds) {
    for (const size_t cut : {end - 1, end, end + 1}) {
      // The last record ends at the end of the file, so one byte past it does not exist.
      if (cut > whole.size()) continue;
      TempDir::writeFile(journalOf(*chat), whole.substr(0, cut));
      const auto back = reread(*chat);
      ASSERT_TRUE(back) << "cut at " << cut;
      const size_t records = wholeRecords(cut);
      ASSERT_EQ(back->numMessages(), 200 + records) << "cut at " << cut;
      EXPECT_EQ(back->messageAtIndex(10)->status(),
                records == 3 ? ChatMessageStatus::Unconfirmed : ChatMessageStatus::Delivered)
          << "cut at " << cut;
    }
  }
  // A damaged byte inside the last record ends the journal before it.
  std::string damaged = whole;
  // XOR with a nonzero value is sure to change the byte. It lies behind the second end, so two
  // records survive: 200 + 2 messages.
  damaged[recordEnds[1] + 20] ^= 0x5a;
  TempDir::writeFile(journalOf(*chat), damaged);
  ASSERT_EQ(reread(*chat)->numMessages(), 202u);

  // Loaded at start, the good records are folded into the archive and the journal goes; appends
  // after a cut go behind the good records, not behind the torn bytes.
  TempDir::writeFile(journalOf(*chat), whole.substr(0, recordEnds[1] + 7));
  auto loaded = ChatArchiveFolder::loadAll(home.chatsFolder(), home.mediaFolder());
  ASSERT_EQ(loaded.count(chat->Id()), 1u);
  EXPECT_FALSE(std::filesystem::exists(journalOf(*chat)));
  const std::string foldedArchive = TempDir::readFile(*chat->archivePath());
  // Decodes the archive's bytes alone, without looking for a journal, so 202 messages here prove
  // that the records were folded in.
  const auto folded =
      ChatArchive::decode(std::span(reinterpret_cast<const std::uint8_t*>(foldedArchive.data()), foldedArchive.size()));
  ASSERT_TRUE(folded);
  EXPECT_EQ(folded->numMessages(), 202u);
  auto again = loaded.at(chat->Id());
  again->addMessage(text(2000));
  ASSERT_TRUE(again->save());
  again->addMessage(text(2001));
  ASSERT_TRUE(again->save());
  EXPECT_EQ(reread(*again)->numMessages(), 204u);
}

TEST(ChatJournalTest, AJournalIsNeverAppliedToAnArchiveWrittenAfterIt) {
  ChatTestHome home;
  auto chat = longChat();
  // Journalled as in transit and later archived as delivered: if the old journal were applied, the
  // status would fall back, which makes a wrong replay visible.
  chat->addMessage(text(3000, ChatMessageStatus::InTransit));
  ASSERT_TRUE(chat->save());
  const std::string journal = TempDir::readFile(journalOf(*chat));
  // The message is delivered and the whole archive written; a process ended before the journal was
  // removed would leave the older journal beside it.
  chat->messageAtIndex(200)->setStatus(ChatMessageStatus::Delivered);
  ASSERT_TRUE(chat->foldJournal());
  EXPECT_FALSE(chat->hasJournal());
  EXPECT_FALSE(std::filesystem::exists(journalOf(*chat)));
  TempDir::writeFile(journalOf(*chat), journal);
  auto read = ChatArchive::readFile(*chat->archivePath());
  ASSERT_TRUE(read.chat);
  EXPECT_TRUE(read.staleJournal);
  // A stale journal does not fail the load; the archive is read and no record is applied.
  EXPECT_EQ(read.journalRecords, 0u);
  EXPECT_EQ(read.chat->messageAtIndex(200)->status(), ChatMessageStatus::Delivered);
  // Start removes it; the next append starts a journal of the archive as it is.
  auto loaded = ChatArchiveFolder::loadAll(home.chatsFolder(), home.mediaFolder());
  EXPECT_FALSE(std::filesystem::exists(journalOf(*chat)));
  auto again = loaded.at(chat->Id());
  again->addMessage(text(3001));
  ASSERT_TRUE(again->save());
  // 200 first messages, the one folded in and the one just appended.
  EXPECT_EQ(reread(*again)->numMessages(), 202u);
  EXPECT_EQ(reread(*again)->messageAtIndex(200)->status(), ChatMessageStatus::Delivered);
}

TEST(ChatJournalTest, AReplacedMessageListOrAShortChatIsWrittenWhole) {
  ChatTestHome home;
  auto chat = longChat();
  chat->addMessage(text(4000));
  ASSERT_TRUE(chat->save());
  ASSERT_TRUE(chat->hasJournal());
  Chat::Messages fewer;
  for (int i = 0; i < 5; ++i) fewer.push_back(text(i));
  // Replacing the list is not a change that gets appended: the archive is written whole and the
  // old journal goes with it.
  chat->setMessages(std::move(fewer));
  ASSERT_TRUE(chat->save());
  EXPECT_FALSE(std::filesystem::exists(journalOf(*chat)));
  EXPECT_EQ(reread(*chat)->numMessages(), 5u);
  // With five messages the archive is now small, so even a single added message is written whole.
  chat->addMessage(text(4001));
  ASSERT_TRUE(chat->save());
  EXPECT_FALSE(std::filesystem::exists(journalOf(*chat)));
  EXPECT_EQ(reread(*chat)->numMessages(), 6u);
}

TEST(ChatJournalTest, ADeletedChatTakesItsJournalWithIt) {
  ChatTestHome home;
  auto chat = longChat();
  chat->addMessage(text(4000));
  ASSERT_TRUE(chat->save());
  ASSERT_TRUE(std::filesystem::exists(journalOf(*chat)));
  chat->markDeleted();
  ASSERT_TRUE(chat->deleteSaved());
  // The folder must be empty, so a journal left beside the deleted archive would be listed here.
  EXPECT_EQ(ChatTestHome::names(home.chatsFolder()), std::vector<std::string>{});
}

TEST(ChatJournalTest, TheSaveQueueFoldsTheJournalsOfItsChatsOnceItIsQuiet) {
  ChatTestHome home;
  // Declared before the queue, so it is destroyed after it; the queue's writer thread waits on
  // this clock.
  platform::ScopedManualClock clock;
  auto chat = longChat();
  // The first function saves, the second folds, and 10.0 is the quiet time in seconds before
  // folding.
  ChatSaveQueue queue([](const std::shared_ptr<Chat>& c) { return c->save(); },
                      [](const std::shared_ptr<Chat>& c) { return c->foldJournal(); }, 10.0);
  chat->addMessage(text(5000));
  queue.save(chat, nullptr);
  queue.flush();
  ASSERT_TRUE(chat->hasJournal());
  // Five of the ten quiet seconds: too early to fold.
  clock->advance(5.0);
  EXPECT_TRUE(chat->hasJournal());
  // Bounded: the writer thread wakes on the clock's move.
  for (int i = 0; i < 500 && chat->hasJournal(); ++i) {
    // The first turn brings the clock to 11 seconds, past the quiet time. Further turns only give
    // the writer thread real time to act, up to about 5 seconds.
    clock->advance(6.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(chat->hasJournal());
  EXPECT_FALSE(std::filesystem::exists(journalOf(*chat)));
  EXPECT_EQ(reread(*chat)->numMessages(), 201u);
}

}  // namespace
}  // namespace zuvo::testing
