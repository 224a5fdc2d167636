// Several threads on one chat and one registry at once; run under ThreadSanitizer to catch races.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "chat/ChatArchive.h"
#include "chat/ChatManager.h"
#include "tests/chat/ChatTestHome.h"

namespace zuvo {
namespace {

using platform::Date;
using testing::ChatTestHome;

// Three writers add messages to one chat while other threads read it, change its chat-wide state
// and save it. Once all have joined, the chat in memory and the archive read back from disk must
// both hold 3 * 150 = 450 messages.
TEST(ChatConcurrencyTest, OneChatIsWrittenReadAndSavedFromManyThreads) {
  ChatTestHome home;
  ChatManager manager;
  auto chat = manager.chatWithParticipantNumbers({"5550000001"});
  constexpr int kWriters = 3;
  constexpr int kPerWriter = 150;
  std::atomic<int> writersDone{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        ChatMediaMessage::Fields f;
        // Steps of 1000 keep the writers' ids apart because i stays below 150: writer 2 uses 2000
        // to 2149. A first add therefore never meets a taken id, and only the deliberate repeat is
        // refused.
        f.Id = w * 1000 + i;
        f.message = "text";
        f.dateSentOrReceived = Date{static_cast<double>(i)};
        f.status = ChatMessageStatus::InTransit;
        auto m = ChatMediaMessage::initWithId(f);
        EXPECT_TRUE(chat->addMessage(m));
        EXPECT_FALSE(chat->addMessage(ChatMediaMessage::initWithId(f)));  // same id again
        m->setContentUrl(std::string("http://127.0.0.1/") + std::to_string(i));
        m->setStatus(ChatMessageStatus::Delivered);
      }
      writersDone.fetch_add(1);
    });
  }
  // Readers and savers run until the writers are done (a bounded number of rounds).
  threads.emplace_back([&] {
    for (int round = 0; round < 100000 && writersDone.load() < kWriters; ++round) {
      const size_t n = chat->numMessages();
      if (n > 0) {
        // The index stays valid although writers keep adding, since nothing in this test removes
        // messages; it may just no longer be the last one.
        auto m = chat->messageAtIndex(n - 1);
        EXPECT_NE(chat->indexOfMessage(m.get()), Chat::kNotFound);
        (void)m->fields();
      }
      (void)chat->mostRecentMessageDate();
      (void)manager.arrayOfChats();
      (void)manager.chatForMessage(chat->messageAtIndex(0));
    }
  });
  threads.emplace_back([&] {
    for (int round = 0; round < 2000 && writersDone.load() < kWriters; ++round) {
      chat->clearAllInTransitStatuses();
      chat->setHasUnread(round % 2 == 0);
      chat->setLastPTTDate(Date{static_cast<double>(round)});
      (void)manager.numUnreadChats();
    }
  });
  threads.emplace_back([&] {
    for (int round = 0; round < 100 && writersDone.load() < kWriters; ++round) EXPECT_TRUE(manager.saveChat(chat));
  });
  for (auto& t : threads) t.join();

  ASSERT_EQ(chat->numMessages(), static_cast<size_t>(kWriters * kPerWriter));
  // The saver can stop after 100 rounds, or before it has saved the last additions, so the archive
  // is compared only after this final save.
  ASSERT_TRUE(chat->save());
  auto back = ChatArchive::readFile(*chat->archivePath());
  ASSERT_EQ(back.status, ChatArchive::ReadResult::Status::Loaded);
  EXPECT_EQ(back.chat->numMessages(), static_cast<size_t>(kWriters * kPerWriter));
}

TEST(ChatConcurrencyTest, ThreadsLookingUpTheSamePeopleShareOneChat) {
  ChatTestHome home;
  ChatManager manager;
  constexpr int kThreads = 8;
  // Each thread writes only its own slot, and the slots are compared after the joins, so the
  // vector needs no lock.
  std::vector<std::shared_ptr<Chat>> found(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::string> numbers = {"5550000001", "5550000002", "5550000003"};
      // Thread 1 asks for 2, 3, 1 where thread 0 asks for 1, 2, 3, so the lookup must not depend
      // on order.
      std::rotate(numbers.begin(), numbers.begin() + t % 3, numbers.end());
      for (int i = 0; i < 20; ++i) {
        auto chat = manager.chatWithParticipantNumbers(numbers);
        if (!found[t]) found[t] = chat;
        EXPECT_EQ(found[t], chat);
        chat->addMessage(ChatMediaMessage::initWithMessage(std::string("x"), true));
        manager.chatWithParticipantNumbers({numbers[0]});
        // This removes a one-person chat that threads with another rotation keep looking up, so
        // creation and deletion overlap. The three-person chat is never deleted.
        if (i % 5 == 0) manager.deleteChat(Chat::hashForParticipantNumbers({numbers[1]}));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(found[t], found[0]);
  // 8 * 20 = 160; a second chat for the same people or a lost message would lower the count.
  EXPECT_EQ(found[0]->numMessages(), static_cast<size_t>(kThreads * 20));
  EXPECT_EQ(manager.getChat(found[0]->Id()), found[0]);
}

}  // namespace
}  // namespace zuvo
