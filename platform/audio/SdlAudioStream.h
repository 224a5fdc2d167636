#pragma once
// The device side of one queue on SDL2 audio: one SDL capture or playback device opened for the
// queue's format (SDL converts to what the hardware wants). SDL's audio thread calls back with
// samples to take or to give; the queue's ring and buffers sit between it and the owner's loop.

#include <SDL2/SDL.h>

#include <memory>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioStream.h"

namespace zuvo::platform {

class SdlAudioStream final : public AudioStream {
public:
  // Null (with a log line) when SDL cannot open such a device.
  static std::unique_ptr<SdlAudioStream> open(AudioDirection direction, const AudioFormat& format,
                                              AudioStreamClient& client);
  ~SdlAudioStream() override;

  bool start() override;
  // SDL holds the device's lock around each callback, so none runs once the pause is set.
  void stop() override;

  SdlAudioStream(AudioDirection direction, AudioStreamClient& client) : direction_(direction), client_(client) {}

private:
  static void SDLCALL callback(void* self, Uint8* stream, int length);

  const AudioDirection direction_;
  AudioStreamClient& client_;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace zuvo::platform
