/*
 * Builds complete sample envelopes and converts between messages, byte vectors and frames for the
 * wire tests. Each sample starts from the same header and adds one payload, with all required
 * fields set, so a test can clear or change a field and know what it broke. The values are fixed
 * because some tests compare exact bytes or look up particular numbers. Printers for the status
 * enums sit in the enums' own namespace, where GoogleTest finds them by argument-dependent lookup.
 */
#pragma once
// Envelopes as the client builds them, for the wire tests.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ProtoBuf/Framing.h"
#include "ProtoBuf/ZuvoMessages.pb.h"

namespace zuvo::wire::testing {

using control::GlobalizedNumber;
using control::ZuvoMessage;

// The golden header in WireSchemaTest spells this value out as the varint 80 D0 EA B6 B7 33, so
// the two must change together.
inline constexpr std::int64_t kSampleTimeMs = 1767225600000;

inline ZuvoMessage envelope() {
  ZuvoMessage m;
  m.set_devicetype("iPhone");
  m.set_timestamp(kSampleTimeMs);
  // A proto2 field that was set is written even when it is zero, so the header always ends in 18
  // 00.
  m.set_version(0);
  return m;
}

// Writes into a sub-message that stays owned by its parent; n must not be null. Both fields are
// required, so a number with only one of them cannot be framed.
inline void setNumber(GlobalizedNumber* n, const std::string& number, const std::string& country = "us") {
  n->set_countrycode(country);
  n->set_phonenumber(number);
}

inline ZuvoMessage registerReq(bool withPushToken) {
  ZuvoMessage m = envelope();
  auto* r = m.mutable_registerreqm();
  r->set_magicnumber(1);
  setNumber(r->mutable_mynumber(), "5551234");
  r->set_clientversion("1.0.3");
  // Left unset otherwise, which puts nothing on the wire; an empty string would still be sent as a
  // present field.
  if (withPushToken) r->set_pushtoken("9f3c0a7e51d24b6c8e0f1a2b3c4d5e6f");
  return m;
}

inline ZuvoMessage sessionReq() {
  ZuvoMessage m = envelope();
  auto* s = m.mutable_sessionreqm();
  setNumber(s->mutable_source(), "5551234");
  s->add_destinations("5559876");
  s->add_destinations("5550000");
  return m;
}

inline ZuvoMessage keepAliveReq() {
  ZuvoMessage m = envelope();
  m.mutable_keepalivereqm()->set_alive(true);
  return m;
}

inline ZuvoMessage joinSessionAck() {
  ZuvoMessage m = envelope();
  auto* a = m.mutable_joinsessionackm();
  a->set_sessionid(42);
  setNumber(a->mutable_caller(), "5559876");
  setNumber(a->mutable_callee(), "5551234");
  return m;
}

// Tests rely on the two recipients, in this order, and on msgId 7. The text holds a two-byte UTF-8
// character, and mediaType is set to 0 explicitly, so it is present until a test clears it.
inline ZuvoMessage chatText() {
  ZuvoMessage m = envelope();
  auto* c = m.mutable_chatmessage();
  c->set_msgid(7);
  setNumber(c->mutable_from(), "5551234");
  setNumber(c->add_to(), "5559876");
  setNumber(c->add_to(), "5550000");
  c->set_message("see you at 8 \xC3\xA0 la gare");
  c->set_mediatype(0);
  return m;
}

inline ZuvoMessage chatMedia() {
  ZuvoMessage m = envelope();
  auto* c = m.mutable_chatmessage();
  c->set_msgid(8);
  setNumber(c->mutable_from(), "5551234");
  setNumber(c->add_to(), "5559876");
  c->set_message("Please upgrade to the newest version of ZuVO");
  c->set_mediatype(20);
  c->set_url("http://127.0.0.1:8081/media/1767225600123-0");
  c->set_previewurl("http://127.0.0.1:8081/media/1767225600123-1");
  c->set_length(48213);
  c->set_previewsize(3120);
  c->set_attachmentsize(48213);
  c->set_previewext("jpg");
  c->set_attachmentext("jpg");
  return m;
}

// A negative msgId is sign-extended to 64 bits and takes ten bytes on the wire, which one golden
// frame checks with -1.
inline ZuvoMessage chatAck(std::int32_t msgId) {
  ZuvoMessage m = envelope();
  auto* a = m.mutable_chatmessageack();
  a->set_msgid(msgId);
  setNumber(a->mutable_from(), "5551234");
  setNumber(a->mutable_to(), "5559876");
  return m;
}

inline ZuvoMessage storageReq() {
  ZuvoMessage m = envelope();
  auto* s = m.mutable_storagereqm();
  s->set_clientid("1767225600123");
  s->set_urlcount(2);
  return m;
}

inline ZuvoMessage dailyEvent() {
  ZuvoMessage m = envelope();
  m.mutable_eventm()->set_eventtype(1);
  return m;
}

using Bytes = std::vector<std::uint8_t>;

// The frame of a message that must be complete; empty when writeFrame refuses it.
inline Bytes frameOf(const ZuvoMessage& m) {
  Bytes out(kMaxSendFrameBytes);
  const WriteResult r = writeFrame(m, out);
  // Cuts the buffer down to the frame. A message above the send cap also comes back empty, so
  // callers that need a frame should check for that.
  out.resize(r.ok() ? r.bytesWritten : 0);
  return out;
}

// A frame with an arbitrary body (not necessarily a message) behind a shortest-form prefix.
inline Bytes rawFrame(const Bytes& body) {
  Bytes out;
  std::uint32_t n = static_cast<std::uint32_t>(body.size());
  // Emits the low seven bits with the continuation bit until the rest fits in one byte: 200 gives
  // C8, then 01.
  while (n >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace zuvo::wire::testing

namespace zuvo::wire {

// Readable names in test failure messages.
inline void PrintTo(FrameStatus s, std::ostream* os) {
  // Indexed by the enum's numeric value, so the names must follow the enumerators' order, and a
  // new enumerator needs its name here or the lookup runs past the array.
  const char* names[] = {"NeedMore", "Frame", "TooLong", "BadPrefix"};
  *os << names[static_cast<int>(s)];
}
inline void PrintTo(ParseStatus s, std::ostream* os) {
  const char* names[] = {"Ok", "Malformed", "MissingRequired"};
  *os << names[static_cast<int>(s)];
}
inline void PrintTo(WriteStatus s, std::ostream* os) {
  const char* names[] = {"Ok", "Uninitialized", "BufferTooSmall"};
  *os << names[static_cast<int>(s)];
}

}  // namespace zuvo::wire
