#pragma once
// Where audio goes: a device backend (SDL2 audio, for a person at a desktop) or a file backend
// (microphone from a WAV file, raw samples or a generator; loudspeaker into a recorder and a WAV
// file; paced by Clock), chosen by the "audio" setting ("device" or "file"). Queues, the audio
// session and the system sounds all come from the current backend.

#include <memory>
#include <string_view>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioStream.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo::platform {

class AudioSession;
class SystemSounds;

class AudioBackend {
public:
  virtual ~AudioBackend() = default;

  virtual std::string_view name() const = 0;

  // The device side of one queue, calling `client` (the queue, which outlives the stream). Device
  // calls that a stream makes on the owner's thread (a paced timer) go through `loop` in `mode`.
  // Null when no stream can be made (no device, format refused, an injected fault).
  virtual std::unique_ptr<AudioStream> openStream(AudioDirection direction, const AudioFormat& format,
                                                  AudioStreamClient& client, std::shared_ptr<RunLoop> loop,
                                                  RunLoopMode mode) = 0;

  virtual AudioSession& session() = 0;
  virtual SystemSounds& systemSounds() = 0;

  // The process-wide backend: made on first use from the current settings' "audio" value.
  static std::shared_ptr<AudioBackend> current();
  static void setCurrent(std::shared_ptr<AudioBackend> backend);
};

// "device" gives the SDL2 backend, anything else the file backend with a silent microphone.
std::shared_ptr<AudioBackend> makeAudioBackend(std::string_view kind);

}  // namespace zuvo::platform
