// The schema as the server expects it: descriptor shape, exact bytes, and what the receive path relies on.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ProtoBuf/Framing.h"
#include "ProtoBuf/ZuvoMessages.pb.h"
#include "tests/ProtoBuf/WireSamples.h"

using namespace zuvo::wire;
using namespace zuvo::wire::testing;
using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace {

// Descriptors belong to the library's generated pool and live as long as the process, so callers
// keep the raw pointer and never free it.
const FileDescriptor* schemaFile() { return control::ZuvoMessage::descriptor()->file(); }

}  // namespace

// Pins the overall shape of the schema, so that a message or field added, removed or moved fails
// here even when no other test names it. A deliberate change has to update the expected order and
// both totals.
TEST(WireSchemaTest, CensusMatchesTheProtocol) {
  const FileDescriptor* file = schemaFile();
  EXPECT_EQ(file->name(), "ZuvoMessages.proto");
  EXPECT_EQ(file->package(), "zuvo.wire.control");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(file->extension_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
  // An options message that serialises to zero bytes has nothing set. The same check is repeated
  // below for each message and field.
  EXPECT_EQ(file->options().ByteSizeLong(), 0u);

  const std::vector<std::string> expectedOrder = {"ZuvoMessage",          "SessionReqM",
                                                  "SessionRespS",         "GlobalizedNumber",
                                                  "RegisterReqM",         "RegisterRespS",
                                                  "KeepAliveReqM",        "KeepAliveRespS",
                                                  "JoinSessionS",         "JoinSessionAckM",
                                                  "EndSessionS",          "ChatMessage",
                                                  "ChatMessageAck",       "ChatMessageServerAck",
                                                  "StorageReqM",          "UrlPair",
                                                  "StorageRespS",         "SessionStateReqM",
                                                  "SessionStateRespS",    "EventM",
                                                  "GlobalizedNumberList", "SessionControlM",
                                                  "SessionControlS",      "SessionClientHeartbeat",
                                                  "SessionClientHangup",  "SessionServerHeartbeat",
                                                  "SessionMemberState",   "SessionMemberList",
                                                  "PushNotificationS",    "PushMissedCall",
                                                  "PushMissedChat",       "PushFriendJoined",
                                                  "PushSystemMessage"};
  ASSERT_EQ(file->message_type_count(), 33);
  std::vector<std::string> order;
  int fields = 0;
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* d = file->message_type(i);
    order.push_back(d->name());
    fields += d->field_count();
    EXPECT_EQ(d->nested_type_count(), 0) << d->name();
    EXPECT_EQ(d->enum_type_count(), 0) << d->name();
    // With no oneof, the schema itself does not stop an envelope from carrying several payloads at
    // once.
    EXPECT_EQ(d->oneof_decl_count(), 0) << d->name();
    EXPECT_EQ(d->extension_range_count(), 0) << d->name();
    EXPECT_EQ(d->options().ByteSizeLong(), 0u) << d->name();
    for (int f = 0; f < d->field_count(); ++f) {
      // Without explicit defaults an absent number reads as 0 and an absent string as empty.
      // ReceivedChatMessageRules depends on this for a missing mediaType.
      EXPECT_FALSE(d->field(f)->has_default_value()) << d->field(f)->full_name();
      EXPECT_EQ(d->field(f)->options().ByteSizeLong(), 0u) << d->field(f)->full_name();
      // Fields are indexed in declaration order, so this demands that they are declared by
      // ascending number. The envelope check in the next test needs that order to find the header
      // fields at indexes 0 to 2.
      if (f > 0) {
        EXPECT_LT(d->field(f - 1)->number(), d->field(f)->number()) << d->field(f)->full_name();
      }
    }
  }
  EXPECT_EQ(order, expectedOrder);
  // The sum over all messages; it catches a new or dropped field that the table in the next test
  // does not list.
  EXPECT_EQ(fields, 124);
}

// Only numbers and types travel in the binary format, but the lookup is by exact spelling, so a
// renamed field fails here although its bytes would be unchanged.
TEST(WireSchemaTest, NamesAndNumbersTheServerDependsOn) {
  struct Case {
    const char* message;
    const char* field;
    int number;
    FieldDescriptor::Label label;
    FieldDescriptor::Type type;
  };
  const Case cases[] = {
      {"KeepAliveReqM", "adSucceessCount", 7, FieldDescriptor::LABEL_OPTIONAL, FieldDescriptor::TYPE_INT32},
      {"KeepAliveReqM", "totalSRtimeouts", 2, FieldDescriptor::LABEL_OPTIONAL, FieldDescriptor::TYPE_INT32},
      {"StorageRespS", "useS3Rrs", 2, FieldDescriptor::LABEL_REQUIRED, FieldDescriptor::TYPE_BOOL},
      {"ZuvoMessage", "timeStamp", 2, FieldDescriptor::LABEL_REQUIRED, FieldDescriptor::TYPE_INT64},
      {"ZuvoMessage", "eventM", 800, FieldDescriptor::LABEL_OPTIONAL, FieldDescriptor::TYPE_MESSAGE},
      {"ChatMessage", "message", 4, FieldDescriptor::LABEL_REQUIRED, FieldDescriptor::TYPE_STRING},
      {"ChatMessage", "specialFlag", 100, FieldDescriptor::LABEL_OPTIONAL, FieldDescriptor::TYPE_INT32},
      {"JoinSessionS", "groupList", 3, FieldDescriptor::LABEL_REPEATED, FieldDescriptor::TYPE_MESSAGE},
      {"SessionRespS", "unknownPeers", 100, FieldDescriptor::LABEL_REPEATED, FieldDescriptor::TYPE_STRING},
      {"RegisterReqM", "c2dmRegistrationId", 121, FieldDescriptor::LABEL_OPTIONAL, FieldDescriptor::TYPE_STRING},
      {"PushMissedCall", "caller", 2, FieldDescriptor::LABEL_REQUIRED, FieldDescriptor::TYPE_MESSAGE},
      {"PushFriendJoined", "friend", 1, FieldDescriptor::LABEL_REQUIRED, FieldDescriptor::TYPE_MESSAGE},
  };
  for (const Case& c : cases) {
    const Descriptor* d = schemaFile()->FindMessageTypeByName(c.message);
    // A null descriptor would be dereferenced on the next line, so an unknown message name ends
    // the test; the field lookup below is guarded the same way.
    ASSERT_NE(d, nullptr) << c.message;
    const FieldDescriptor* f = d->FindFieldByName(c.field);
    ASSERT_NE(f, nullptr) << c.message << "." << c.field;
    EXPECT_EQ(f->number(), c.number) << c.field;
    EXPECT_EQ(f->label(), c.label) << c.field;
    EXPECT_EQ(f->type(), c.type) << c.field;
  }

  // The envelope: three required header fields and seventeen optional payloads with these numbers.
  const Descriptor* env = control::ZuvoMessage::descriptor();
  std::vector<int> payloadNumbers;
  for (int i = 0; i < env->field_count(); ++i) {
    const FieldDescriptor* f = env->field(i);
    // The header fields have numbers 1 to 3, the lowest in the envelope, and therefore come first
    // in declaration order. Everything after them must be an optional sub-message.
    if (i < 3) {
      EXPECT_TRUE(f->is_required()) << f->name();
    } else {
      EXPECT_TRUE(f->is_optional()) << f->name();
      EXPECT_EQ(f->type(), FieldDescriptor::TYPE_MESSAGE) << f->name();
      payloadNumbers.push_back(f->number());
    }
  }
  // The gaps matter as well: 109, 116 and 122 serve as unknown numbers in
  // UnknownPayloadNumbersSurviveParseAndReserialise, and giving one of them a payload would change
  // what that test sees.
  EXPECT_EQ(payloadNumbers,
            (std::vector<int>{100, 101, 102, 103, 104, 105, 106, 107, 108, 110, 111, 112, 113, 114, 120, 121, 800}));
}

// Compares whole frames with bytes written out by hand. A round trip cannot do this job, because a
// changed field number would alter writer and reader alike and still pass.
TEST(WireSchemaTest, GoldenFrames) {
  // Header: 0A 06 "iPhone" | 10 <timeStamp 1767225600000> | 18 00
  const Bytes header = {0x0A, 0x06, 'i', 'P', 'h', 'o', 'n', 'e', 0x10, 0x80, 0xD0, 0xEA, 0xB6, 0xB7, 0x33, 0x18, 0x00};
  // The length is a single prefix byte, so this only suits bodies below 128 bytes. It counts
  // header and payload together: 17 + 5 = 22, or 0x16, for the daily event.
  auto frame = [&header](std::uint8_t length, const Bytes& payload) {
    Bytes out{length};
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
  };
  // Two bytes of key and length plus "us", then two more plus seven digits, make 13 bytes. That is
  // the 0D in front of each number in the acknowledgement.
  const Bytes us5551234 = {0x0A, 0x02, 'u', 's', 0x12, 0x07, '5', '5', '5', '1', '2', '3', '4'};
  const Bytes us5559876 = {0x0A, 0x02, 'u', 's', 0x12, 0x07, '5', '5', '5', '9', '8', '7', '6'};

  // FA 06 is 122 + 6 * 128 = 890, field 111 with wire type 2. The length 0x29 is 41: 11 bytes of
  // msgId and two numbers of 2 + 13 bytes each. With the three bytes of key and length and the
  // 17-byte header the frame body is 61, or 0x3D.
  Bytes ackPayload = {0xFA, 0x06, 0x29, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x12, 0x0D};
  ackPayload.insert(ackPayload.end(), us5551234.begin(), us5551234.end());
  ackPayload.insert(ackPayload.end(), {0x1A, 0x0D});
  ackPayload.insert(ackPayload.end(), us5559876.begin(), us5559876.end());

  ZuvoMessage sessionResp = envelope();
  auto* s = sessionResp.mutable_sessionresps();
  s->set_proceed(true);
  s->set_sessionid(5);
  s->set_udpserver("h");
  s->set_destport(7);
  s->add_unknownpeers("x");

  struct Case {
    const char* name;
    ZuvoMessage message;
    Bytes expected;
  };
  const Case cases[] = {
      // eventM (800) takes the two-byte key 82 32.
      {"daily event", dailyEvent(), frame(0x16, {0x82, 0x32, 0x02, 0x08, 0x01})},
      // A refresher acknowledgement: msgId -1 is a ten-byte varint.
      {"refresher ack", chatAck(-1), frame(0x3D, ackPayload)},
      // sessionRespS (103) and its fields 20, 21, 22 and 100 take two-byte keys.
      {"session answer", sessionResp,
       frame(0x24, {0xBA, 0x06, 0x10, 0x08, 0x01, 0xA0, 0x01, 0x05, 0xAA, 0x01, 0x01, 'h', 0xB0, 0x01, 0x07, 0xA2, 0x06,
                    0x01, 'x'})},
  };
  for (const Case& c : cases) {
    // A refused message gives an empty frame here, which shows up as a mismatch.
    EXPECT_EQ(frameOf(c.message), c.expected) << c.name;
  }
}

// A payload number this schema does not know must neither fail the parse nor get lost. The bytes
// are kept in the message's unknown field set and written out again.
TEST(WireSchemaTest, UnknownPayloadNumbersSurviveParseAndReserialise) {
  ZuvoMessage header = envelope();
  const std::string headerBytes = header.SerializeAsString();
  struct Case {
    const char* name;
    Bytes extra;
    int unknownCount;
  };
  // Keys decode as number * 8 + wire type: EA 06 is 874 = 109 * 8 + 2, D0 07 is 976 = 122 * 8 + 0,
  // and A2 07 is 930 = 116 * 8 + 2.
  const Case cases[] = {
      // 109: length-delimited "abc"; 122: varint 5.
      {"109 and 122", {0xEA, 0x06, 0x03, 'a', 'b', 'c', 0xD0, 0x07, 0x05}, 2},
      // 116 with a nested unknown message (a GlobalizedNumber-shaped body).
      {"116 nested", {0xA2, 0x07, 0x04, 0x0A, 0x02, 'u', 's'}, 1},
      // A known number with another wire type: deviceType (1) again as a varint.
      {"known number, wrong wire type", {0x08, 0x2A}, 1},
  };
  for (const Case& c : cases) {
    Bytes body = bytesOf(headerBytes);
    // The extras have to come last: the library writes unknown fields after the known ones, so in
    // another position the byte comparison below would fail on order alone.
    body.insert(body.end(), c.extra.begin(), c.extra.end());
    ZuvoMessage parsed;
    ASSERT_EQ(parseFrameBody(body, parsed), ParseStatus::Ok) << c.name;
    EXPECT_EQ(parsed.devicetype(), "iPhone") << c.name;
    // Counts top-level entries only, so the nested body under 116 is one entry. The varint sent
    // for deviceType lands here too, which is why the string read earlier stays "iPhone".
    EXPECT_EQ(parsed.GetReflection()->GetUnknownFields(parsed).field_count(), c.unknownCount) << c.name;
    std::vector<const FieldDescriptor*> present;
    parsed.GetReflection()->ListFields(parsed, &present);
    // ListFields returns only fields that are present, here the three of the header.
    EXPECT_EQ(present.size(), 3u) << c.name << ": no payload is present";
    EXPECT_EQ(bytesOf(parsed.SerializeAsString()), body) << c.name;
    ZuvoMessage copy(parsed);
    EXPECT_EQ(bytesOf(copy.SerializeAsString()), body) << c.name << ": copies keep unknown fields";
  }
}

TEST(WireSchemaTest, ReceivedEnvelopesTheClientIgnoresStillParse) {
  ZuvoMessage headerOnly = envelope();
  ZuvoMessage serverAck = envelope();
  serverAck.mutable_chatmessageserverack()->set_msgid(3);
  ZuvoMessage stateResp = envelope();
  stateResp.mutable_sessionstateresps()->set_incall(false);
  setNumber(stateResp.mutable_sessionstateresps()->add_sessionmembers(), "5559876");

  // Pointers avoid copying the messages, which outlive the loop. A header without a payload is
  // complete, because every payload is optional.
  for (const ZuvoMessage* m : {&headerOnly, &serverAck, &stateResp}) {
    const Bytes body = bytesOf(m->SerializeAsString());
    ZuvoMessage parsed;
    EXPECT_EQ(parseFrameBody(body, parsed), ParseStatus::Ok);
    EXPECT_EQ(parsed.SerializeAsString(), m->SerializeAsString());
  }
}

TEST(WireSchemaTest, ReceivedChatMessageRules) {
  // Without mediaType: reads as 0, i.e. text.
  ZuvoMessage text = chatText();
  // The sample sets mediaType to 0 explicitly; clearing it takes the field off the wire, and
  // has_mediatype is what tells the two apart.
  text.mutable_chatmessage()->clear_mediatype();
  ZuvoMessage parsed;
  ASSERT_EQ(parseFrameBody(bytesOf(text.SerializeAsString()), parsed), ParseStatus::Ok);
  EXPECT_FALSE(parsed.chatmessage().has_mediatype());
  EXPECT_EQ(parsed.chatmessage().mediatype(), 0);
  // Reading to(1) is only valid with two recipients, so the size is asserted first. Repeated
  // fields keep the order in which they were added.
  ASSERT_EQ(parsed.chatmessage().to_size(), 2);
  EXPECT_EQ(parsed.chatmessage().to(0).phonenumber(), "5559876");
  EXPECT_EQ(parsed.chatmessage().to(1).phonenumber(), "5550000");

  // Without the required message text: refused, but what was read is kept.
  ZuvoMessage noText = chatText();
  noText.mutable_chatmessage()->clear_message();
  ASSERT_EQ(parseFrameBody(bytesOf(noText.SerializePartialAsString()), parsed), ParseStatus::MissingRequired);
  EXPECT_EQ(parsed.chatmessage().msgid(), 7);
  EXPECT_EQ(parsed.chatmessage().from().phonenumber(), "5551234");
  EXPECT_EQ(parsed.timestamp(), kSampleTimeMs);
}
