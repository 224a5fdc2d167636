#pragma once
// The audio backend for tests and headless runs: the microphone is a CaptureSource (silence unless
// set), the loudspeaker a PlaybackRecorder (and a WAV file when one is given), both paced by Clock.
// The audio session and system sounds only record what is asked of them. Faults can be injected:
// failing creations and starts of queues, and running queues whose device goes away.

#include <filesystem>
#include <memory>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/CaptureSource.h"
#include "platform/audio/FileAudioDevice.h"
#include "platform/audio/PlaybackRecorder.h"
#include "platform/audio/SystemSounds.h"

namespace zuvo::platform {

class FileAudioBackend final : public AudioBackend {
public:
  FileAudioBackend();

  std::string_view name() const override { return "file"; }
  std::unique_ptr<AudioStream> openStream(AudioDirection direction, const AudioFormat& format,
                                          AudioStreamClient& client, std::shared_ptr<RunLoop> loop,
                                          RunLoopMode mode) override;
  AudioSession& session() override { return session_; }
  SystemSounds& systemSounds() override { return sounds_; }

  // Null restores the silent microphone.
  void setMicrophone(std::shared_ptr<CaptureSource> source) { device_->setMicrophone(std::move(source)); }
  PlaybackRecorder& speaker() { return device_->speaker(); }
  // Also writes what is played to this WAV file (8000 Hz mono unless told otherwise).
  bool recordSpeakerTo(const std::filesystem::path& wav, int sampleRate = 8000) {
    return device_->speaker().openWav(wav, sampleRate);
  }

  void failNextCreate(AudioDirection direction, int count = 1) { device_->failCreate(direction, count); }
  void failNextStart(AudioDirection direction, int count = 1) { device_->failStart(direction, count); }
  // The next `count` capture periods each give one short buffer of `samples` samples.
  void shortenNextCaptures(std::size_t samples, int count = 1) { device_->shortenCaptures(samples, count); }
  // Every running queue of that direction stops running (its listeners are told on its own loop).
  void stopRunningQueues(AudioDirection direction) { device_->stopRunning(direction); }
  std::size_t runningQueues(AudioDirection direction) const { return device_->runningCount(direction); }

private:
  std::shared_ptr<FileAudioDevice> device_;
  AudioSession session_;
  SystemSounds sounds_;
};

}  // namespace zuvo::platform
