/*
 * Encodes and decodes length-prefixed frames in memory the caller owns. Writing measures the
 * message, checks that prefix and body fit, and only then serialises into the span. Reading is
 * split in two: readFrame finds the bounds of the first frame without looking into its body, and
 * parseFrameBody turns such a body into a message. No state is kept between calls, so a caller
 * with a partial frame presents the same bytes again with more behind them.
 */
#include "ProtoBuf/Framing.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <climits>
#include <exception>
#include <string>

#include "platform/base/Log.h"

namespace zuvo::wire {
namespace {

constexpr const char* kTag = "wire";

using google::protobuf::io::ArrayOutputStream;
using google::protobuf::io::CodedInputStream;
using google::protobuf::io::CodedOutputStream;

}  // namespace

WriteResult writeFrame(const control::ZuvoMessage& message, std::span<std::uint8_t> out) {
  if (!message.IsInitialized()) {
    platform::logError(kTag, "not sending " + message.GetTypeName() +
                                 ": missing required fields: " + message.InitializationErrorString());
    return {WriteStatus::Uninitialized, 0};
  }
  const std::size_t bodyBytes = message.ByteSizeLong();
  if (bodyBytes > static_cast<std::size_t>(INT_MAX)) {
    platform::logError(kTag, "not sending " + message.GetTypeName() + ": body too large");
    return {WriteStatus::BufferTooSmall, 0};
  }
  // The prefix grows with the body: 127 bytes take a one-byte prefix and make a frame of 128,
  // while 128 bytes take two and make 130.
  const std::size_t prefixBytes = CodedOutputStream::VarintSize32(static_cast<std::uint32_t>(bodyBytes));
  const std::size_t frameBytes = prefixBytes + bodyBytes;
  if (frameBytes > out.size()) {
    platform::logWarning(kTag, "not sending " + message.GetTypeName() + ": frame of " + std::to_string(frameBytes) +
                                   " bytes exceeds " + std::to_string(out.size()));
    return {WriteStatus::BufferTooSmall, 0};
  }
  ArrayOutputStream array(out.data(), static_cast<int>(frameBytes));
  CodedOutputStream coded(&array);
  coded.WriteVarint32(static_cast<std::uint32_t>(bodyBytes));
  // ByteSizeLong() above cached the sizes this relies on.
  message.SerializeWithCachedSizes(&coded);
  coded.Trim();
  // Bytes may already be in `out` on this path, so the caller has to go by the status and the zero
  // count.
  if (coded.HadError() || static_cast<std::size_t>(coded.ByteCount()) != frameBytes) {
    platform::logError(kTag, "not sending " + message.GetTypeName() + ": serialisation failed");
    return {WriteStatus::BufferTooSmall, 0};
  }
  return {WriteStatus::Ok, frameBytes};
}

FrameResult readFrame(std::span<const std::uint8_t> in, std::size_t maxBodyLength) {
  FrameResult result;
  // Find the end of the prefix first so that a partial prefix (NeedMore) is told apart from a
  // malformed one: a length is a varint32, so five bytes at most and nothing above 32 bits.
  std::size_t prefixBytes = 0;
  for (;;) {
    if (prefixBytes == in.size()) return result;  // NeedMore
    const std::uint8_t byte = in[prefixBytes++];
    if ((byte & 0x80) == 0) {
      // The fifth byte supplies bits 28 to 31, so only its low four bits may be set: FF FF FF FF
      // 0F is 4294967295, the largest length.
      if (prefixBytes == kMaxPrefixBytes && byte > 0x0F) {
        result.status = FrameStatus::BadPrefix;
        return result;
      }
      break;
    }
    if (prefixBytes == kMaxPrefixBytes) {
      result.status = FrameStatus::BadPrefix;
      return result;
    }
  }

  std::uint32_t length = 0;
  CodedInputStream prefix(in.data(), static_cast<int>(prefixBytes));
  // AC 02 decodes to 44 + 2 * 128 = 300. The position must match the scan above, because
  // frameBytes is built from prefixBytes.
  if (!prefix.ReadVarint32(&length) || static_cast<std::size_t>(prefix.CurrentPosition()) != prefixBytes) {
    result.status = FrameStatus::BadPrefix;
    return result;
  }

  result.bodyLength = length;
  // The prefix's own bytes are counted as read, so a prefix in a longer form than needed keeps the
  // stream in step.
  result.frameBytes = prefixBytes + static_cast<std::size_t>(length);
  // Tested before the body's completeness, so an over-long frame is reported as soon as its prefix
  // is in and need not be buffered. A body of exactly maxBodyLength passes.
  if (length > maxBodyLength) {
    result.status = FrameStatus::TooLong;
    return result;
  }
  if (in.size() - prefixBytes < length) {
    // Both fields were filled in above and must go back to zero, since NeedMore consumes nothing.
    result.frameBytes = 0;
    result.bodyLength = 0;
    return result;  // NeedMore
  }
  result.status = FrameStatus::Frame;
  result.body = in.subspan(prefixBytes, length);
  return result;
}

ParseStatus parseFrameBody(std::span<const std::uint8_t> body, control::ZuvoMessage& out) {
  out.Clear();
  if (body.size() > static_cast<std::size_t>(INT_MAX)) {
    platform::logWarning(kTag, "frame body too large to parse");
    return ParseStatus::Malformed;
  }
  try {
    const int size = static_cast<int>(body.size());
    CodedInputStream coded(body.data(), size);
    const CodedInputStream::Limit limit = coded.PushLimit(size);
    // The partial variant leaves required fields unchecked, so that their absence is reported
    // separately below as MissingRequired and not as Malformed.
    const bool merged = out.MergePartialFromCodedStream(&coded);
    // A zero or end-group tag stops the parser early; within a frame that is a malformed key.
    const bool whole = merged && coded.ConsumedEntireMessage() && coded.BytesUntilLimit() == 0;
    coded.PopLimit(limit);
    if (!whole) {
      platform::logWarning(kTag,
                           "malformed " + out.GetTypeName() + " in a frame of " + std::to_string(size) + " bytes");
      return ParseStatus::Malformed;
    }
    if (!out.IsInitialized()) {
      platform::logWarning(
          kTag, "received " + out.GetTypeName() + " is missing required fields: " + out.InitializationErrorString());
      return ParseStatus::MissingRequired;
    }
    return ParseStatus::Ok;
  } catch (const std::exception& e) {
    platform::logError(kTag, std::string("parsing a frame failed: ") + e.what());
    return ParseStatus::Malformed;
  }
}

}  // namespace zuvo::wire
