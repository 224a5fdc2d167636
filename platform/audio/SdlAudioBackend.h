#pragma once
// The audio backend for a person at a desktop: SDL2 audio devices for capture, playback and system
// sounds. SDL's audio subsystem is started by the first backend and ended with the last. With no
// audio device (or no SDL audio driver) queues cannot be created and sounds stay silent.

#include <memory>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/SystemSounds.h"

namespace zuvo::platform {

class SdlAudioBackend final : public AudioBackend {
public:
  SdlAudioBackend();
  ~SdlAudioBackend() override;
  SdlAudioBackend(const SdlAudioBackend&) = delete;
  SdlAudioBackend& operator=(const SdlAudioBackend&) = delete;

  std::string_view name() const override { return "device"; }
  std::unique_ptr<AudioStream> openStream(AudioDirection direction, const AudioFormat& format,
                                          AudioStreamClient& client, std::shared_ptr<RunLoop> loop,
                                          RunLoopMode mode) override;
  AudioSession& session() override { return session_; }
  SystemSounds& systemSounds() override { return *sounds_; }

  bool isAvailable() const { return initialised_; }

private:
  bool initialised_ = false;
  AudioSession session_;
  std::unique_ptr<SystemSounds> sounds_;
};

}  // namespace zuvo::platform
