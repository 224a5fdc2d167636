/*
 * Counts the samples below the level and reports the first loud one after enough of them; the
 * count carries over from one feed call to the next.
 */
#include "app/headless/HeadlessDriverOnsetDetector.h"

#include <cmath>
#include <cstdlib>

namespace zuvo {

// The default 0.2 s makes 1600 samples.
HeadlessDriverOnsetDetector::HeadlessDriverOnsetDetector(int level, double quietSeconds)
    : level_(level),
      quietNeeded_(static_cast<std::uint64_t>(std::llround(quietSeconds * kSampleRate))),
      quiet_(quietNeeded_) {}

std::vector<double> HeadlessDriverOnsetDetector::feed(std::span<const std::int16_t> samples, double firstTime) {
  std::vector<double> onsets;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // As an int, -32768 has the magnitude 32768, which 16 bits cannot hold.
    if (std::abs(static_cast<int>(samples[i])) >= level_) {
      if (quiet_ >= quietNeeded_) onsets.push_back(firstTime + static_cast<double>(i) / kSampleRate);
      quiet_ = 0;
    } else {
      ++quiet_;
    }
  }
  return onsets;
}

}  // namespace zuvo
