#pragma once
// How well received audio carries a reference phrase, after alignment. The received stream may
// start anywhere and may shift a little as it goes (a playback queue that ran dry, a lost frame), so
// the phrase is aligned coarsely by its loudness envelope (10 ms frames) and then segment by
// segment (0.2 s) at the sample, each segment searching around where the one before it matched.
// Segments of the phrase that are near silence do not count.

#include <cstdint>
#include <span>
#include <string>

namespace zuvo::tools {

struct PhraseMatch {
  static constexpr std::size_t kSegmentSamples = 1600;  // 0.2 s at 8000 Hz
  static constexpr double kMaxSnrDb = 90;
  static constexpr int kSearchSamples = 1200;  // each segment looks 150 ms either way

  bool found = false;        // the phrase could be aligned at all
  double correlation = 0;    // energy-weighted mean of the segments' normalised correlations
  double snrDb = 0;          // phrase energy over the residual after a best gain per segment
  double offsetSeconds = 0;  // where the phrase starts in the received audio
  int segments = 0;          // segments of the phrase that count (not near silence)
  int goodSegments = 0;      // of them, correlation 0.5 or more

  static PhraseMatch measure(std::span<const std::int16_t> reference, std::span<const std::int16_t> received);
  std::string describe() const;
};

}  // namespace zuvo::tools
