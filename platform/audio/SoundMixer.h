#pragma once
// Mixes short sounds for one output device: each play() starts a voice, and mix() sums every voice
// still sounding into the device's buffer (clipped to 16 bits), so a new sound never cuts off one
// that is still playing. Sounds are converted to the mixer's rate, mono, when they are played;
// mix() itself only adds and copies (no allocation), and may run on the device's thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/audio/WavFile.h"

namespace zuvo::platform {

class SoundMixer {
public:
  // Sounds at once; a play beyond them takes the place of the voice nearest its end.
  static constexpr std::size_t kMaxVoices = 8;

  explicit SoundMixer(int sampleRate) : sampleRate_(sampleRate) {}

  int sampleRate() const { return sampleRate_; }
  // Starts the sound (any thread).
  void play(const WavData& sound);
  // Fills `out` with the sum of the voices, silence where none sounds.
  // Returns the number of voices still sounding afterwards.
  std::size_t mix(std::span<std::int16_t> out);
  std::size_t activeVoices() const;

  // `sound` as mono samples at `rate` (linear interpolation).
  static std::vector<std::int16_t> convert(const WavData& sound, int rate);

private:
  struct Voice {
    std::shared_ptr<const std::vector<std::int16_t>> samples;
    std::size_t position = 0;
  };

  const int sampleRate_;
  mutable std::mutex mutex_;  // never held by anyone but play() and mix(), each briefly
  std::array<Voice, kMaxVoices> voices_;
  std::array<std::int32_t, 512> sum_{};
};

}  // namespace zuvo::platform
