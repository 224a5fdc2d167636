/*
 * Builds the server's side of the control protocol for tests and turns bytes back into messages.
 * The message builders start from serverEnvelope() and fill in one payload; frameOf() then puts a
 * varint length before the serialized body, and parseFrames() undoes this. payloadName() finds the
 * payload through protobuf reflection, so tests can compare kinds by name.
 */
#include "tests/net/support/WireFrames.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>

#include <stdexcept>

#include "ProtoBuf/Framing.h"

namespace zuvo::testing {

namespace ctl = zuvo::wire::control;

std::vector<std::uint8_t> frameOf(const ctl::ZuvoMessage& message) {
  // The partial form skips the check for required fields, so a test can also frame an incomplete
  // message.
  const std::string body = message.SerializePartialAsString();
  // Room for the longest prefix is reserved first and then cut to the bytes used. A body of 300
  // bytes needs a prefix of 2, so the frame is 302 bytes long.
  std::vector<std::uint8_t> out(wire::kMaxPrefixBytes + body.size());
  std::uint8_t* end = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(
      static_cast<std::uint32_t>(body.size()), out.data());
  out.resize(static_cast<std::size_t>(end - out.data()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<ctl::ZuvoMessage> parseFrames(const std::vector<std::uint8_t>& bytes) {
  std::vector<ctl::ZuvoMessage> out;
  std::span<const std::uint8_t> rest(bytes);
  for (;;) {
    const wire::FrameResult frame = wire::readFrame(rest, 1u << 20);
    // An unfinished frame at the end stops the loop as well; the frames before it are still
    // returned.
    if (frame.status != wire::FrameStatus::Frame) break;
    ctl::ZuvoMessage message;
    if (!message.ParseFromArray(frame.body.data(), static_cast<int>(frame.body.size()))) break;
    out.push_back(std::move(message));
    // The step covers the prefix as well as the body, so the next read starts at a length prefix.
    rest = rest.subspan(frame.frameBytes);
  }
  return out;
}

std::vector<std::uint8_t> join(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> out;
  // Nothing is put between the parts, since each frame carries its own length. This lets a test
  // deliver several frames as one chunk.
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

ctl::ZuvoMessage serverEnvelope(std::int64_t timeStampMillis) {
  ctl::ZuvoMessage m;
  m.set_devicetype("server");
  m.set_timestamp(timeStampMillis);
  m.set_version(1);
  return m;
}

ctl::ZuvoMessage registerResponse() {
  ctl::ZuvoMessage m = serverEnvelope();
  m.mutable_registerresps()->set_ok(true);
  return m;
}

ctl::ZuvoMessage keepAliveResponse() {
  ctl::ZuvoMessage m = serverEnvelope();
  m.mutable_keepaliveresps()->set_alive(true);
  return m;
}

ctl::ZuvoMessage chatFrom(std::int32_t msgId, const std::string& countryCode, const std::string& number,
                          const std::string& text, std::int64_t timeStampMillis) {
  ctl::ZuvoMessage m = serverEnvelope(timeStampMillis);
  ctl::ChatMessage* chat = m.mutable_chatmessage();
  chat->set_msgid(msgId);
  chat->mutable_from()->set_countrycode(countryCode);
  chat->mutable_from()->set_phonenumber(number);
  // The recipient is fixed; callers choose only the sender. chatAck() names the same number as its
  // recipient.
  ctl::GlobalizedNumber* to = chat->add_to();
  to->set_countrycode("us");
  to->set_phonenumber("5551234567");
  chat->set_message(text);
  chat->set_mediatype(0);
  return m;
}

ctl::ZuvoMessage chatAck(std::int32_t msgId) {
  ctl::ZuvoMessage m = serverEnvelope();
  ctl::ChatMessageAck* ack = m.mutable_chatmessageack();
  ack->set_msgid(msgId);
  ack->mutable_from()->set_countrycode("us");
  ack->mutable_from()->set_phonenumber("5550000001");
  ack->mutable_to()->set_countrycode("us");
  ack->mutable_to()->set_phonenumber("5551234567");
  return m;
}

ctl::ZuvoMessage storageResponse(int pairs) {
  ctl::ZuvoMessage m = serverEnvelope();
  ctl::StorageRespS* r = m.mutable_storageresps();
  // The index keeps the pairs apart: 2 pairs end in 0 and 1, and 0 pairs give a response with an
  // empty list.
  for (int i = 0; i < pairs; ++i) {
    ctl::UrlPair* p = r->add_urlpairs();
    p->set_geturl("http://127.0.0.1:1/get/" + std::to_string(i));
    p->set_puturl("http://127.0.0.1:1/put/" + std::to_string(i));
  }
  r->set_uses3rrs(false);
  return m;
}

ctl::ZuvoMessage sessionProceed(std::int32_t sessionId, const std::string& host, std::int32_t port) {
  ctl::ZuvoMessage m = serverEnvelope();
  ctl::SessionRespS* r = m.mutable_sessionresps();
  r->set_proceed(true);
  r->set_sessionid(sessionId);
  r->set_udpserver(host);
  r->set_destport(port);
  return m;
}

ctl::ZuvoMessage sessionUnknownPeers(const std::vector<std::string>& peers) {
  ctl::ZuvoMessage m = serverEnvelope();
  ctl::SessionRespS* r = m.mutable_sessionresps();
  // The refusal carries no session id or server address, only the peers that are not known.
  r->set_proceed(false);
  for (const auto& p : peers) r->add_unknownpeers(p);
  return m;
}

ctl::ZuvoMessage joinSession(std::int32_t sessionId, const std::string& requesterCountry,
                             const std::string& requesterNumber, const std::vector<std::string>& group) {
  ctl::ZuvoMessage m = serverEnvelope();
  ctl::JoinSessionS* j = m.mutable_joinsessions();
  j->set_sessionid(sessionId);
  j->mutable_requester()->set_countrycode(requesterCountry);
  j->mutable_requester()->set_phonenumber(requesterNumber);
  for (const auto& g : group) {
    ctl::GlobalizedNumber* n = j->add_grouplist();
    // Group members all get this country code, while the requester's is chosen by the caller.
    n->set_countrycode("us");
    n->set_phonenumber(g);
  }
  j->set_connectprotocol("udp");
  j->set_serverhost("127.0.0.1");
  j->set_serverport(47102);
  return m;
}

ctl::ZuvoMessage endSession(std::int32_t sessionId) {
  ctl::ZuvoMessage m = serverEnvelope();
  m.mutable_endsessions()->set_sessionid(sessionId);
  return m;
}

ctl::ZuvoMessage chatWithBodySize(std::size_t bodyBytes, std::int32_t msgId) {
  ctl::ZuvoMessage m = chatFrom(msgId, "us", "5550000001", "");
  // The text's own length prefix grows with it, so step until the size is met exactly.
  for (std::size_t text = 0; text <= bodyBytes; ++text) {
    m.mutable_chatmessage()->set_message(std::string(text, 'x'));
    const std::size_t size = m.ByteSizeLong();
    if (size == bodyBytes) return m;
    // Some sizes cannot be met. Going from 127 to 128 characters, the text's length prefix grows
    // from one byte to two, so the total rises by at least 2 and skips a value. Asking for a
    // skipped size, or for one below that of the message without text, ends in the exception
    // rather than in a message of nearly the right size.
    if (size > bodyBytes) break;
  }
  throw std::runtime_error("no chat message of " + std::to_string(bodyBytes) + " bytes");
}

std::string payloadName(const ctl::ZuvoMessage& message) {
  const auto* reflection = message.GetReflection();
  const auto* descriptor = message.GetDescriptor();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const auto* field = descriptor->field(i);
    // Only fields numbered 100 or more count as payload, so a set field with a lower number is
    // passed over. If several are set, the first in declaration order wins. HasField() accepts
    // singular fields only, so a repeated field in that number range would break this loop.
    if (field->number() >= 100 && reflection->HasField(message, field)) return field->name();
  }
  return "none";
}

std::vector<std::string> payloadNames(const std::vector<ctl::ZuvoMessage>& messages) {
  std::vector<std::string> out;
  // Messages without a payload stay in the list as "none", so positions match those of the input.
  for (const auto& m : messages) out.push_back(payloadName(m));
  return out;
}

}  // namespace zuvo::testing
