#pragma once
// Plays system sounds on an SDL2 playback device of their own. Sounds are mixed: a new sound plays
// alongside one still playing instead of cutting it off. Thread-safe.

#include <SDL2/SDL.h>

#include <mutex>

#include "platform/audio/SoundMixer.h"
#include "platform/audio/SystemSounds.h"

namespace zuvo::platform {

class SdlSoundOutput final : public SystemSoundOutput {
public:
  static constexpr int kSampleRate = 16000;

  ~SdlSoundOutput() override;
  void play(const WavData& sound) override;

private:
  static void SDLCALL callback(void* self, Uint8* stream, int length);

  std::mutex mutex_;  // guards opening the device
  SDL_AudioDeviceID device_ = 0;
  SoundMixer mixer_{kSampleRate};
};

}  // namespace zuvo::platform
