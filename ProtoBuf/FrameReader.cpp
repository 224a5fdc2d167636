/*
 * Turns appended chunks into frame events: next() runs readFrame over the unread tail of buffer_
 * and moves readPos_ past what it reports. The unreceived rest of an over-long frame is counted in
 * skipRemaining_, which append() works off before it stores anything.
 */
#include "ProtoBuf/FrameReader.h"

#include <algorithm>

namespace zuvo::wire {

FrameReader::FrameReader(std::size_t maxBodyLength) : maxBodyLength_(maxBodyLength) {}

void FrameReader::append(std::span<const std::uint8_t> chunk) {
  if (broken_) return;
  if (skipRemaining_ > 0) {
    const std::size_t skipped = std::min(skipRemaining_, chunk.size());
    skipRemaining_ -= skipped;
    chunk = chunk.subspan(skipped);
  }
  if (chunk.empty()) return;
  // Consumed bytes are erased here and not in next(), which keeps the body span of the last frame
  // valid until more data comes.
  if (readPos_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(readPos_));
    readPos_ = 0;
  }
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
}

FrameResult FrameReader::next() {
  FrameResult result;
  if (broken_) {
    result.status = FrameStatus::BadPrefix;
    return result;
  }
  if (skipRemaining_ > 0) return result;  // NeedMore: the rest of a skipped body has not arrived

  const std::span<const std::uint8_t> held = std::span<const std::uint8_t>(buffer_).subspan(readPos_);
  result = readFrame(held, maxBodyLength_);
  switch (result.status) {
    case FrameStatus::Frame: readPos_ += result.frameBytes; break;
    case FrameStatus::TooLong: {
      // With 1000 bytes held of a 3002-byte frame, 1000 are dropped and 2002 remain to skip.
      const std::size_t dropped = std::min(result.frameBytes, held.size());
      readPos_ += dropped;
      skipRemaining_ = result.frameBytes - dropped;
      break;
    }
    case FrameStatus::BadPrefix: broken_ = true; break;
    case FrameStatus::NeedMore: break;
  }
  return result;
}

void FrameReader::reset() {
  buffer_.clear();
  readPos_ = 0;
  skipRemaining_ = 0;
  broken_ = false;
}

}  // namespace zuvo::wire
