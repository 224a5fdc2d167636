/*
 * Opens simulated streams that share one device object, so a microphone set later also reaches
 * streams already open.
 */
#include "platform/audio/FileAudioBackend.h"

#include "platform/audio/FileAudioStream.h"

namespace zuvo::platform {

FileAudioBackend::FileAudioBackend() : device_(std::make_shared<FileAudioDevice>()) {}

std::unique_ptr<AudioStream> FileAudioBackend::openStream(AudioDirection direction, const AudioFormat& format,
                                                          AudioStreamClient& client, std::shared_ptr<RunLoop> loop,
                                                          RunLoopMode mode) {
  // The injected fault is tested first, so it is used up even if the format or loop is unusable.
  if (device_->takeCreateFault(direction) || !format.isSupported() || !loop) return nullptr;
  return std::make_unique<FileAudioStream>(direction, format, client, std::move(loop), mode, device_);
}

}  // namespace zuvo::platform
