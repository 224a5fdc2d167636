// Sending with acknowledgement on the manual clock: delivered, resent once, unconfirmed, late and
// racing acknowledgements, strangers, oversized texts.

#include <atomic>
#include <future>
#include <thread>

#include "chat/ChatArchiveFolder.h"
#include "chat/ChatUtil.h"
#include "tests/chat/ChatManagerFixture.h"

namespace zuvo::testing {
namespace {

namespace notes_ = chat_notifications;
using Status = ChatMessageStatus;

class ChatSendingTest : public ChatManagerFixture {
protected:
  // The status the archive holds for the message, read by a manager of its own.
  // The status as the archive holds it, read without a manager (whose start would mark what is
  // still in transit unconfirmed).
  Status archivedStatus(const std::string& chatId, std::int32_t id) {
    auto stored = ChatArchiveFolder::loadAll(Chat::getChatFilesDirectory(), ChatMediaMessage::getMediaFilesDirectory());
    auto chat = stored[chatId];
    if (!chat) return Status::New;
    for (const auto& m : chat->messages()) {
      if (m->Id() == id) return m->status();
    }
    return Status::New;
  }
  std::string serialized(size_t write) { return link->writes().at(write).envelope.SerializeAsString(); }
};

TEST_F(ChatSendingTest, AnAcknowledgedTextIsDeliveredOnceAndNotWrittenAgain) {
  auto chat = manager->chatWithParticipantNumbers({kPeer});
  auto m = outgoingText("hello", chat);
  manager->sendMessage(m, chat);
  EXPECT_EQ(m->status(), Status::InTransit);
  ASSERT_EQ(link->writes().size(), 1u);
  const auto sent = link->writes()[0].envelope.chatmessage();
  EXPECT_EQ(sent.msgid(), m->Id());
  EXPECT_EQ(sent.message(), "hello");
  EXPECT_EQ(sent.mediatype(), 0);
  ASSERT_EQ(sent.to_size(), 1);
  EXPECT_EQ(sent.to(0).phonenumber(), kPeer);

  advance(10);
  manager->didReceiveMessageAck(ackOf(m->Id()));
  EXPECT_EQ(m->status(), Status::Delivered);
  ASSERT_EQ(notes.count(notes_::kDidDeliverChat), 1u);
  EXPECT_EQ(notes_::messageId(*notes.last(notes_::kDidDeliverChat)), m->Id());
  EXPECT_EQ(archivedStatus(chat->Id(), m->Id()), Status::Delivered);

  // A second acknowledgement, a refresher and the time-outs change nothing.
  manager->didReceiveMessageAck(ackOf(m->Id()));
  manager->didReceiveMessageAck(ackOf(-1));
  advance(60);
  EXPECT_EQ(link->writes().size(), 1u);
  EXPECT_EQ(notes.count(notes_::kDidDeliverChat), 1u);
  EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 0u);
  EXPECT_EQ(m->status(), Status::Delivered);
  EXPECT_EQ(manager->numWaitingForAcks(), 0u);
}

TEST_F(ChatSendingTest, WithoutAcknowledgementItIsWrittenAgainAt20sAndUnconfirmedAt40s) {
  auto chat = manager->chatWithParticipantNumbers({kPeer});
  auto m = outgoingText("anyone?", chat);
  const double start = clock->monotonic();
  manager->sendMessage(m, chat);
  advance(19.9);
  EXPECT_EQ(link->writes().size(), 1u);
  advance(0.2);
  ASSERT_EQ(link->writes().size(), 2u);
  EXPECT_DOUBLE_EQ(link->writes()[1].at - start, 20.0);
  EXPECT_EQ(serialized(0), serialized(1));  // the same envelope, time stamp included
  EXPECT_EQ(m->status(), Status::InTransit);
  advance(19.8);
  EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 0u);
  advance(0.2);
  EXPECT_EQ(m->status(), Status::Unconfirmed);
  ASSERT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 1u);
  const auto failure = *notes.last(notes_::kDidFailToConfirmChatDelivery);
  EXPECT_EQ(notes_::messageId(failure), m->Id());
  EXPECT_EQ(notes_::chatId(failure), chat->Id());
  EXPECT_EQ(archivedStatus(chat->Id(), m->Id()), Status::Unconfirmed);
  advance(100);
  EXPECT_EQ(link->writes().size(), 2u);
  EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 1u);
}

// An acknowledgement after the resend, or after the failure, still turns the message delivered.
TEST_F(ChatSendingTest, ALateAcknowledgementDelivers) {
  struct Case {
    double ackAt;
    size_t failures;
  };
  for (const Case c : {Case{30, 0}, Case{55, 1}}) {
    SCOPED_TRACE(c.ackAt);
    notes.clear();
    auto chat = manager->chatWithParticipantNumbers({kPeer});
    auto m = outgoingText("late", chat);
    manager->sendMessage(m, chat);
    advance(c.ackAt);
    manager->didReceiveMessageAck(ackOf(m->Id()));
    advance(60);
    EXPECT_EQ(m->status(), Status::Delivered);
    EXPECT_EQ(notes.count(notes_::kDidDeliverChat), 1u);
    EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), c.failures);
    EXPECT_EQ(archivedStatus(chat->Id(), m->Id()), Status::Delivered);
  }
}

TEST_F(ChatSendingTest, AcknowledgementsFromStrangersOrForOtherIdsAreIgnored) {
  auto chat = manager->chatWithParticipantNumbers({kPeer, "5550000003"});
  auto m = outgoingText("group", chat);
  manager->sendMessage(m, chat);
  ASSERT_EQ(link->writes().at(0).envelope.chatmessage().to_size(), 2);
  manager->didReceiveMessageAck(ackOf(m->Id(), "5559999999"));  // not a recipient
  manager->didReceiveMessageAck(ackOf(m->Id() + 1));
  manager->didReceiveMessageAck(ackOf(m->Id(), ""));
  EXPECT_EQ(m->status(), Status::InTransit);
  EXPECT_EQ(notes.count(notes_::kDidDeliverChat), 0u);
  // The first acknowledgement of any recipient, in whatever form its number comes, delivers.
  manager->didReceiveMessageAck(ackOf(m->Id(), "1 (555) 000-0003"));
  EXPECT_EQ(m->status(), Status::Delivered);
  EXPECT_EQ(notes.count(notes_::kDidDeliverChat), 1u);
}

// The acknowledging user is compared by country code and number: a recipient abroad, held with its
// country prefix, counts when it acknowledges from its own country; a stranger never does.
TEST_F(ChatSendingTest, AnAcknowledgementFromARecipientAbroadCounts) {
  struct Case {
    const char* participant;  // as the contacts hold it
    const char* ackCountry;
    const char* ackNumber;
    bool delivers;
  };
  const Case cases[] = {
      {"+44 7599 123456", "gb", "7599123456", true},
      {"+44 7599 123456", "gb", "07599123456", true},
      {"+44 7599 123456", "GB", "+44 7599 123456", true},
      {"+44 7599 123456", "gb", "7599000000", false},
      {"+44 7599 123456", "us", "7599123456", false},
      {"5550000002", "us", "5550000002", true},
      {"5550000002", "ca", "+1 555 000 0002", true},
      {"5550000002", "us", "5550000003", false},
      {"5550000002", "gb", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.participant) + " acknowledged by " + c.ackCountry + "#" + c.ackNumber);
    auto chat = manager->chatWithParticipantNumbers({c.participant});
    auto m = outgoingText("abroad", chat);
    manager->sendMessage(m, chat);
    wire::control::ChatMessageAck ack = ackOf(m->Id());
    ack.mutable_from()->set_countrycode(c.ackCountry);
    ack.mutable_from()->set_phonenumber(c.ackNumber);
    manager->didReceiveMessageAck(ack);
    EXPECT_EQ(m->status(), c.delivers ? Status::Delivered : Status::InTransit);
  }
}

// A screen that closed marked the message unconfirmed before its last time-out: the time-out still
// announces the failure and saves the chat.
TEST_F(ChatSendingTest, TheLastTimeOutFailsAndSavesAlsoWhenAScreenMarkedItUnconfirmed) {
  auto chat = manager->chatWithParticipantNumbers({kPeer});
  auto m = outgoingText("closing", chat);
  manager->sendMessage(m, chat);
  advance(20.1);
  chat->clearAllInTransitStatuses();
  ASSERT_EQ(m->status(), Status::Unconfirmed);
  EXPECT_EQ(archivedStatus(chat->Id(), m->Id()), Status::InTransit);
  advance(20);
  ASSERT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 1u);
  EXPECT_EQ(notes_::chatId(*notes.last(notes_::kDidFailToConfirmChatDelivery)), chat->Id());
  EXPECT_EQ(archivedStatus(chat->Id(), m->Id()), Status::Unconfirmed);
  // A late acknowledgement still delivers it.
  manager->didReceiveMessageAck(ackOf(m->Id()));
  EXPECT_EQ(m->status(), Status::Delivered);
}

// Observers of the delivery and failure notifications may call the manager, from their own thread
// or another: no lock of the acknowledgement list is held while they run.
TEST_F(ChatSendingTest, ObserversOfDeliveryAndFailureMayCallTheManager) {
  auto chat = manager->chatWithParticipantNumbers({kPeer});
  auto delivered = outgoingText("delivered", chat);
  auto failed = outgoingText("failed", chat);
  std::vector<std::string> calls;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto callBack = [&](const platform::Notification& n) {
    // Another thread asks while this observer runs; it must get its answer without waiting for the
    // post to end.
    auto other = std::async(std::launch::async, [&] { return manager->numWaitingForAcks(); });
    const bool answered = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    calls.push_back(n.name + (answered ? ":answered" : ":blocked"));
    if (!answered) return;
    manager->numWaitingForAcks();  // and from the observer's own thread
    manager->chatForMessage(delivered);
  };
  center.addObserver(this, notes_::kDidDeliverChat, nullptr, callBack);
  center.addObserver(this, notes_::kDidFailToConfirmChatDelivery, nullptr, callBack);
  manager->sendMessage(delivered, chat);
  manager->sendMessage(failed, chat);
  manager->didReceiveMessageAck(ackOf(delivered->Id()));
  advance(40.1);
  center.removeObserver(this);
  EXPECT_EQ(calls, (std::vector<std::string>{std::string(notes_::kDidDeliverChat) + ":answered",
                                             std::string(notes_::kDidFailToConfirmChatDelivery) + ":answered"}));
  EXPECT_EQ(failed->status(), Status::Unconfirmed);
}

TEST_F(ChatSendingTest, AnOversizedTextFailsAtOnceWithoutAWrite) {
  auto chat = manager->chatWithParticipantNumbers({kPeer});
  auto m = outgoingText(std::string(1490, 'x'), chat);
  manager->sendMessage(m, chat);
  EXPECT_TRUE(link->writes().empty());
  EXPECT_EQ(m->status(), Status::Unconfirmed);
  EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 1u);
  EXPECT_EQ(manager->numWaitingForAcks(), 0u);
  advance(60);
  EXPECT_TRUE(link->writes().empty());
  EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 1u);
}

TEST_F(ChatSendingTest, WhileTheConnectionIsDownTheTimersStillEndInUnconfirmed) {
  link->setResult(ControlSender::SendResult::NotConnected);
  auto chat = manager->chatWithParticipantNumbers({kPeer});
  auto m = outgoingText("offline", chat);
  manager->sendMessage(m, chat);
  advance(40);
  EXPECT_EQ(link->writes().size(), 2u);
  EXPECT_EQ(m->status(), Status::Unconfirmed);
  EXPECT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 1u);
}

TEST_F(ChatSendingTest, AChatDeletedWhileItsMessageWaitsIsNotWrittenAgain) {
  auto chat = manager->chatWithParticipantNumbers({kPeer});
  auto m = outgoingText("gone", chat);
  manager->sendMessage(m, chat);
  const std::string id = chat->Id();
  manager->deleteChat(id);
  advance(40);
  ASSERT_EQ(notes.count(notes_::kDidFailToConfirmChatDelivery), 1u);
  EXPECT_FALSE(notes_::chatId(*notes.last(notes_::kDidFailToConfirmChatDelivery)));
  manager->didReceiveMessageAck(ackOf(m->Id()));
  EXPECT_EQ(m->status(), Status::Delivered);
  EXPECT_TRUE(ChatTestHome::names(home.chatsFolder()).empty());
}

// The acknowledgement arrives on another thread just as the last time-out fires: whichever comes
// first, the message ends delivered, and a failure is never reported after the delivery.
TEST_F(ChatSendingTest, AnAcknowledgementRacingTheTimeOutEndsDelivered) {
  auto chat = manager->chatWithParticipantNumbers({kPeer});
  std::vector<std::shared_ptr<ChatMediaMessage>> messages;
  for (int i = 0; i < 40; ++i) {
    messages.push_back(outgoingText("race " + std::to_string(i), chat));
    manager->sendMessage(messages.back(), chat);
  }
  advance(39.9);
  std::vector<std::string> order;
  std::mutex orderMutex;
  auto& center = platform::NotificationCenter::defaultCenter();
  auto record = [&](const platform::Notification& n) {
    std::lock_guard lock(orderMutex);
    order.push_back(n.name + ":" + std::to_string(*notes_::messageId(n)));
  };
  center.addObserver(this, notes_::kDidDeliverChat, nullptr, record);
  center.addObserver(this, notes_::kDidFailToConfirmChatDelivery, nullptr, record);
  std::atomic<bool> go{false};
  std::thread acker([&] {
    while (!go.load()) std::this_thread::yield();
    for (const auto& m : messages) manager->didReceiveMessageAck(ackOf(m->Id()));
  });
  go.store(true);
  advance(0.2);
  acker.join();
  center.removeObserver(this);
  for (const auto& m : messages) {
    EXPECT_EQ(m->status(), Status::Delivered) << m->Id();
    const std::string delivered = std::string(notes_::kDidDeliverChat) + ":" + std::to_string(m->Id());
    const std::string failed = std::string(notes_::kDidFailToConfirmChatDelivery) + ":" + std::to_string(m->Id());
    const auto d = std::find(order.begin(), order.end(), delivered);
    const auto f = std::find(order.begin(), order.end(), failed);
    ASSERT_NE(d, order.end());
    if (f != order.end()) {
      EXPECT_LT(f, d) << "failure reported after delivery of " << m->Id();
    }
  }
  EXPECT_EQ(manager->numWaitingForAcks(), 0u);
}

TEST_F(ChatSendingTest, RefresherAcknowledgementsGoToEveryParticipant) {
  auto chat = manager->chatWithParticipantNumbers({"5550000003", kPeer});
  manager->sendRefresherAckForChat(chat);
  ASSERT_EQ(link->refreshers().size(), 1u);
  EXPECT_EQ(link->refreshers()[0], chat->participantNumbers());
  EXPECT_EQ(link->refreshers()[0].size(), 2u);
}

// The people of a message: recipients other than the user (in any written form), then the sender.
TEST_F(ChatSendingTest, ThePeopleOfAMessageLeaveOutTheOwnNumberInAnyForm) {
  struct Case {
    std::vector<std::string> to;
    std::vector<std::string> people;
  };
  const Case cases[] = {
      {{kOwnNumber}, {"5550000001"}},
      {{"+1 (555) 123-4567", "5550000003"}, {"5550000003", "5550000001"}},
      {{"5550000003", "1234567"}, {"5550000003", "5550000001"}},  // completed from the own number
      {{}, {"5550000001"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChatUtil::destinationStringsWithNSSource("5550000001", c.to), c.people);
    google::protobuf::RepeatedPtrField<wire::control::GlobalizedNumber> to;
    for (const auto& n : c.to) *to.Add() = usNumber(n);
    EXPECT_EQ(ChatUtil::destinationStringsWithSource(usNumber("5550000001"), to), c.people);
  }
}

}  // namespace
}  // namespace zuvo::testing
