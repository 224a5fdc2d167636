/*
 * Swaps the current backend on construction and puts the earlier one back on destruction, so
 * nested scopes must end in reverse order.
 */
#include "platform/audio/ScopedAudioBackend.h"

namespace zuvo::platform {

ScopedAudioBackend::ScopedAudioBackend() : ScopedAudioBackend(std::make_shared<FileAudioBackend>()) {}

ScopedAudioBackend::ScopedAudioBackend(std::shared_ptr<AudioBackend> backend)
    : backend_(std::move(backend)), file_(std::dynamic_pointer_cast<FileAudioBackend>(backend_)) {
  // Read before setCurrent(), or the destructor would reinstall this same backend.
  previous_ = AudioBackend::current();
  AudioBackend::setCurrent(backend_);
}

ScopedAudioBackend::~ScopedAudioBackend() { AudioBackend::setCurrent(previous_); }

}  // namespace zuvo::platform
