#pragma once
// Reading and writing sound files through libsndfile. Samples are 16-bit, interleaved.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace zuvo::platform {

struct WavData {
  int sampleRate = 0;
  int channels = 0;
  std::vector<std::int16_t> samples;  // interleaved when channels > 1

  double duration() const {
    return sampleRate > 0 && channels > 0 ? static_cast<double>(samples.size()) / channels / sampleRate : 0.0;
  }
};

// The whole file, converted to 16-bit; nullopt (with a log line) when it is missing, not a sound
// file libsndfile reads, or longer than `maxSeconds`.
std::optional<WavData> readWavFile(const std::filesystem::path& path, double maxSeconds = 3600.0);

// Writes a 16-bit PCM WAV file, replacing any file there. False (with a log line) on failure.
bool writeWavFile(const std::filesystem::path& path, const WavData& data);

}  // namespace zuvo::platform
