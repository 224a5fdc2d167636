#pragma once
// Plays system sounds on an SDL2 playback device of their own, queued without a callback. A new
// sound replaces one still playing. Thread-safe.

#include <SDL2/SDL.h>

#include <mutex>

#include "platform/audio/SystemSounds.h"

namespace zuvo::platform {

class SdlSoundOutput final : public SystemSoundOutput {
public:
  ~SdlSoundOutput() override;
  void play(const WavData& sound) override;

private:
  std::mutex mutex_;
  SDL_AudioDeviceID device_ = 0;
  int rate_ = 0;
  int channels_ = 0;
};

}  // namespace zuvo::platform
