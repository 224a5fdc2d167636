/*
 * Serialises header and payload into one buffer when the frame is constructed.
 */
#include "session/MediaFrame.h"

#include <algorithm>

namespace zuvo {

namespace {

// Fills from the last byte backwards, lowest bits first: 12345678 is 0x00BC614E and becomes 00 BC
// 61 4E.
void putBigEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    at[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

MediaFrame::MediaFrame(std::int32_t tag, std::uint16_t mediaType, std::uint16_t sequence,
                       std::span<const std::uint8_t> payload)
    : buffer_(payload.size() + kHeaderLength), tag_(tag) {
  putBigEndian(&buffer_[0], static_cast<std::uint32_t>(tag), 4);
  putBigEndian(&buffer_[4], mediaType, 2);
  putBigEndian(&buffer_[6], sequence, 2);
  // Counts the payload alone: 29 bytes give 00 1D. accepts() keeps the size within these two
  // bytes.
  putBigEndian(&buffer_[8], static_cast<std::uint32_t>(payload.size()), 2);
  std::copy(payload.begin(), payload.end(), buffer_.begin() + kHeaderLength);
}

}  // namespace zuvo
