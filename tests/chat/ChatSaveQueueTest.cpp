// Grouped saves: saves asked for while a chat is being written go into its next write, each caller
// is told once the write that holds its save has ended, and chats never wait for each other's
// callers beyond their turn.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "chat/ChatSaveQueue.h"
#include "tests/chat/ChatTestHome.h"

namespace zuvo::testing {
namespace {

// A writer that records what it writes and can be held inside a write.
class HeldWriter {
public:
  bool write(const std::shared_ptr<Chat>& chat) {
    std::unique_lock lock(mutex_);
    writes_.push_back({chat->Id(), chat->numMessages()});
    inside_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    inside_ = false;
    return result_;
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits (at most 5 s) until a write has begun.
  bool waitInside() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return inside_; });
  }
  void setResult(bool ok) {
    std::lock_guard lock(mutex_);
    result_ = ok;
  }
  std::vector<std::pair<std::string, size_t>> writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool inside_ = false;
  bool result_ = true;
  std::vector<std::pair<std::string, size_t>> writes_;
};

std::shared_ptr<ChatMediaMessage> textWithId(std::int32_t id) {
  auto m = ChatMediaMessage::initWithMessage("m", false);
  m->setId(id);
  return m;
}

TEST(ChatSaveQueueTest, SavesAskedForDuringAWriteGoIntoTheNextOne) {
  ChatTestHome home;
  HeldWriter writer;
  auto chat = Chat::initWithParticipants({ChatParticipant::initWithFirstName("a", "", "5550000001")});
  std::mutex toldMutex;
  std::vector<std::pair<int, bool>> told;  // (save, on disk) in the order told
  auto tell = [&](int save) {
    return [&, save](bool onDisk) {
      std::lock_guard lock(toldMutex);
      told.push_back({save, onDisk});
    };
  };
  {
    ChatSaveQueue queue([&](const std::shared_ptr<Chat>& c) { return writer.write(c); });
    writer.hold();
    chat->addMessage(textWithId(1));
    queue.save(chat, tell(1));
    ASSERT_TRUE(writer.waitInside());
    // Five more while the first write is under way: one write holds them all.
    for (int i = 2; i <= 6; ++i) {
      chat->addMessage(textWithId(i));
      queue.save(chat, tell(i));
    }
    {
      std::lock_guard lock(toldMutex);
      EXPECT_TRUE(told.empty()) << "nobody is told before the write that holds its save has ended";
    }
    writer.release();
    queue.flush();
    EXPECT_EQ(queue.numWrites(), 2u);
    ASSERT_EQ(writer.writes().size(), 2u);
    EXPECT_EQ(writer.writes()[0].second, 1u);
    EXPECT_EQ(writer.writes()[1].second, 6u);  // everything added before its saves were asked for
    {
      std::lock_guard lock(toldMutex);
      std::vector<std::pair<int, bool>> expected;
      for (int i = 1; i <= 6; ++i) expected.push_back({i, true});
      EXPECT_EQ(told, expected);
    }

    // A failed write tells its callers so; the next save writes again.
    writer.setResult(false);
    chat->addMessage(textWithId(7));
    queue.save(chat, tell(7));
    queue.flush();
    writer.setResult(true);
    queue.save(chat, tell(8));
    // Asked for and not yet written when the queue ends: written before it goes.
  }
  std::lock_guard lock(toldMutex);
  ASSERT_EQ(told.size(), 8u);
  EXPECT_EQ(told[6], (std::pair<int, bool>{7, false}));
  EXPECT_EQ(told[7], (std::pair<int, bool>{8, true}));
  EXPECT_EQ(writer.writes().size(), 4u);
}

TEST(ChatSaveQueueTest, AcknowledgementsAreToldAfterTheWriteThatHoldsThem) {
  ChatTestHome home;
  HeldWriter writer;
  auto chat = Chat::initWithParticipants({ChatParticipant::initWithFirstName("a", "", "5550000001")});
  std::mutex toldMutex;
  // (message id, sender, messages in the chat as last written, on disk) in the order told
  std::vector<std::tuple<std::int32_t, std::string, size_t, bool>> told;
  {
    ChatSaveQueue queue(
        [&](const std::shared_ptr<Chat>& c) { return writer.write(c); }, nullptr, ChatSaveQueue::kQuietSeconds,
        [&](const Chat& c, const ChatSaveQueue::Ack& ack, bool onDisk) {
          EXPECT_EQ(c.Id(), chat->Id());
          std::lock_guard lock(toldMutex);
          told.emplace_back(ack.msgId, ack.countryCode + ack.phoneNumber, writer.writes().back().second, onDisk);
        });
    writer.hold();
    chat->addMessage(textWithId(1));
    queue.save(chat, ChatSaveQueue::Ack{1, "us", "5550000001"});
    ASSERT_TRUE(writer.waitInside());
    // Asked for during the first write, acknowledgements and plain saves alike: the next write.
    bool plainTold = false;
    for (std::int32_t i = 2; i <= 4; ++i) {
      chat->addMessage(textWithId(i));
      queue.save(chat, ChatSaveQueue::Ack{i, "de", "1700000000" + std::to_string(i)});
    }
    queue.save(chat, [&](bool onDisk) { plainTold = onDisk; });
    {
      std::lock_guard lock(toldMutex);
      EXPECT_TRUE(told.empty()) << "no acknowledgement before the write that holds its message has ended";
    }
    writer.release();
    queue.flush();  // waits for the acknowledgements too
    EXPECT_TRUE(plainTold);
    EXPECT_EQ(queue.numWrites(), 2u);
    {
      std::lock_guard lock(toldMutex);
      const decltype(told) expected{{1, "us5550000001", 1, true},
                                    {2, "de17000000002", 4, true},
                                    {3, "de17000000003", 4, true},
                                    {4, "de17000000004", 4, true}};
      EXPECT_EQ(told, expected);
    }
    // A failed write says so to each acknowledgement it held.
    writer.setResult(false);
    chat->addMessage(textWithId(5));
    queue.save(chat, ChatSaveQueue::Ack{5, "us", "5550000001"});
    queue.flush();
    writer.setResult(true);
    queue.save(chat, ChatSaveQueue::Ack{6, "us", "5550000001"});
    // Waiting when the queue ends: written and told before it goes.
  }
  std::lock_guard lock(toldMutex);
  ASSERT_EQ(told.size(), 6u);
  EXPECT_EQ(told[4], (std::tuple<std::int32_t, std::string, size_t, bool>{5, "us5550000001", 5, false}));
  EXPECT_EQ(told[5], (std::tuple<std::int32_t, std::string, size_t, bool>{6, "us5550000001", 5, true}));
}

TEST(ChatSaveQueueTest, ChatsAreWrittenInTheOrderTheyWereFirstAskedFor) {
  ChatTestHome home;
  HeldWriter writer;
  std::vector<std::shared_ptr<Chat>> chats;
  for (const char* n : {"5550000001", "5550000002", "5550000003"}) {
    chats.push_back(Chat::initWithParticipants({ChatParticipant::initWithFirstName("p", "", n)}));
  }
  std::atomic<int> told{0};
  ChatSaveQueue queue([&](const std::shared_ptr<Chat>& c) { return writer.write(c); });
  writer.hold();
  queue.save(chats[0], [&](bool) { ++told; });
  ASSERT_TRUE(writer.waitInside());
  queue.save(chats[1], [&](bool) { ++told; });
  queue.save(chats[2], [&](bool) { ++told; });
  queue.save(chats[1], [&](bool) { ++told; });  // joins the waiting one
  writer.release();
  queue.flush();
  EXPECT_EQ(told.load(), 4);
  const auto writes = writer.writes();
  ASSERT_EQ(writes.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(writes[i].first, chats[i]->Id());
}

}  // namespace
}  // namespace zuvo::testing
