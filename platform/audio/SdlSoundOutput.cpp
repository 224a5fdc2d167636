#include "platform/audio/SdlSoundOutput.h"

#include "platform/base/Log.h"

namespace zuvo::platform {

SdlSoundOutput::~SdlSoundOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

void SdlSoundOutput::play(const WavData& sound) {
  std::lock_guard lock(mutex_);
  if (device_ != 0 && (rate_ != sound.sampleRate || channels_ != sound.channels)) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (device_ == 0) {
    SDL_AudioSpec want{};
    want.freq = sound.sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(sound.channels);
    want.samples = 512;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ == 0) {
      logWarning("SdlAudio", std::string("cannot open a device for sounds: ") + SDL_GetError());
      return;
    }
    rate_ = sound.sampleRate;
    channels_ = sound.channels;
  }
  SDL_ClearQueuedAudio(device_);
  SDL_QueueAudio(device_, sound.samples.data(), static_cast<Uint32>(sound.samples.size() * sizeof(std::int16_t)));
  SDL_PauseAudioDevice(device_, 0);
}

}  // namespace zuvo::platform
