#pragma once
// Frames of the control stream: a varint32 body length followed by one serialized ZuvoMessage.
// Works on byte spans only; the control channel owns the sockets, the locks and the loop.

#include <cstddef>
#include <cstdint>
#include <span>

#include "ProtoBuf/ZuvoMessages.pb.h"

namespace zuvo::wire {

// A sent frame (prefix and body together) never exceeds the send buffer.
inline constexpr std::size_t kMaxSendFrameBytes = 1500;
// A received frame body longer than this is skipped, not parsed.
inline constexpr std::size_t kMaxReceiveBodyBytes = 2000;
// A received prefix announcing a longer body than this is not a frame to skip but a stream that
// can no longer be followed (garbage, or a peer speaking something else).
inline constexpr std::size_t kMaxSkippedBodyBytes = 1024 * 1024;
// A varint32 takes at most five bytes.
inline constexpr std::size_t kMaxPrefixBytes = 5;

enum class WriteStatus {
  Ok,
  Uninitialized,   // a required field is missing somewhere in the message: a programming error
  BufferTooSmall,  // prefix and body do not fit into the output span
};

struct WriteResult {
  WriteStatus status = WriteStatus::Ok;
  std::size_t bytesWritten = 0;  // prefix and body; 0 unless ok
  bool ok() const { return status == WriteStatus::Ok; }
};

// Writes the length prefix and the message into `out`; the span's size is the cap on the whole frame.
// A message missing a required field is logged (type and missing fields) and nothing is written.
WriteResult writeFrame(const control::ZuvoMessage& message, std::span<std::uint8_t> out);

enum class FrameStatus {
  NeedMore,   // partial prefix or partial body: nothing consumed
  Frame,      // one whole frame: `body`, and `frameBytes` consumed (prefix included)
  TooLong,    // body longer than the cap: skip `frameBytes` (prefix included), possibly beyond `in`
  BadPrefix,  // the prefix is not a varint32 (more than five bytes or above 32 bits): the stream is lost
};

struct FrameResult {
  FrameStatus status = FrameStatus::NeedMore;
  std::span<const std::uint8_t> body;  // Frame only; points into the input
  std::size_t frameBytes = 0;          // Frame and TooLong: prefix plus body length
  std::size_t bodyLength = 0;          // Frame and TooLong: the length the prefix announced
};

// Reads the frame at the start of `in`. Never reads past the end of `in`.
FrameResult readFrame(std::span<const std::uint8_t> in, std::size_t maxBodyLength = kMaxReceiveBodyBytes);

enum class ParseStatus {
  Ok,
  Malformed,        // truncated field, bad key or varint, nesting too deep
  MissingRequired,  // parsed, but a required field is absent at some depth; `out` holds what was read
};

// Parses one frame body into `out` (cleared first). Logs a failure with the type and missing fields;
// never throws.
ParseStatus parseFrameBody(std::span<const std::uint8_t> body, control::ZuvoMessage& out);

}  // namespace zuvo::wire
