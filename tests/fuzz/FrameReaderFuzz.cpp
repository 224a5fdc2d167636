// Arbitrary bytes through the frame reader and the body parse.
//
// Input: the first byte picks a chunk size (1 to 256), the rest is the stream. The stream is read once
// whole and once in chunks; both must yield the same events. Every frame that parses must write back
// into a frame that parses into an equal message.

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "ProtoBuf/FrameReader.h"
#include "ProtoBuf/Framing.h"
#include "ProtoBuf/ProtobufLogging.h"
#include "platform/base/Log.h"

namespace {

using zuvo::wire::FrameReader;
using zuvo::wire::FrameResult;
using zuvo::wire::FrameStatus;
using zuvo::wire::ParseStatus;
using zuvo::wire::control::ZuvoMessage;

struct Event {
  FrameStatus status;
  std::vector<std::uint8_t> body;
  std::size_t frameBytes;
  bool operator==(const Event&) const = default;
};

void check(bool ok) {
  if (!ok) std::abort();
}

// Pulls events until the reader needs more; every event but NeedMore consumes or ends the stream.
void drain(FrameReader& reader, std::vector<Event>& events) {
  for (;;) {
    const FrameResult r = reader.next();
    if (r.status == FrameStatus::NeedMore) return;
    check(r.body.size() <= reader.maxBodyLength());
    events.push_back({r.status, std::vector<std::uint8_t>(r.body.begin(), r.body.end()), r.frameBytes});
    if (r.status == FrameStatus::BadPrefix) return;
  }
}

void roundTrip(const std::vector<std::uint8_t>& body) {
  ZuvoMessage parsed;
  if (zuvo::wire::parseFrameBody(body, parsed) != ParseStatus::Ok) return;
  std::vector<std::uint8_t> out(2 * zuvo::wire::kMaxReceiveBodyBytes + zuvo::wire::kMaxPrefixBytes);
  const zuvo::wire::WriteResult written = zuvo::wire::writeFrame(parsed, out);
  check(written.ok());
  const FrameResult again = zuvo::wire::readFrame(std::span(out).first(written.bytesWritten), out.size());
  check(again.status == FrameStatus::Frame && again.frameBytes == written.bytesWritten);
  ZuvoMessage reparsed;
  check(zuvo::wire::parseFrameBody(again.body, reparsed) == ParseStatus::Ok);
  check(google::protobuf::util::MessageDifferencer::Equals(parsed, reparsed));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    zuvo::platform::setLogSink([](zuvo::platform::LogLevel, std::string_view, std::string_view) {});
    zuvo::wire::installProtobufLogHandler();
    return true;
  }();
  (void)quiet;
  if (size == 0) return 0;
  const std::size_t chunk = static_cast<std::size_t>(data[0]) + 1;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);

  FrameReader whole;
  std::vector<Event> wholeEvents;
  whole.append(stream);
  drain(whole, wholeEvents);

  FrameReader chunked;
  std::vector<Event> chunkedEvents;
  for (std::size_t pos = 0; pos < stream.size(); pos += chunk) {
    chunked.append(stream.subspan(pos, std::min(chunk, stream.size() - pos)));
    drain(chunked, chunkedEvents);
    if (!chunkedEvents.empty() && chunkedEvents.back().status == FrameStatus::BadPrefix) break;
  }
  check(wholeEvents == chunkedEvents);
  // After a bad prefix the whole reader still holds the rest of the stream; the chunked one dropped it.
  if (wholeEvents.empty() || wholeEvents.back().status != FrameStatus::BadPrefix) {
    check(whole.bufferedBytes() == chunked.bufferedBytes());
  }

  for (const Event& e : wholeEvents) {
    if (e.status == FrameStatus::Frame) roundTrip(e.body);
  }
  return 0;
}
