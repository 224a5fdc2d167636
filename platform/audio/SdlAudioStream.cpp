/*
 * Opens one SDL device for mono 16-bit samples and forwards its callbacks to the client. SDL keeps
 * the stream's address, so the object must stay in place until its destructor closes the device. A
 * device opens paused; after start(), callback() hands each block to captured() or render() and
 * then calls requestService().
 */
#include "platform/audio/SdlAudioStream.h"

#include <cmath>
#include <span>

#include "platform/base/Log.h"

namespace zuvo::platform {

std::unique_ptr<SdlAudioStream> SdlAudioStream::open(AudioDirection direction, const AudioFormat& format,
                                                     AudioStreamClient& client) {
  auto stream = std::make_unique<SdlAudioStream>(direction, client);
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(std::lround(format.sampleRate));
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  // Asks for 256 samples per callback, which is 32 ms at 8000 Hz; a larger block would add delay.
  want.samples = 256;
  want.callback = &SdlAudioStream::callback;
  want.userdata = stream.get();
  SDL_AudioSpec have{};
  const int capture = direction == AudioDirection::Input ? 1 : 0;
  // Allowing no changes (the final 0) makes SDL convert, so callback() can rely on the wanted
  // format.
  stream->device_ = SDL_OpenAudioDevice(nullptr, capture, &want, &have, 0);
  if (stream->device_ == 0) {
    logWarning("SdlAudio",
               std::string("cannot open the ") + (capture ? "capture" : "playback") + " device: " + SDL_GetError());
    return nullptr;
  }
  return stream;
}

SdlAudioStream::~SdlAudioStream() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

bool SdlAudioStream::start() {
  SDL_PauseAudioDevice(device_, 0);
  return SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_STOPPED;
}

void SdlAudioStream::stop() {
  if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
}

void SDLCALL SdlAudioStream::callback(void* self, Uint8* stream, int length) {
  auto* s = static_cast<SdlAudioStream*>(self);
  // The length is in bytes, two per sample: 512 bytes give 256 samples.
  std::span<std::int16_t> samples(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(length) / 2);
  if (s->direction_ == AudioDirection::Input) {
    s->client_.captured(samples);
  } else {
    s->client_.render(samples);
  }
  s->client_.requestService();
}

}  // namespace zuvo::platform
