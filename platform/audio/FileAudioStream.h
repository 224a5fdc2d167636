#pragma once
// The file backend's device side of one queue, paced by Clock: a repeating 20 ms timer on the
// owner's run loop catches up with the clock at each firing, one period at a time, capturing from
// the microphone source or playing into the loudspeaker recorder, and services the queue after each
// period. With a manual clock, advancing 0.1 s gives exactly five periods, however the loop is run.

#include <cstdint>
#include <memory>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioStream.h"
#include "platform/audio/FileAudioDevice.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo::platform {

class FileAudioStream final : public AudioStream {
public:
  FileAudioStream(AudioDirection direction, const AudioFormat& format, AudioStreamClient& client,
                  std::shared_ptr<RunLoop> loop, RunLoopMode mode, std::shared_ptr<FileAudioDevice> device);
  ~FileAudioStream() override;

  bool start() override;
  void stop() override;
  void captureUntilNow() override;

  AudioDirection direction() const { return direction_; }
  AudioStreamClient& client() { return client_; }

private:
  // Samples due since start() by the clock.
  std::uint64_t dueSamples() const;
  void tick();
  void capture(std::size_t samples);
  void play();

  const AudioDirection direction_;
  const std::uint64_t rate_;
  const std::size_t period_;
  AudioStreamClient& client_;
  const std::weak_ptr<RunLoop> loop_;
  const RunLoopMode mode_;
  const std::shared_ptr<FileAudioDevice> device_;
  const std::uint64_t id_;

  // Owner's thread only.
  std::shared_ptr<Timer> timer_;
  bool running_ = false;
  double startedAt_ = 0;
  std::uint64_t doneSamples_ = 0;
};

}  // namespace zuvo::platform
