#include "platform/audio/PlaybackRecorder.h"

namespace zuvo::platform {

PlaybackRecorder::PlaybackRecorder(std::size_t maxSamples) : maxSamples_(maxSamples) {}

bool PlaybackRecorder::openWav(const std::filesystem::path& path, int sampleRate) {
  std::lock_guard lock(mutex_);
  return wav_.open(path, sampleRate);
}

void PlaybackRecorder::closeWav() {
  std::lock_guard lock(mutex_);
  wav_.close();
}

void PlaybackRecorder::record(std::uint64_t stream, double time, std::span<const std::int16_t> samples,
                              std::size_t fromBuffers) {
  std::lock_guard lock(mutex_);
  if (wav_.isOpen()) wav_.append(samples);
  periods_.push_back(Period{stream, time, std::vector<std::int16_t>(samples.begin(), samples.end()), fromBuffers});
  keptSamples_ += samples.size();
  while (keptSamples_ > maxSamples_ && periods_.size() > 1) {
    keptSamples_ -= periods_.front().samples.size();
    periods_.pop_front();
  }
}

std::vector<PlaybackRecorder::Period> PlaybackRecorder::periods() const {
  std::lock_guard lock(mutex_);
  return {periods_.begin(), periods_.end()};
}

std::vector<std::int16_t> PlaybackRecorder::samples() const {
  std::lock_guard lock(mutex_);
  std::vector<std::int16_t> out;
  out.reserve(keptSamples_);
  for (auto& p : periods_) out.insert(out.end(), p.samples.begin(), p.samples.end());
  return out;
}

std::size_t PlaybackRecorder::underrunCount() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (auto& p : periods_) n += p.underrun();
  return n;
}

void PlaybackRecorder::clear() {
  std::lock_guard lock(mutex_);
  periods_.clear();
  keptSamples_ = 0;
}

}  // namespace zuvo::platform
