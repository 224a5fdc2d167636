#pragma once
// A voice note for the tests: `frames` 20-ms Speex packets of a tone, back to back, as the recorder
// writes them.

#include <cstdint>
#include <span>
#include <vector>

#include "session/ZuVOSpeex.h"
#include "tests/session/AudioAnalysis.h"

namespace zuvo::testing {

inline std::vector<std::uint8_t> toneVoiceNote(double hz, std::size_t frames) {
  ZuVOSpeex coder;
  coder.acquire();
  const auto samples = tone(hz, frames * 160);
  std::vector<std::uint8_t> bytes;
  for (std::size_t f = 0; f < frames; ++f) {
    std::uint8_t packet[160];
    const auto n = coder.encode(std::span(samples).subspan(f * 160, 160), packet);
    bytes.insert(bytes.end(), packet, packet + n);
  }
  coder.release();
  return bytes;
}

}  // namespace zuvo::testing
