/*
 * Keeps the latest played periods in a deque and copies each into the WAV file while one is open.
 * record() does this through recordLocked() under the mutex, then calls the listeners after
 * releasing it, so a listener may call back into the recorder. The queries return copies made
 * under the same mutex, which later recording does not change.
 */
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
  std::vector<std::shared_ptr<const Listener>> listeners;
  {
    std::lock_guard lock(mutex_);
    recordLocked(stream, time, samples, fromBuffers);
    // Shared ownership keeps each callable alive if removeListener() runs meanwhile, so a listener
    // being removed on another thread can still get one last call.
    for (auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  for (auto& listener : listeners) (*listener)();
}

PlaybackRecorder::ListenerId PlaybackRecorder::addListener(Listener listener) {
  std::lock_guard lock(mutex_);
  const ListenerId id = nextListenerId_++;
  listeners_.emplace(id, std::make_shared<const Listener>(std::move(listener)));
  return id;
}

void PlaybackRecorder::removeListener(ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

void PlaybackRecorder::recordLocked(std::uint64_t stream, double time, std::span<const std::int16_t> samples,
                                    std::size_t fromBuffers) {
  if (wav_.isOpen()) wav_.append(samples);
  periods_.push_back(Period{stream, time, std::vector<std::int16_t>(samples.begin(), samples.end()), fromBuffers});
  keptSamples_ += samples.size();
  // The newest period stays even if it alone exceeds the limit. With a limit of 100, periods of 60
  // and 50 add up to 110, so the first goes and 50 remain.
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
  // Each short period adds 1 whatever its shortfall, and periods already forgotten no longer
  // count.
  for (auto& p : periods_) n += p.underrun();
  return n;
}

void PlaybackRecorder::clear() {
  std::lock_guard lock(mutex_);
  periods_.clear();
  // Must go to zero together with the deque, or recordLocked() would trim new periods for samples
  // no longer held.
  keptSamples_ = 0;
}

}  // namespace zuvo::platform
