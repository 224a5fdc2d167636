#pragma once
// Cuts a byte stream that arrives in arbitrary chunks into frames, in order. Keeps the bytes of a partial
// frame for the next chunk and skips over-long bodies exactly, even when they span several chunks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ProtoBuf/Framing.h"

namespace zuvo::wire {

class FrameReader {
public:
  explicit FrameReader(std::size_t maxBodyLength = kMaxReceiveBodyBytes);

  // Adds received bytes. Invalidates the body spans handed out before.
  void append(std::span<const std::uint8_t> chunk);

  // The next event of the stream:
  // - Frame: `body` stays valid until the next append();
  // - TooLong: the body is being skipped (reported once per skipped frame);
  // - BadPrefix: the stream cannot be resynchronised; every later call answers BadPrefix until reset();
  // - NeedMore: every held byte belongs to a partial frame (or to a skip still in progress).
  FrameResult next();

  // Drops everything held, including a skip in progress and a bad-prefix state.
  void reset();

  std::size_t bufferedBytes() const { return buffer_.size() - readPos_; }
  std::size_t maxBodyLength() const { return maxBodyLength_; }

private:
  std::size_t maxBodyLength_;
  std::vector<std::uint8_t> buffer_;
  std::size_t readPos_ = 0;
  std::size_t skipRemaining_ = 0;  // bytes of an over-long frame not yet received
  bool broken_ = false;
};

}  // namespace zuvo::wire
