/*
 * Holds one count on SDL's audio subsystem for the backend's lifetime and opens a separate device
 * stream for each request. If the subsystem does not start, the object still works in a reduced
 * way: openStream() returns null, and SystemSounds gets no output but still records plays. The run
 * loop and mode are ignored here.
 */
#include "platform/audio/SdlAudioBackend.h"

#include <SDL2/SDL.h>

#include <mutex>

#include "platform/audio/SdlAudioStream.h"
#include "platform/audio/SdlSoundOutput.h"
#include "platform/base/Log.h"

namespace zuvo::platform {

namespace {
// SDL's subsystem counting is not thread-safe by itself.
std::mutex& sdlMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

SdlAudioBackend::SdlAudioBackend() {
  {
    std::lock_guard lock(sdlMutex());
    initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  if (!initialised_) logWarning("SdlAudio", std::string("no audio: ") + SDL_GetError());
  sounds_ = std::make_unique<SystemSounds>(initialised_ ? std::make_shared<SdlSoundOutput>() : nullptr);
}

SdlAudioBackend::~SdlAudioBackend() {
  sounds_.reset();  // closes the sound device before the subsystem ends
  // SDL counts starts and quits, so only a successful start is balanced; an extra quit could end
  // audio for another user of the subsystem.
  if (initialised_) {
    std::lock_guard lock(sdlMutex());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

std::unique_ptr<AudioStream> SdlAudioBackend::openStream(AudioDirection direction, const AudioFormat& format,
                                                         AudioStreamClient& client, std::shared_ptr<RunLoop>,
                                                         RunLoopMode) {
  if (!initialised_ || !format.isSupported()) return nullptr;
  return SdlAudioStream::open(direction, format, client);
}

}  // namespace zuvo::platform
