// Writing and reading single frames, and parsing their bodies.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProtoBuf/FrameReader.h"
#include "ProtoBuf/Framing.h"
#include "platform/base/Log.h"
#include "tests/ProtoBuf/WireSamples.h"

using namespace zuvo::wire;
using namespace zuvo::wire::testing;
using google::protobuf::util::MessageDifferencer;
using zuvo::platform::LogCapture;
using zuvo::platform::LogLevel;

namespace {

struct Sample {
  const char* name;
  ZuvoMessage message;
};

// The registration request appears with and without pushToken, so an optional field is tried both
// set and unset.
std::vector<Sample> everyPayloadTheClientSends() {
  return {
      {"registerReqM with pushToken", registerReq(true)},
      {"registerReqM without pushToken", registerReq(false)},
      {"sessionReqM", sessionReq()},
      {"keepAliveReqM", keepAliveReq()},
      {"joinSessionAckM", joinSessionAck()},
      {"chatMessage text", chatText()},
      {"chatMessage media", chatMedia()},
      {"chatMessageAck", chatAck(7)},
      {"storageReqM", storageReq()},
      {"eventM", dailyEvent()},
  };
}

}  // namespace

// Each sample goes out through writeFrame and comes back through FrameReader and parseFrameBody,
// and must then equal the original. A failing ASSERT ends the whole test, so samples later in the
// list are not tried.
TEST(FramingTest, EveryPayloadTheClientSendsRoundTrips) {
  for (const Sample& s : everyPayloadTheClientSends()) {
    Bytes buffer(kMaxSendFrameBytes);
    const WriteResult written = writeFrame(s.message, buffer);
    ASSERT_TRUE(written.ok()) << s.name;
    const std::size_t body = s.message.ByteSizeLong();
    // The length prefix is a varint: one byte up to 127, two up to 16383. The daily event has a
    // 22-byte body and so a 23-byte frame; the media message, whose text and two URLs alone take
    // 130 bytes, needs two prefix bytes.
    EXPECT_EQ(written.bytesWritten, body + (body < 128 ? 1 : 2)) << s.name;

    FrameReader reader;
    // Only the bytes written are appended. The rest of the buffer is zeros, and a 0x00 byte reads
    // as a complete frame with an empty body, so the NeedMore check below would fail.
    reader.append(std::span(buffer).first(written.bytesWritten));
    const FrameResult frame = reader.next();
    ASSERT_EQ(frame.status, FrameStatus::Frame) << s.name;
    EXPECT_EQ(frame.frameBytes, written.bytesWritten) << s.name;

    ZuvoMessage parsed;
    ASSERT_EQ(parseFrameBody(frame.body, parsed), ParseStatus::Ok) << s.name;
    EXPECT_TRUE(MessageDifferencer::Equals(s.message, parsed)) << s.name << "\n" << parsed.DebugString();
    EXPECT_EQ(reader.next().status, FrameStatus::NeedMore) << s.name;
    EXPECT_EQ(reader.bufferedBytes(), 0u) << s.name;
  }
}

TEST(FramingTest, MissingRequiredFieldIsRefusedOnBothSides) {
  struct Case {
    const char* name;
    ZuvoMessage message;
    const char* missing;  // as InitializationErrorString names it
  };
  // Every message starts complete and loses required data in one place, so the refusal can only
  // come from there.
  ZuvoMessage noDeviceType = dailyEvent();
  noDeviceType.clear_devicetype();
  ZuvoMessage noEventType = dailyEvent();
  noEventType.mutable_eventm()->clear_eventtype();
  ZuvoMessage nestedNumber = sessionReq();
  nestedNumber.mutable_sessionreqm()->mutable_source()->clear_phonenumber();
  ZuvoMessage repeatedElement = chatText();
  repeatedElement.mutable_chatmessage()->mutable_to(1)->clear_countrycode();
  ZuvoMessage emptyAckPeer = chatAck(7);
  // Clear empties the sub-message but leaves it present in its parent, so its own required fields
  // are still checked.
  emptyAckPeer.mutable_chatmessageack()->mutable_to()->Clear();

  const Case cases[] = {
      {"header", noDeviceType, "deviceType"},
      {"payload", noEventType, "eventM.eventType"},
      {"nested number", nestedNumber, "sessionReqM.source.phoneNumber"},
      {"element of a repeated field", repeatedElement, "chatMessage.to[1].countryCode"},
      {"present but empty sub-message", emptyAckPeer, "chatMessageAck.to.countryCode"},
  };
  for (const Case& c : cases) {
    // The 0xAA fill shows up a stray write even of zero bytes, which a zeroed buffer would hide.
    Bytes buffer(kMaxSendFrameBytes, 0xAA);
    {
      // This capture ends with the block, so lines logged by the write cannot satisfy the check on
      // the parse below.
      LogCapture log;
      const WriteResult r = writeFrame(c.message, buffer);
      EXPECT_EQ(r.status, WriteStatus::Uninitialized) << c.name;
      EXPECT_EQ(r.bytesWritten, 0u) << c.name;
      EXPECT_EQ(buffer, Bytes(kMaxSendFrameBytes, 0xAA)) << c.name << ": nothing is written";
      EXPECT_TRUE(log.contains("zuvo.wire.control.ZuvoMessage")) << c.name;
      EXPECT_TRUE(log.contains(c.missing)) << c.name;
      // Calling back() on an empty vector is undefined, so an empty log has to end the test here.
      ASSERT_FALSE(log.entries().empty());
      EXPECT_EQ(log.entries().back().level, LogLevel::Error) << c.name;
    }
    // The same message arriving from the server is refused by the parse.
    ZuvoMessage parsed;
    LogCapture log;
    // SerializePartialAsString skips the required-field check, which is what lets the incomplete
    // bytes be produced.
    EXPECT_EQ(parseFrameBody(bytesOf(c.message.SerializePartialAsString()), parsed), ParseStatus::MissingRequired)
        << c.name;
    EXPECT_TRUE(log.contains(c.missing)) << c.name;
  }
}

TEST(FramingTest, FrameThatDoesNotFitTheBufferIsNotWritten) {
  const ZuvoMessage m = chatMedia();
  const std::size_t frameBytes = frameOf(m).size();
  // An empty frame means the sample was refused; going on would also make frameBytes - 1 wrap
  // around to a huge size.
  ASSERT_GT(frameBytes, 0u);
  // No room at all, less room than the two-byte prefix needs, and one byte short of the frame.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, frameBytes - 1}) {
    Bytes buffer(size, 0xAA);
    const WriteResult r = writeFrame(m, buffer);
    EXPECT_EQ(r.status, WriteStatus::BufferTooSmall) << size;
    EXPECT_EQ(buffer, Bytes(size, 0xAA)) << size;
  }
  Bytes exact(frameBytes);
  EXPECT_TRUE(writeFrame(m, exact).ok());

  // The send cap holds prefix and body together: a text that fills 1500 bytes alone is refused.
  ZuvoMessage big = chatText();
  big.mutable_chatmessage()->set_message(std::string(1500, 'a'));
  Bytes sendBuffer(kMaxSendFrameBytes);
  EXPECT_EQ(writeFrame(big, sendBuffer).status, WriteStatus::BufferTooSmall);
}

TEST(FramingTest, ReadFrameClassifiesThePrefix) {
  struct Case {
    const char* name;
    Bytes in;
    std::size_t maxBody;
    FrameStatus status;
    std::size_t frameBytes;
    std::size_t bodyLength;
  };
  // Prefix bytes carry seven bits each, lowest first: C8 01 is 72 + 1 * 128 = 200 and D1 0F is 81
  // + 15 * 128 = 2001. The cap is inclusive and is judged once the prefix is complete, so 0B
  // against 10 is TooLong with no body byte present. A fifth byte has room for four bits only: 0F
  // still fits 32 bits, 1F does not.
  const Case cases[] = {
      {"empty", {}, 2000, FrameStatus::NeedMore, 0, 0},
      {"empty body", {0x00}, 2000, FrameStatus::Frame, 1, 0},
      {"partial body", {0x03, 'a', 'b'}, 2000, FrameStatus::NeedMore, 0, 0},
      {"whole body, more behind", {0x02, 'a', 'b', 0x01}, 2000, FrameStatus::Frame, 3, 2},
      {"first byte of a two-byte prefix", {0x80}, 2000, FrameStatus::NeedMore, 0, 0},
      {"two-byte prefix 200, partial body", {0xC8, 0x01, 'a'}, 2000, FrameStatus::NeedMore, 0, 0},
      {"longer prefix than needed", {0x83, 0x80, 0x00, 'a', 'b', 'c'}, 2000, FrameStatus::Frame, 6, 3},
      {"at the cap", {0x0A}, 10, FrameStatus::NeedMore, 0, 0},
      {"one above the cap", {0x0B}, 10, FrameStatus::TooLong, 12, 11},
      {"2001 against 2000", {0xD1, 0x0F}, 2000, FrameStatus::TooLong, 2003, 2001},
      {"largest varint32", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 2000, FrameStatus::TooLong, 5 + 0xFFFFFFFFull, 0xFFFFFFFFu},
      {"four continuation bytes", {0xFF, 0xFF, 0xFF, 0xFF}, 2000, FrameStatus::NeedMore, 0, 0},
      {"above 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 2000, FrameStatus::BadPrefix, 0, 0},
      {"six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, 2000, FrameStatus::BadPrefix, 0, 0},
      {"ten-byte negative",
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
       2000,
       FrameStatus::BadPrefix,
       0,
       0},
  };
  for (const Case& c : cases) {
    const FrameResult r = readFrame(c.in, c.maxBody);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.frameBytes, c.frameBytes) << c.name;
    EXPECT_EQ(r.bodyLength, c.bodyLength) << c.name;
    if (r.status == FrameStatus::Frame) {
      // The difference is the prefix length, 6 - 3 = 3 for the prefix 83 80 00. Comparing pointers
      // proves that the body is a view of the input and not a copy.
      EXPECT_EQ(r.body.data(), c.in.data() + (c.frameBytes - c.bodyLength)) << c.name << ": body points into input";
      EXPECT_EQ(r.body.size(), c.bodyLength) << c.name;
    }
  }
}

TEST(FramingTest, MalformedBodiesAreRefusedWithoutThrowing) {
  const Bytes good = bytesOf(chatText().SerializeAsString());
  // Appends to a copy of a valid body, so the tail alone is what makes the result malformed.
  auto with = [&good](std::initializer_list<std::uint8_t> tail) {
    Bytes b = good;
    b.insert(b.end(), tail);
    return b;
  };
  // Unknown groups (field 109), well formed but nested far beyond the parser's depth limit.
  Bytes deep = good;
  // EB 06 is 107 + 6 * 128 = 875, field 109 with wire type 3 (start group); EC 06 is 876, the
  // matching end group. Starts and ends balance, so only the depth of 200 can cause the refusal.
  for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {0xEB, 0x06});
  for (int i = 0; i < 200; ++i) deep.insert(deep.end(), {0xEC, 0x06});

  struct Case {
    const char* name;
    Bytes body;
  };
  // The truncated body loses its last three bytes, which leaves chatMessage shorter than its
  // declared length. 7F announces 127 bytes where one follows, 0C closes a group that was never
  // opened, and FF FF after key 10 still has its continuation bit set.
  const Case cases[] = {
      {"truncated", Bytes(good.begin(), good.end() - 3)},
      {"length beyond the body", with({0xEA, 0x06, 0x7F, 'a'})},
      {"zero tag then bytes", with({0x00, 0x01, 0x02})},
      {"zero tag at the end", with({0x00})},
      {"end-group tag", with({0x0C})},
      {"unterminated varint", with({0x10, 0xFF, 0xFF})},
      {"deep nesting", deep},
  };
  for (const Case& c : cases) {
    ZuvoMessage parsed;
    EXPECT_EQ(parseFrameBody(c.body, parsed), ParseStatus::Malformed) << c.name;
  }
}
