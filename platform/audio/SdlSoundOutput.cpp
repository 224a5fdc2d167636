/*
 * Opens its device on the first play() and leaves it running until destruction, with the mixer
 * giving silence between sounds. play() adds to mixer_, and callback() draws from it on SDL's
 * thread. The callback does not take mutex_, so opening the device cannot hold it up.
 */
#include "platform/audio/SdlSoundOutput.h"

#include "platform/base/Log.h"

namespace zuvo::platform {

SdlSoundOutput::~SdlSoundOutput() {
  // Closing here ends the callbacks before mixer_, which they use, is destroyed.
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void SdlSoundOutput::play(const WavData& sound) {
  mixer_.play(sound);
  std::lock_guard lock(mutex_);
  if (device_ != 0) return;
  // One device at a fixed rate, mono; SDL converts to what the hardware wants.
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = &SdlSoundOutput::callback;
  want.userdata = this;
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  // device_ stays 0 after a failure, so the next play() tries again.
  if (device_ == 0) {
    logWarning("SdlAudio", std::string("cannot open a device for sounds: ") + SDL_GetError());
    return;
  }
  SDL_PauseAudioDevice(device_, 0);
}

void SDLCALL SdlSoundOutput::callback(void* self, Uint8* stream, int length) {
  auto* output = static_cast<SdlSoundOutput*>(self);
  output->mixer_.mix(std::span<std::int16_t>(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(length) / 2));
}

}  // namespace zuvo::platform
