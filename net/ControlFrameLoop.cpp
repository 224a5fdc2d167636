/*
 * Cuts the received byte stream into length-prefixed frames, parses each into one reused envelope
 * and passes it to the handler. feed() first drops the rest of an oversized body, then works
 * through the bytes held from earlier reads, then parses the new ones in place. Bytes it cannot
 * handle yet go to held_ for the next call. While lost_ is set nothing more is handled, since the
 * frame borders are no longer known.
 */
#include "net/ControlFrameLoop.h"

#include <algorithm>
#include <optional>

#include "platform/base/Log.h"

namespace zuvo {

namespace {

constexpr const char* kTag = "control";

// The bytes of a frame whose prefix is complete: prefix plus body length. Nothing while the prefix
// is still cut.
std::optional<std::size_t> announcedFrameBytes(std::span<const std::uint8_t> bytes) {
  // The prefix carries 7 bits per byte, lowest group first, and a clear top bit ends it. The bytes
  // AC 02 give 44 + (2 << 7) = 300, so the whole frame is 302 bytes.
  std::uint64_t length = 0;
  for (std::size_t i = 0; i < bytes.size() && i < wire::kMaxPrefixBytes; ++i) {
    length |= static_cast<std::uint64_t>(bytes[i] & 0x7F) << (7 * i);
    if ((bytes[i] & 0x80) == 0) return i + 1 + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

}  // namespace

bool ControlFrameLoop::parse(std::span<const std::uint8_t> body) {
  // The library's flat-array parser reports a malformed key, a zero tag before the end of the body
  // and any truncated field as a failure.
  if (!envelope_.ParsePartialFromArray(body.data(), static_cast<int>(body.size()))) {
    platform::logWarning(kTag, "skipping a malformed frame of " + std::to_string(body.size()) + " bytes");
    return false;
  }
  // The partial parse lets absent required fields pass, so they are checked here, where the log
  // can name them.
  if (!envelope_.IsInitialized()) {
    platform::logWarning(kTag, "skipping a frame missing required fields: " + envelope_.InitializationErrorString());
    return false;
  }
  return true;
}

// Step::Continue tells the caller to drop `consumed` bytes, whether the frame was dispatched or
// skipped. An unparsable body costs only its own frame, because the prefix still tells where the
// next one starts.
ControlFrameLoop::Step ControlFrameLoop::handleOne(std::span<const std::uint8_t> bytes, const Handler& handler,
                                                   std::size_t& consumed) {
  const wire::FrameResult frame = wire::readFrame(bytes, wire::kMaxReceiveBodyBytes);
  switch (frame.status) {
    case wire::FrameStatus::NeedMore: consumed = 0; return Step::NeedMore;
    case wire::FrameStatus::BadPrefix:
      lost_ = true;
      platform::logWarning(kTag, "malformed frame length: the stream is lost");
      return Step::Lost;
    case wire::FrameStatus::TooLong:
      if (frame.bodyLength > wire::kMaxSkippedBodyBytes) {
        lost_ = true;
        platform::logWarning(kTag, "frame length of " + std::to_string(frame.bodyLength) + " bytes: the stream is lost");
        return Step::Lost;
      }
      ++counters_.skippedTooLong;
      platform::logWarning(kTag, "skipping a frame body of " + std::to_string(frame.bodyLength) + " bytes");
      consumed = std::min(frame.frameBytes, bytes.size());
      // The part not yet received is dropped by later code in feed(): of a 5000-byte frame with
      // 1200 bytes present, 1200 are consumed now and 3800 remain to skip.
      skipRemaining_ = frame.frameBytes - consumed;
      return Step::Continue;
    case wire::FrameStatus::Frame:
      consumed = frame.frameBytes;
      if (parse(frame.body)) {
        ++counters_.dispatched;
        // The next frame overwrites envelope_, so the handler must move or copy out what it wants
        // to keep.
        handler(envelope_);
      } else {
        ++counters_.skippedUnparsable;
      }
      return Step::Continue;
  }
  return Step::Lost;
}

void ControlFrameLoop::keep(std::span<const std::uint8_t> bytes) {
  // Storage is reset only once everything held was handled; otherwise the new bytes go behind the
  // old ones, which keeps the stream in order.
  if (heldPos_ == held_.size()) {
    held_.clear();
    heldPos_ = 0;
  }
  held_.insert(held_.end(), bytes.begin(), bytes.end());
}

ControlFrameLoop::Outcome ControlFrameLoop::feed(std::span<const std::uint8_t> bytes, const Handler& handler,
                                                 std::size_t maxFrames) {
  if (lost_) return Outcome::StreamLost;
  if (skipRemaining_ > 0) {
    const std::size_t skipped = std::min(skipRemaining_, bytes.size());
    skipRemaining_ -= skipped;
    bytes = bytes.subspan(skipped);
  }
  std::size_t handled = 0;
  // First the kept bytes: frames waiting for their turn, then a frame cut by the last read, which
  // takes from this read only the bytes it still lacks.
  while (bufferedBytes() > 0) {
    if (handled == maxFrames) {
      keep(bytes);
      return Outcome::MoreFrames;
    }
    const std::span<const std::uint8_t> held = std::span<const std::uint8_t>(held_).subspan(heldPos_);
    std::size_t consumed = 0;
    const Step step = handleOne(held, handler, consumed);
    if (step == Step::Lost) return Outcome::StreamLost;
    if (step == Step::Continue) {
      // Advancing the position avoids shifting the remaining bytes after every frame.
      heldPos_ += consumed;
      // Skipped frames count toward the cap as well.
      ++handled;
      continue;
    }
    if (bytes.empty()) return Outcome::Drained;
    const auto whole = announcedFrameBytes(held);
    // Takes just enough to complete the cut frame: with 4 bytes held of a 302-byte frame, 298
    // more. While the prefix itself is cut, the total is unknown and one byte is added per round.
    const std::size_t take = std::min(bytes.size(), whole ? *whole - held.size() : std::size_t(1));
    held_.insert(held_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
  }
  held_.clear();
  heldPos_ = 0;
  // An oversized frame met in the held bytes used them all up, so the rest of its body starts at
  // the front of this read.
  if (skipRemaining_ > 0) {
    const std::size_t skipped = std::min(skipRemaining_, bytes.size());
    skipRemaining_ -= skipped;
    bytes = bytes.subspan(skipped);
  }
  // Then the frames that lie whole in this read, parsed where they are.
  while (!bytes.empty()) {
    if (handled == maxFrames) {
      keep(bytes);
      return Outcome::MoreFrames;
    }
    std::size_t consumed = 0;
    const Step step = handleOne(bytes, handler, consumed);
    if (step == Step::Lost) return Outcome::StreamLost;
    if (step == Step::NeedMore) {
      keep(bytes);
      return Outcome::Drained;
    }
    bytes = bytes.subspan(consumed);
    ++handled;
  }
  return Outcome::Drained;
}

ControlFrameLoop::Outcome ControlFrameLoop::drain(const Handler& handler, std::size_t maxFrames) {
  // With no new bytes, only the loop over the held ones has work to do.
  return feed({}, handler, maxFrames);
}

}  // namespace zuvo
