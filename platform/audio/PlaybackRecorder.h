#pragma once
// The file backend's loudspeaker: every period any output queue plays is kept in order with the
// clock time it began and how much of it came from buffers (the rest is silence the device filled
// in on an underrun), and is appended to a WAV file when one is open. Memory is bounded: beyond
// `maxSamples` the oldest periods are forgotten (the WAV file keeps everything). Thread-safe.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/audio/WavWriter.h"

namespace zuvo::platform {

class PlaybackRecorder {
public:
  struct Period {
    std::uint64_t stream = 0;  // which output stream played it
    double time = 0;           // monotonic clock time of its first sample
    std::vector<std::int16_t> samples;
    std::size_t fromBuffers = 0;  // samples that came from buffers; fewer than samples.size() is an underrun

    bool underrun() const { return fromBuffers < samples.size(); }
  };

  explicit PlaybackRecorder(std::size_t maxSamples = 8000u * 600u);

  // Appends every later period to this WAV file too.
  bool openWav(const std::filesystem::path& path, int sampleRate);
  void closeWav();

  void record(std::uint64_t stream, double time, std::span<const std::int16_t> samples, std::size_t fromBuffers);

  // Called after every period recorded (on the recording thread, outside the lock).
  using Listener = std::function<void()>;
  using ListenerId = std::uint64_t;
  ListenerId addListener(Listener listener);
  void removeListener(ListenerId id);

  std::vector<Period> periods() const;
  // All kept samples, in order.
  std::vector<std::int16_t> samples() const;
  std::size_t underrunCount() const;
  void clear();

private:
  void recordLocked(std::uint64_t stream, double time, std::span<const std::int16_t> samples, std::size_t fromBuffers);

  mutable std::mutex mutex_;
  const std::size_t maxSamples_;
  std::deque<Period> periods_;
  std::size_t keptSamples_ = 0;
  WavWriter wav_;
  std::map<ListenerId, std::shared_ptr<const Listener>> listeners_;
  ListenerId nextListenerId_ = 1;
};

}  // namespace zuvo::platform
