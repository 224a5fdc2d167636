// The read side: frames cut from arbitrary reads, the limits, and the dispatch in its fixed order.

#include <gtest/gtest.h>

#include "net/ControlFrameLoop.h"
#include "net/ControlNotifications.h"
#include "platform/foundation/NotificationRecorder.h"
#include "platform/foundation/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "tests/net/support/ControlFixture.h"
#include "tests/net/support/WireFrames.h"

namespace zuvo::testing {
namespace {

namespace ctl = zuvo::wire::control;
using Handled = ControlDispatcher::Handled;

// The ids in order of arrival; comparing them as a list finds lost, repeated and reordered
// messages in one check.
std::vector<std::int32_t> receivedIds(const RecordingChatManager& chats) {
  std::vector<std::int32_t> ids;
  for (const auto& r : chats.messages()) ids.push_back(r.message.msgid());
  return ids;
}

// `readSide()` gives a fresh receiving side with its own buffer and counters, and `receive()`
// feeds it bytes as one read. Complete frames go from there to the dispatcher, which tells the
// recording managers. Tests that skip framing call `dispatch` themselves.
class ReceivePathTest : public ControlFixture {};

TEST_F(ReceivePathTest, TwoFramesInOneReadAreDispatchedInOrder) {
  auto side = readSide();
  receive(*side, join({frameOf(chatFrom(1, "us", "5550000001", "first")),
                       frameOf(chatFrom(2, "us", "5550000001", "second"))}));
  EXPECT_EQ(receivedIds(*chats), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(chats->messages()[0].message.message(), "first");
  // Nothing is left over, so the next read would start at a frame boundary.
  EXPECT_EQ(side->frames.bufferedBytes(), 0u);
}

// Three frames (two-byte, one-byte and two-byte length prefixes) split into two reads at every byte
// offset, the splits inside each prefix included: each frame is dispatched exactly once, in order.
TEST_F(ReceivePathTest, FramesSplitAtEveryOffsetAreEachDispatchedOnce) {
  // A body of 128 bytes or more needs a second length byte; the 180 characters of text put this
  // one well above that.
  const auto a = frameOf(chatFrom(1, "us", "5550000001", std::string(180, 'a')));
  const auto b = frameOf(chatFrom(2, "us", "5550000001", "b"));
  const auto c = frameOf(chatFrom(3, "us", "5550000001", std::string(300, 'c')));
  // The high bit of a length byte says that another one follows. These checks stop the test if the
  // messages change size so much that the split loop no longer covers both prefix lengths.
  ASSERT_EQ(a[0] & 0x80, 0x80);  // two-byte prefix
  ASSERT_EQ(b[0] & 0x80, 0);     // one-byte prefix
  ASSERT_EQ(c[0] & 0x80, 0x80);
  const auto stream = join({a, b, c});
  // Runs from 0 to the full size inclusive, so an empty first read and an empty second read are
  // covered as well.
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    // A new manager and a new receiving side for each split, so that neither recorded messages nor
    // leftover bytes pass from one round to the next.
    auto fresh = std::make_shared<RecordingChatManager>();
    impl->hooks().setChatManager(fresh);
    auto side = readSide();
    receive(*side, std::vector<std::uint8_t>(stream.begin(), stream.begin() + split));
    receive(*side, std::vector<std::uint8_t>(stream.begin() + split, stream.end()));
    ASSERT_EQ(receivedIds(*fresh), (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(fresh->messages()[2].message.message(), std::string(300, 'c'));
  }
}

TEST_F(ReceivePathTest, BodyOf2000IsHandledAnd2001IsSkippedWithTheNextFrameFound) {
  // The limit counts the body without its length prefix and includes 2000 itself.
  const auto limit = frameOf(chatWithBodySize(2000, 10));
  const auto over = frameOf(chatWithBodySize(2001, 11));
  const auto next = frameOf(chatFrom(12, "us", "5550000001", "next"));
  // 2001 takes a two-byte prefix, so the split at `limit.size() + 1` falls between its two bytes.
  // The split 700 bytes in cuts the body, the next leaves just its last byte for the second read,
  // and the last falls on the frame boundary.
  const auto stream = join({limit, over, next});
  // Whole, and with the over-long frame cut at several places (its skip spans reads).
  for (std::size_t split : {std::size_t(0), limit.size() + 1, limit.size() + 700, limit.size() + over.size() - 1,
                            limit.size() + over.size()}) {
    SCOPED_TRACE("split at " + std::to_string(split));
    auto fresh = std::make_shared<RecordingChatManager>();
    impl->hooks().setChatManager(fresh);
    auto side = readSide();
    receive(*side, std::vector<std::uint8_t>(stream.begin(), stream.begin() + split));
    receive(*side, std::vector<std::uint8_t>(stream.begin() + split, stream.end()));
    EXPECT_EQ(receivedIds(*fresh), (std::vector<std::int32_t>{10, 12}));
    // Counted once even when the skipped body arrives in two reads.
    EXPECT_EQ(side->frames.counters().skippedTooLong, 1u);
  }
  // The connection stays up.
  EXPECT_TRUE(impl->isConnected());
}

// A prefix announcing up to 1 MiB is skipped exactly, across reads of the usual size; one announcing
// more is a lost stream: the connection is dropped and nothing after it is taken for a frame.
TEST_F(ReceivePathTest, ABodyAnnouncedAboveOneMebibyteLosesTheStream) {
  // Writes a length as a base-128 varint, lowest seven bits first. 2001 is 15 * 128 + 81: the
  // first byte is 81 with the high bit set, 0xD1, and the second is 15, 0x0F.
  auto prefix = [](std::uint64_t length) {
    std::vector<std::uint8_t> out;
    // The body runs before the test, so a length of 0 still gives one byte.
    do {
      std::uint8_t byte = length & 0x7F;
      length >>= 7;
      if (length) byte |= 0x80;
      out.push_back(byte);
    } while (length);
    return out;
  };
  struct Case {
    std::uint64_t announced;
    std::size_t sent;  // body bytes that follow the prefix
    bool lost;
  };
  // 1048576 bytes are still skipped and one more is too many. In the last row only 20000 bytes
  // follow, which is enough because the announced length alone decides that the stream is lost.
  const Case cases[] = {
      {2001, 2001, false},
      {1024 * 1024, 1024 * 1024, false},
      {1024 * 1024 + 1, 1024 * 1024 + 1, true},
      {0xFFFFFFFFu, 20000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.announced);
    // The cases that lose the stream leave the channel disconnected, so each starts on a new
    // connection.
    connectStream();
    auto fresh = std::make_shared<RecordingChatManager>();
    impl->hooks().setChatManager(fresh);
    auto side = readSide();
    std::vector<std::uint8_t> bytes = prefix(c.announced);
    // The filler is zeros. They would not be dispatched as chats, so a chat in the result can only
    // be the real frame that follows.
    bytes.resize(bytes.size() + c.sent, 0);
    const auto next = frameOf(chatFrom(12, "us", "5550000001", "next"));
    bytes.insert(bytes.end(), next.begin(), next.end());
    // Cuts the bytes into reads of the size the frame loop uses; the last piece may be shorter,
    // hence the `min`.
    for (std::size_t at = 0; at < bytes.size(); at += ControlFrameLoop::kReadSize) {
      const std::size_t end = std::min(bytes.size(), at + ControlFrameLoop::kReadSize);
      receive(*side, std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(end)));
    }
    EXPECT_EQ(impl->isConnected(), !c.lost);
    EXPECT_EQ(receivedIds(*fresh), c.lost ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{12});
    // A lost stream is not counted as a skipped frame. The counter tells the two outcomes apart,
    // together with the connection state above.
    EXPECT_EQ(side->frames.counters().skippedTooLong, c.lost ? 0u : 1u);
  }
}

TEST_F(ReceivePathTest, FramesThatDoNotParseAreSkipped) {
  ctl::ZuvoMessage missingText = chatFrom(2, "us", "5550000001", "x");
  // Removes a required field: the frame is cut correctly, but its body does not parse as a
  // complete message.
  missingText.mutable_chatmessage()->clear_message();
  // The prefix announces 5 bytes and 5 follow, so the framing holds and only the content is bad.
  // That is why the frame after it can still be found.
  const std::vector<std::uint8_t> garbage{0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  auto side = readSide();
  receive(*side, join({frameOf(chatFrom(1, "us", "5550000001", "ok")), frameOf(missingText), garbage,
                       frameOf(chatFrom(3, "us", "5550000001", "ok"))}));
  EXPECT_EQ(receivedIds(*chats), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(side->frames.counters().skippedUnparsable, 2u);
  // No acknowledgement for the message that was not taken.
  int acks = 0;
  for (const auto& m : written()) acks += m.has_chatmessageack() ? 1 : 0;
  // One each for ids 1 and 3. An acknowledgement for id 2 would tell the sender that a message had
  // arrived which was not taken.
  EXPECT_EQ(acks, 2);
}

TEST_F(ReceivePathTest, AMalformedLengthLosesTheStreamAndDropsTheConnection) {
  auto side = readSide();
  // Five bytes of 0xFF each announce another length byte, more than a 32-bit length needs. Unlike
  // a bad body, this leaves no way to tell where the next frame begins.
  receive(*side, join({frameOf(chatFrom(1, "us", "5550000001", "ok")), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}}));
  // The good frame in front of the bad length, from the same read, is still handled.
  EXPECT_EQ(receivedIds(*chats), (std::vector<std::int32_t>{1}));
  EXPECT_FALSE(impl->isConnected());
  // Nothing after it is read as frames.
  receive(*side, frameOf(chatFrom(2, "us", "5550000001", "late")));
  EXPECT_EQ(receivedIds(*chats), (std::vector<std::int32_t>{1}));
}

// One read brings more frames than are handled in one go. The rest must not wait for more bytes,
// as none may come, so a further turn of the run loop is scheduled for them.
TEST_F(ReceivePathTest, FramesBeyondAThousandWaitForTheNextTurn) {
  std::vector<std::vector<std::uint8_t>> frames;
  // Each frame carries its index as the session id, so the last id shows that the order held
  // across the two turns.
  for (int i = 0; i < 1500; ++i) frames.push_back(frameOf(endSession(i)));
  // With the loop attached, the receiving side can schedule the remaining 500 frames.
  auto side = readSide(/*withLoop=*/true);
  receive(*side, join(frames));
  EXPECT_EQ(sessions->ends().size(), 1000u);
  EXPECT_TRUE(side->drainScheduled);
  // Runs the scheduled turn; no new bytes are fed in.
  platform::RunLoop::current().runUntilIdle();
  ASSERT_EQ(sessions->ends().size(), 1500u);
  EXPECT_EQ(sessions->ends().back(), 1499);
  EXPECT_FALSE(side->drainScheduled);
}

TEST_F(ReceivePathTest, OnlyTheFirstPayloadInTheFixedOrderIsHandled) {
  // One envelope with two payloads. Registration comes before the chat in the fixed order, so the
  // chat must leave no trace, not even an acknowledgement.
  ctl::ZuvoMessage both = registerResponse();
  *both.mutable_chatmessage() = chatFrom(5, "us", "5550000001", "hidden").chatmessage();
  EXPECT_EQ(impl->dispatcher().dispatch(both, generation), Handled::Registration);
  EXPECT_TRUE(impl->isRegistered());
  EXPECT_EQ(contacts->count(), 1);
  EXPECT_TRUE(chats->messages().empty());
  EXPECT_TRUE(written().empty());  // no acknowledgement of the hidden chat

  struct Case {
    ctl::ZuvoMessage message;
    Handled handled;
  };
  ctl::ZuvoMessage keepAliveAndEnd = keepAliveResponse();
  // Uses the same id as the plain end of session in the table. The list of ends then holds one 4,
  // where handling this one too would give two.
  keepAliveAndEnd.mutable_endsessions()->set_sessionid(4);
  ctl::ZuvoMessage ackAndStorage = chatAck(3);
  *ackAndStorage.mutable_storageresps() = storageResponse(2).storageresps();
  // The three envelopes from here on carry payloads that the dispatcher does not act on; they are
  // reported as `Nothing`.
  ctl::ZuvoMessage serverAck = serverEnvelope();
  serverAck.mutable_chatmessageserverack()->set_msgid(1);
  ctl::ZuvoMessage stateAnswer = serverEnvelope();
  stateAnswer.mutable_sessionstateresps()->set_incall(false);
  ctl::ZuvoMessage clientMessage = serverEnvelope();
  clientMessage.mutable_keepalivereqm()->set_alive(true);
  const Case cases[] = {
      {keepAliveAndEnd, Handled::KeepAlive},
      {ackAndStorage, Handled::ChatMessageAck},
      {storageResponse(2), Handled::StorageAnswer},
      {endSession(4), Handled::EndSession},
      {serverAck, Handled::Nothing},
      {stateAnswer, Handled::Nothing},
      {clientMessage, Handled::Nothing},
  };
  // Takes a copy, as the table is const and the dispatcher is given a message of its own.
  for (Case c : cases) {
    SCOPED_TRACE(payloadName(c.message));
    EXPECT_EQ(impl->dispatcher().dispatch(c.message, generation), c.handled);
  }
  EXPECT_EQ(sessions->ends(), (std::vector<std::int32_t>{4}));  // from the plain EndSessionS only
  EXPECT_EQ(chats->acks().size(), 1u);
  // One answer, from the plain storage message; the one beside the chat acknowledgement was not
  // handled.
  ASSERT_EQ(chats->storageResponses().size(), 1u);
  EXPECT_EQ(chats->storageResponses()[0].urlpairs(1).puturl(), "http://127.0.0.1:1/put/1");
}

TEST_F(ReceivePathTest, AnEnvelopeWithoutPayloadChangesNothing) {
  // Starts listening before the frame is fed in, so a notification posted during the dispatch
  // would be caught.
  platform::NotificationRecorder recorder({std::string(control_notifications::kContactsNotOnZuvo)});
  const double contactBefore = impl->lastServerContact();
  auto side = readSide();
  receive(*side, frameOf(serverEnvelope()));
  // The frame counts as dispatched, since it was cut and parsed; what is missing is an effect.
  EXPECT_EQ(side->frames.counters().dispatched, 1u);
  EXPECT_FALSE(impl->isRegistered());
  EXPECT_TRUE(impl->isConnected());
  // Even the time of the last server contact stays, so an empty envelope does not count as a sign
  // of life.
  EXPECT_EQ(impl->lastServerContact(), contactBefore);
  EXPECT_EQ(contacts->count(), 0);
  EXPECT_FALSE(impl->sessionAnswer().received());
  EXPECT_TRUE(chats->messages().empty());
  EXPECT_TRUE(sessions->starts().empty());
  EXPECT_TRUE(written().empty());
  EXPECT_TRUE(analytics.events().empty());
  EXPECT_EQ(recorder.notifications().size(), 0u);
}

TEST_F(ReceivePathTest, ARegistrationAnswerCountsOnlyForItsOwnConnection) {
  // Kept before `connectStream()`, after which `generation` names the newer connection.
  const ConnectionState::Generation old = generation;
  connectStream();  // a newer attempt
  ctl::ZuvoMessage answer = registerResponse();
  // An answer that belongs to the earlier connection must not mark the new one as registered,
  // because the server has not yet answered on it.
  impl->dispatcher().dispatch(answer, old);
  EXPECT_FALSE(impl->isRegistered());
  impl->dispatcher().dispatch(answer, generation);
  EXPECT_TRUE(impl->isRegistered());
}

TEST_F(ReceivePathTest, AReceivedChatIsAcknowledgedAtOnceAndDatedInWholeSeconds) {
  struct Case {
    std::int64_t millis;
    double seconds;
  };
  // Milliseconds are cut towards zero: -1999 becomes -1 where rounding down would give -2, and
  // both 999 and -999 become 0.
  const Case cases[] = {{1999, 1}, {-1999, -1}, {999, 0}, {-999, 0}, {0, 0}, {1767225600123, 1767225600}};
  std::int32_t id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.millis);
    ctl::ZuvoMessage m = chatFrom(id++, "gb", "7599123456", "hello", c.millis);
    impl->dispatcher().dispatch(m, generation);
    // Ends the test before `back()` is called on an empty list.
    ASSERT_FALSE(chats->messages().empty());
    EXPECT_EQ(chats->messages().back().dateSent.secondsSince1970, c.seconds);
  }
  const auto received = chats->messages().back();
  EXPECT_EQ(received.message.message(), "hello");
  EXPECT_EQ(received.message.from().phonenumber(), "7599123456");
  // One acknowledgement per message, to its sender, from the own number.
  const auto out = written();
  ASSERT_EQ(out.size(), std::size(cases));
  const ctl::ChatMessageAck& ack = out.back().chatmessageack();
  // `id` was raised after its last use, so the last message sent had `id - 1`.
  EXPECT_EQ(ack.msgid(), id - 1);
  EXPECT_EQ(ack.to().countrycode(), "gb");
  EXPECT_EQ(ack.to().phonenumber(), "7599123456");
  EXPECT_EQ(ack.from().phonenumber(), "5551234567");
  EXPECT_EQ(analytics.count("Chat - AckIncomingMsg"), std::size(cases));
  EXPECT_EQ(analytics.count("Chat Incoming-Generic"), std::size(cases));
}

// A chat manager that acknowledges received messages itself (once it has stored them) gets them
// unacknowledged: the control channel sends nothing for them.
TEST_F(ReceivePathTest, AChatManagerThatAcknowledgesItselfGetsTheMessageUnacknowledged) {
  // Hands the duty to the chat manager. An early acknowledgement from the channel could confirm a
  // message that is then not stored.
  chats->setAcknowledgesItself(true);
  ctl::ZuvoMessage m = chatFrom(5, "gb", "7599123456", "stored first");
  impl->dispatcher().dispatch(m, generation);
  EXPECT_EQ(receivedIds(*chats), (std::vector<std::int32_t>{5}));
  for (const auto& w : written()) EXPECT_FALSE(w.has_chatmessageack());
  // The incoming message is still counted; only the acknowledgement is left out.
  EXPECT_EQ(analytics.count("Chat Incoming-Generic"), 1u);
}

TEST_F(ReceivePathTest, KeepAliveAnswersMoveTheServerContactAndSendTheDueDailyEvent) {
  // Marks the daily event as due. The first answer sends it and clears the flag, so the event goes
  // out once.
  platform::Preferences::standard().setBool("sendDailyUserEvent", true);
  // Moves the time away from that of the connection, so the contact time can match the clock only
  // if the answer updated it.
  clock->advance(50);
  ctl::ZuvoMessage answer = keepAliveResponse();
  impl->dispatcher().dispatch(answer, generation);
  EXPECT_DOUBLE_EQ(impl->lastServerContact(), platform::currentClock().now());
  EXPECT_EQ(contacts->count(), 1);
  EXPECT_EQ(platform::Preferences::standard().boolForKey("sendDailyUserEvent"), false);
  ASSERT_EQ(written().size(), 1u);
  EXPECT_EQ(written()[0].eventm().eventtype(), 1);
  // Not due any more: the next answer sends nothing.
  impl->dispatcher().dispatch(answer, generation);
  EXPECT_EQ(written().size(), 1u);
  EXPECT_EQ(contacts->count(), 2);
}

TEST_F(ReceivePathTest, SessionAnswersStoreTheSessionOrNameTheUnknownPeers) {
  platform::NotificationRecorder recorder({std::string(control_notifications::kContactsNotOnZuvo)});
  // Before an answer has come, the host is empty and both numbers are 0.
  EXPECT_EQ(impl->getMediaServerHost(), "");
  EXPECT_EQ(impl->getSessionId(), 0);
  EXPECT_EQ(impl->getMediaServerPort(), 0);

  ctl::ZuvoMessage proceed = sessionProceed(77, "127.0.0.1", 47102);
  impl->dispatcher().dispatch(proceed, generation);
  EXPECT_TRUE(impl->sessionAnswer().received());
  // The result is 0 when the session goes ahead and 1 when peers are unknown.
  EXPECT_EQ(impl->sessionAnswer().result(), 0);
  EXPECT_EQ(impl->getSessionId(), 77);
  EXPECT_EQ(impl->getMediaServerHost(), "127.0.0.1");
  EXPECT_EQ(impl->getMediaServerPort(), 47102);

  struct Case {
    std::vector<std::string> peers;
    std::string text;
  };
  const std::string sentence = "Above phone contacts are not on ZuVO. You can SMS them to use ZuVO by pressing Invite.";
  // Each peer gets one line above the sentence. "us#5550000001" is shown by its contact name, and
  // "us#5559999999" has no contact, so the number without its first three characters is used. "us"
  // and "" are too short for that and give empty lines.
  const Case cases[] = {
      {{}, sentence},
      {{"us#5550000001", "us#5559999999"}, "Ada Lee\n5559999999\n" + sentence},
      {{"us", ""}, "\n\n" + sentence},  // shorter than the "cc#" part: an empty number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The flag is still set from the previous answer; without this the check below would pass even
    // if the refusal were ignored.
    impl->sessionAnswer().clearReceived();
    ctl::ZuvoMessage refusal = sessionUnknownPeers(c.peers);
    impl->dispatcher().dispatch(refusal, generation);
    EXPECT_TRUE(impl->sessionAnswer().received());
    EXPECT_EQ(impl->sessionAnswer().result(), 1);
    const auto posted = recorder.last(control_notifications::kContactsNotOnZuvo);
    // Guards the access through `posted` that follows, as does the null check for the text.
    ASSERT_TRUE(posted);
    const platform::Value* text = posted->info(control_notifications::kPeerRecommendationMsgKey);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text->asText(), c.text);
  }
  // One notification for each refusal. The recorder was already listening when the session went
  // ahead, so that answer posted none.
  EXPECT_EQ(recorder.count(control_notifications::kContactsNotOnZuvo), std::size(cases));
  // A refusal keeps the last session's fields.
  EXPECT_EQ(impl->getSessionId(), 77);
  EXPECT_EQ(impl->getMediaServerHost(), "127.0.0.1");
}

}  // namespace
}  // namespace zuvo::testing
