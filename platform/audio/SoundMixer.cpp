/*
 * Converts each sound before taking the lock, then puts it in one of a fixed set of voices that
 * mix() adds together block by block. A voice is free when it has no samples or its position has
 * reached their end. The mutex guards the voices and also sum_, the scratch block that mix()
 * reuses.
 */
#include "platform/audio/SoundMixer.h"

#include <algorithm>
#include <limits>

namespace zuvo::platform {

std::vector<std::int16_t> SoundMixer::convert(const WavData& sound, int rate) {
  // A channel count below 1 is taken as mono, which keeps the divisions valid; trailing samples
  // that do not fill a frame are ignored.
  const int channels = std::max(sound.channels, 1);
  const std::size_t frames = sound.samples.size() / static_cast<std::size_t>(channels);
  std::vector<std::int16_t> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    // Summed in 32 bits because 30000 and 20000 make 50000, too large for 16 bits, though their
    // average of 25000 fits.
    std::int32_t sum = 0;
    for (int c = 0; c < channels; ++c) sum += sound.samples[f * static_cast<std::size_t>(channels) + c];
    mono[f] = static_cast<std::int16_t>(sum / channels);
  }
  if (sound.sampleRate <= 0 || rate <= 0 || sound.sampleRate == rate || frames == 0) return mono;
  // Source frames per output frame: from 8000 to 16000 Hz it is 0.5, so 100 frames become 200, and
  // output 3 lies at 1.5, halfway between source frames 1 and 2.
  const double step = static_cast<double>(sound.sampleRate) / rate;
  const auto outFrames = static_cast<std::size_t>(static_cast<double>(frames) / step);
  std::vector<std::int16_t> out(outFrames);
  for (std::size_t i = 0; i < outFrames; ++i) {
    const double at = static_cast<double>(i) * step;
    const auto k = static_cast<std::size_t>(at);
    const double frac = at - static_cast<double>(k);
    const double a = mono[k];
    // The last source frame has no successor, so its value is held.
    const double b = k + 1 < frames ? mono[k + 1] : a;
    out[i] = static_cast<std::int16_t>(a + (b - a) * frac);
  }
  return out;
}

void SoundMixer::play(const WavData& sound) {
  auto samples = std::make_shared<const std::vector<std::int16_t>>(convert(sound, sampleRate_));
  if (samples->empty()) return;
  // Must be declared before the lock: locals are destroyed in reverse order, so the old samples go
  // after the mutex is released.
  std::shared_ptr<const std::vector<std::int16_t>> replaced;  // freed outside the lock
  std::lock_guard lock(mutex_);
  auto free = std::find_if(voices_.begin(), voices_.end(),
                           [](const Voice& v) { return !v.samples || v.position >= v.samples->size(); });
  if (free == voices_.end()) {
    // With no free voice, each one has samples left, so the pointers are not null and the
    // subtractions cannot wrap.
    free = std::min_element(voices_.begin(), voices_.end(), [](const Voice& a, const Voice& b) {
      return a.samples->size() - a.position < b.samples->size() - b.position;
    });
  }
  replaced = std::move(free->samples);
  free->samples = std::move(samples);
  free->position = 0;
}

std::size_t SoundMixer::mix(std::span<std::int16_t> out) {
  std::lock_guard lock(mutex_);
  std::size_t active = 0;
  for (std::size_t done = 0; done < out.size();) {
    // Longer buffers go in blocks of the size of sum_: 1200 samples take passes of 512, 512 and
    // 176.
    const std::size_t n = std::min(out.size() - done, sum_.size());
    std::fill_n(sum_.begin(), n, 0);
    for (auto& voice : voices_) {
      if (!voice.samples) continue;
      const auto& s = *voice.samples;
      // A finished voice yields 0 here; since position grows by at most what is left, it never
      // passes the end.
      const std::size_t take = std::min(n, s.size() - voice.position);
      for (std::size_t i = 0; i < take; ++i) sum_[i] += s[voice.position + i];
      voice.position += take;
    }
    for (std::size_t i = 0; i < n; ++i) {
      out[done + i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(
          sum_[i], std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
    }
    done += n;
  }
  // A voice that ended keeps its samples until play() reuses its place: mix() never frees.
  for (auto& voice : voices_) active += voice.samples && voice.position < voice.samples->size();
  return active;
}

std::size_t SoundMixer::activeVoices() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(voices_.begin(), voices_.end(), [](const Voice& v) {
    return v.samples && v.position < v.samples->size();
  }));
}

}  // namespace zuvo::platform
