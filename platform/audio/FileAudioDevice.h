#pragma once
// The state a file backend shares with its streams, so a stream outlives a backend that was
// replaced: the microphone, the loudspeaker recorder, the running streams and the injected faults.
// Thread-safe.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>

#include "platform/audio/AudioStream.h"
#include "platform/audio/CaptureSource.h"
#include "platform/audio/PlaybackRecorder.h"

namespace zuvo::platform {

class FileAudioStream;

class FileAudioDevice {
public:
  FileAudioDevice();

  void setMicrophone(std::shared_ptr<CaptureSource> source);
  void readMicrophone(std::span<std::int16_t> out);
  PlaybackRecorder& speaker() { return speaker_; }

  // Faults: the next `count` creations or starts of that direction fail.
  void failCreate(AudioDirection direction, int count);
  void failStart(AudioDirection direction, int count);
  bool takeCreateFault(AudioDirection direction);
  bool takeStartFault(AudioDirection direction);
  // The next `count` capture periods deliver only `samples` samples, as a short buffer.
  void shortenCaptures(std::size_t samples, int count);
  // The length of a shortened period to capture now, if one is due.
  std::optional<std::size_t> takeShortCapture();

  // Streams while they run; stopRunning() tells each of one direction that its device went away.
  void add(FileAudioStream* stream);
  void remove(FileAudioStream* stream);
  void stopRunning(AudioDirection direction);
  std::size_t runningCount(AudioDirection direction) const;

  std::uint64_t nextStreamId() { return ++streamIds_; }

private:
  static bool take(std::atomic<int>& counter);

  std::mutex micMutex_;
  std::shared_ptr<CaptureSource> microphone_;
  PlaybackRecorder speaker_;
  std::atomic<int> createFaults_[2]{0, 0};
  std::atomic<int> startFaults_[2]{0, 0};
  std::atomic<int> shortCaptures_{0};
  std::atomic<std::size_t> shortLength_{0};
  mutable std::mutex streamsMutex_;
  std::set<FileAudioStream*> running_;
  std::atomic<std::uint64_t> streamIds_{0};
};

}  // namespace zuvo::platform
