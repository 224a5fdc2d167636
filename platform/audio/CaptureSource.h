#pragma once
// What the file backend's microphone hears: silence, generated samples, samples in memory, a WAV
// file or a raw file of native 16-bit mono samples. A finite source gives silence once it has ended
// (or starts over when it loops). Not thread-safe by itself; the backend serialises reads.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace zuvo::platform {

class CaptureSource {
public:
  virtual ~CaptureSource() = default;

  // Fills `out` with the next samples.
  virtual void read(std::span<std::int16_t> out) = 0;
  // Whether a finite, non-looping source has given all it holds.
  virtual bool finished() const { return false; }

  static std::shared_ptr<CaptureSource> silence();
  // Sample i of the stream is generate(i), i counting from 0 over every read.
  static std::shared_ptr<CaptureSource> generator(std::function<std::int16_t(std::uint64_t index)> generate);
  static std::shared_ptr<CaptureSource> samples(std::vector<std::int16_t> samples, bool loop = false);
  // A mono file at `sampleRate`; null (with a log line) when it cannot be read or has another rate
  // or channel count.
  static std::shared_ptr<CaptureSource> wavFile(const std::filesystem::path& path, int sampleRate = 8000,
                                                bool loop = false);
  // Headerless native 16-bit mono samples; null when the file cannot be read. A trailing odd byte is ignored.
  static std::shared_ptr<CaptureSource> rawFile(const std::filesystem::path& path, bool loop = false);
};

}  // namespace zuvo::platform
