/*
 * Builds an audio frame only once accepts() has passed its tag and payload size, which the
 * constructor itself does not check.
 */
#include "session/AudioFrame.h"

namespace zuvo {

std::optional<AudioFrame> AudioFrame::create(std::int32_t tag, std::uint16_t sequence,
                                             std::span<const std::uint8_t> payload) {
  if (!accepts(tag, payload.size())) return std::nullopt;
  return AudioFrame(tag, sequence, payload);
}

}  // namespace zuvo
