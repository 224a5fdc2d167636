#pragma once
// Cuts the bytes read from the control stream into frames and parses each into an envelope.
//
// Frames that lie whole in a read are parsed straight from it; only the bytes of a frame cut by the
// end of a read are kept, and joined with the next read. A body longer than 2000 bytes is skipped
// exactly (across reads if need be) and the stream stays in step, up to 1 MiB; a prefix announcing
// more is a lost stream, like a prefix that is not a varint32. A body that does not parse
// (malformed, or missing a required field) is skipped. At most 1000 frames are handled per turn; the
// rest are kept for the next turn. Held bytes never exceed one partial frame plus one read.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ProtoBuf/Framing.h"
#include "ProtoBuf/ZuvoMessages.pb.h"

namespace zuvo {

class ControlFrameLoop {
public:
  static constexpr std::size_t kReadSize = 10240;
  static constexpr std::size_t kMaxFramesPerTurn = 1000;

  enum class Outcome {
    Drained,     // every byte was handled but those of a frame still cut (or a skip in progress)
    MoreFrames,  // the per-turn cap was reached: call drain() at the next turn
    StreamLost,  // a length prefix is not a varint32, or announces more than 1 MiB: the stream is lost
  };

  // The envelope is the frame loop's own, reused for the next frame: a handler moves out what it
  // hands on.
  using Handler = std::function<void(wire::control::ZuvoMessage& envelope)>;

  // Handles the frames of one read (after those kept from before), up to the cap.
  Outcome feed(std::span<const std::uint8_t> bytes, const Handler& handler, std::size_t maxFrames = kMaxFramesPerTurn);
  // Handles frames kept back by the cap, up to the cap.
  Outcome drain(const Handler& handler, std::size_t maxFrames = kMaxFramesPerTurn);

  std::size_t bufferedBytes() const { return held_.size() - heldPos_; }

  struct Counters {
    std::uint64_t dispatched = 0;
    std::uint64_t skippedTooLong = 0;
    std::uint64_t skippedUnparsable = 0;
  };
  const Counters& counters() const { return counters_; }

private:
  enum class Step { Continue, NeedMore, Lost };

  // Handles the frame at the start of `bytes`; `consumed` receives the bytes it took.
  Step handleOne(std::span<const std::uint8_t> bytes, const Handler& handler, std::size_t& consumed);
  // Parses a body into the envelope: false (and skipped) when malformed or missing a required field.
  bool parse(std::span<const std::uint8_t> body);
  void keep(std::span<const std::uint8_t> bytes);

  wire::control::ZuvoMessage envelope_;
  std::vector<std::uint8_t> held_;  // a cut frame, or frames waiting for their turn, from heldPos_ on
  std::size_t heldPos_ = 0;
  std::size_t skipRemaining_ = 0;  // bytes of an over-long body still to come
  Counters counters_;
  bool lost_ = false;
};

}  // namespace zuvo
