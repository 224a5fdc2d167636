#pragma once
// Finds where sound begins in a stream of 8000 Hz samples: the first sample at or above the level
// after at least the quiet time below it. The stream starts quiet. Used for the --marks event lines
// that time a sound from one client's microphone to the other's loudspeaker.

#include <cstdint>
#include <span>
#include <vector>

namespace zuvo {

class HeadlessDriverOnsetDetector {
public:
  static constexpr int kDefaultLevel = 2000;
  static constexpr double kDefaultQuietSeconds = 0.2;
  static constexpr double kSampleRate = 8000;

  explicit HeadlessDriverOnsetDetector(int level = kDefaultLevel, double quietSeconds = kDefaultQuietSeconds);

  // `firstTime` is the time of samples[0]; returns the times of the onsets among them.
  std::vector<double> feed(std::span<const std::int16_t> samples, double firstTime);

private:
  const int level_;
  const std::uint64_t quietNeeded_;
  std::uint64_t quiet_;  // samples below the level since the last loud one
};

}  // namespace zuvo
