// The write side: one whole frame per send or nothing, the 1500-byte limit, the conditions of the
// send operations and their analytics events.

#include <gtest/gtest.h>

#include <thread>

#include "net/ControlMessageBuilder.h"
#include "net/ControlSender.h"
#include "platform/foundation/Preferences.h"
#include "tests/net/support/ControlFixture.h"
#include "tests/net/support/WireFrames.h"

namespace zuvo::testing {
namespace {

namespace ctl = zuvo::wire::control;
using Result = ControlSender::SendResult;

// Exposes the sender of the fixture's channel. The tests send through it and then read what
// reached the fixture's `stream`, so most check both the returned result and the bytes or frames
// written.
class SenderTest : public ControlFixture {
protected:
  ControlSender& sender() { return impl->sender(); }
};

TEST_F(SenderTest, AFrameOfAtMost1500BytesGoesOutWholeAndALargerOneIsRefusedLocally) {
  // The frame adds two bytes to the body: 1498 + 2 = 1500 is the largest that goes out, and a body
  // of 1499 would make 1501.
  const ctl::ZuvoMessage fits = chatWithBodySize(1498);
  EXPECT_EQ(sender().sendControlMessage(fits), Result::Sent);
  EXPECT_EQ(stream->written().size(), 1500u);
  const ctl::ZuvoMessage over = chatWithBodySize(1499);
  EXPECT_EQ(sender().sendControlMessage(over), Result::TooLarge);
  // Still the 1500 bytes of the first frame: the refused message left not even a part of itself on
  // the stream.
  EXPECT_EQ(stream->written().size(), 1500u);
  // The connection stays up for the next sender.
  EXPECT_TRUE(impl->isConnected());
  ctl::ZuvoMessage keepAlive;
  ControlMessageBuilder::buildKeepAliveRequest(keepAlive);
  EXPECT_EQ(sender().sendControlMessage(keepAlive), Result::Sent);
  EXPECT_EQ(payloadNames(written()), (std::vector<std::string>{"chatMessage", "keepAliveReqM"}));
}

TEST_F(SenderTest, AMessageMissingARequiredFieldIsNotWritten) {
  ctl::ZuvoMessage incomplete;
  ControlMessageBuilder::buildChatMessageBase(incomplete, 1, {"5550000001"});  // no text
  // The check comes before the write and concerns this message alone, so unlike a failed write it
  // leaves the connection up.
  EXPECT_EQ(sender().sendControlMessage(incomplete), Result::Uninitialized);
  EXPECT_TRUE(stream->written().empty());
  EXPECT_TRUE(impl->isConnected());
}

TEST_F(SenderTest, AStreamThatIsDownOrAWriteCutShortDropsTheConnection) {
  ctl::ZuvoMessage keepAlive;
  ControlMessageBuilder::buildKeepAliveRequest(keepAlive);

  // The stream takes only 3 bytes of the frame. The peer then holds a fragment, and any later
  // frame would be read as its continuation, so the connection has to be given up. The second send
  // finds it already dropped and reports NotConnected.
  stream->setWriteLimit(3);
  EXPECT_EQ(sender().sendControlMessage(keepAlive), Result::WriteFailed);
  EXPECT_FALSE(impl->isConnected());
  EXPECT_EQ(sender().sendControlMessage(keepAlive), Result::NotConnected);

  connectStream();
  // Ending or closing the stream does not by itself change the connection state: the next send
  // notices it, returns StreamDown rather than NotConnected, and drops the connection.
  stream->end();
  EXPECT_EQ(sender().sendControlMessage(keepAlive), Result::StreamDown);
  EXPECT_FALSE(impl->isConnected());

  connectStream();
  stream->close();
  EXPECT_EQ(sender().sendControlMessage(keepAlive), Result::StreamDown);
  EXPECT_FALSE(impl->isConnected());
}

TEST_F(SenderTest, NothingIsWrittenOnAStreamTakenBackOrOfAReplacedAttempt) {
  ctl::ZuvoMessage keepAlive;
  ControlMessageBuilder::buildKeepAliveRequest(keepAlive);
  // Keeps the first stream alive and reachable, since connectStream() below puts another one in
  // `stream`.
  auto taken = stream;
  sender().unpublish(taken.get());
  EXPECT_EQ(sender().sendControlMessage(keepAlive), Result::NotConnected);
  EXPECT_TRUE(taken->written().empty());

  connectStream();
  auto published = stream;
  sender().unpublish(taken.get());  // another stream: the published one stays
  EXPECT_EQ(sender().sendControlMessage(keepAlive), Result::Sent);
  // The published stream now belongs to an older generation than the current attempt, so the
  // sender refuses it although it is still open and published. The count below stays at the one
  // keep-alive sent before.
  impl->state().beginAttempt();  // a newer attempt that has not connected yet
  EXPECT_EQ(sender().sendControlMessage(keepAlive), Result::NotConnected);
  EXPECT_EQ(published->writtenMessages().size(), 1u);
}

TEST_F(SenderTest, OutgoingChatMessagesLogOneEventByMediaType) {
  struct Case {
    std::int32_t mediaType;
    const char* event;
  };
  // The types are matched by exact value, not by range: 12 lies next to audio's 11 and is still
  // unknown. Both 0 and -1 count as text.
  const Case cases[] = {{20, "Chat Outgoing-Image"}, {11, "Chat Outgoing-Audio"}, {0, "Chat Outgoing-Text"},
                        {-1, "Chat Outgoing-Text"},  {30, "Chat Outgoing-Video"}, {12, "Chat Outgoing-Unknown-Type"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mediaType);
    // A new recorder for each case, so the expected list holds this message's events only, the
    // generic one first.
    platform::AnalyticsRecorder events;
    ctl::ZuvoMessage m;
    ControlMessageBuilder::buildTextChatMessage(m, "hi", 3, {"5550000001"});
    m.mutable_chatmessage()->set_mediatype(c.mediaType);
    EXPECT_EQ(sender().transmitChatMessage(m), Result::Sent);
    EXPECT_EQ(events.names(), (std::vector<std::string>{"Chat Outgoing-Generic", c.event}));
  }
  // An envelope without a chat message gets the generic event only.
  platform::AnalyticsRecorder events;
  ctl::ZuvoMessage storage;
  ControlMessageBuilder::buildStorageRequest(storage);
  sender().transmitChatMessage(storage);
  EXPECT_EQ(events.names(), (std::vector<std::string>{"Chat Outgoing-Generic"}));
}

TEST_F(SenderTest, WhileDownChatsLogNothingButAcknowledgementsStillLog) {
  // The stream object outlives the drop, so the last check can still show that none of these sends
  // reached it.
  impl->dropControlConnection();
  ctl::ZuvoMessage m;
  ControlMessageBuilder::buildTextChatMessage(m, "hi", 3, {"5550000001"});
  EXPECT_EQ(sender().transmitChatMessage(m), Result::NotConnected);
  EXPECT_TRUE(analytics.events().empty());
  ctl::GlobalizedNumber to;
  to.set_countrycode("us");
  to.set_phonenumber("5550000001");
  // The acknowledgement's event does not depend on the write: it is logged with the connection
  // down, whereas the chat above returned NotConnected and logged nothing.
  sender().sendChatAck(4, to);
  EXPECT_EQ(analytics.names(), (std::vector<std::string>{"Chat - AckIncomingMsg"}));
  sender().sendRegistration();
  sender().sendStorageReq();
  EXPECT_TRUE(stream->written().empty());
}

TEST_F(SenderTest, RefresherAcknowledgementsGoToEachNumberInTheOwnCountry) {
  // An empty list is valid and writes no frame.
  sender().sendRefresherAcks({});
  EXPECT_TRUE(stream->written().empty());
  sender().sendRefresherAcks({"5550000001", "5550000002"});
  const auto out = written();
  ASSERT_EQ(out.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // These acknowledgements name no particular message: each carries the id -1, and one frame and
    // one event go out per number, in the order given.
    EXPECT_EQ(out[i].chatmessageack().msgid(), -1);
    EXPECT_EQ(out[i].chatmessageack().to().countrycode(), "us");
  }
  EXPECT_EQ(out[1].chatmessageack().to().phonenumber(), "5550000002");
  EXPECT_EQ(analytics.count("Chat - AckIncomingMsg"), 2u);
}

TEST_F(SenderTest, KeepAlivesGoOutOnlyWhileSessionsAreAllowed) {
  // The connection is up throughout, so only the session manager's answer decides whether the
  // keep-alive is written.
  sessions->setAllowSession(false);
  sender().sendKeepAlive();
  EXPECT_TRUE(stream->written().empty());
  sessions->setAllowSession(true);
  sender().sendKeepAlive();
  EXPECT_EQ(payloadNames(written()), (std::vector<std::string>{"keepAliveReqM"}));
}

TEST_F(SenderTest, TheDailyEventIsClearedBeforeItIsWrittenAndSavedAfter) {
  platform::Preferences& prefs = platform::Preferences::standard();
  // The flag is not set yet, so nothing is due.
  sender().sendDailyUserEventIfDue();
  EXPECT_TRUE(stream->written().empty());

  prefs.setBool("sendDailyUserEvent", true);
  impl->dropControlConnection();  // the day's event is lost when the write fails
  sender().sendDailyUserEventIfDue();
  EXPECT_EQ(prefs.boolForKey("sendDailyUserEvent"), false);
  EXPECT_TRUE(stream->written().empty());

  connectStream();
  // The failed attempt cleared the flag, so it must be set again for an event to be due.
  prefs.setBool("sendDailyUserEvent", true);
  sender().sendDailyUserEventIfDue();
  EXPECT_EQ(payloadNames(written()), (std::vector<std::string>{"eventM"}));
  // A second instance opened on the same path reads what was saved, which the in-memory value of
  // `prefs` could not prove.
  platform::Preferences onDisk;
  ASSERT_TRUE(onDisk.open(prefs.path()));
  EXPECT_EQ(onDisk.boolForKey("sendDailyUserEvent"), false);
  onDisk.close();
}

// Senders on several threads at once: every frame arrives whole, none interleaved with another.
TEST_F(SenderTest, FramesOfConcurrentSendersNeverInterleave) {
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        ctl::ZuvoMessage m;
        // Text and id both identify the thread: for t = 2 and i = 7 the text is 200 times 'c' and
        // the id 2007. The differing lengths make mixed frames show up as a wrong text or a failed
        // parse. The ids stay distinct while kEach is at most 1000.
        ControlMessageBuilder::buildTextChatMessage(m, std::string(100 + t * 50, char('a' + t)), t * 1000 + i,
                                                    {"5550000001"});
        sender().transmitChatMessage(m);
      }
    });
  }
  // All threads must have finished before the stream is read, or the count would be taken too
  // early.
  for (auto& th : threads) th.join();
  const auto out = written();
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const auto& m : out) {
    // Dividing by 1000 gives back the thread and the remainder its message index, so 2007 is
    // message 7 of thread 2. Frames of different threads may alternate in any order.
    const int t = m.chatmessage().msgid() / 1000;
    ASSERT_EQ(m.chatmessage().message(), std::string(100 + t * 50, char('a' + t)));
    EXPECT_EQ(m.chatmessage().msgid() % 1000, next[t]++);  // each thread's frames in its order
  }
}

}  // namespace
}  // namespace zuvo::testing
