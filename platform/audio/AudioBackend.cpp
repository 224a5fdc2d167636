/*
 * Keeps one shared backend in a slot behind a mutex. current() fills an empty slot while holding
 * the lock, so simultaneous first callers get the same object. Passing null to setCurrent()
 * empties the slot, and the next current() builds a backend from the settings again.
 */
#include "platform/audio/AudioBackend.h"

#include <mutex>

#include "platform/audio/FileAudioBackend.h"
#include "platform/audio/SdlAudioBackend.h"
#include "platform/foundation/Settings.h"

namespace zuvo::platform {

namespace {

std::mutex& backendMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<AudioBackend>& backendSlot() {
  static std::shared_ptr<AudioBackend> slot;
  return slot;
}

}  // namespace

std::shared_ptr<AudioBackend> makeAudioBackend(std::string_view kind) {
  if (kind == "device") return std::make_shared<SdlAudioBackend>();
  return std::make_shared<FileAudioBackend>();
}

std::shared_ptr<AudioBackend> AudioBackend::current() {
  std::lock_guard lock(backendMutex());
  auto& slot = backendSlot();
  if (!slot) slot = makeAudioBackend(Settings::current()->audio());
  return slot;
}

void AudioBackend::setCurrent(std::shared_ptr<AudioBackend> backend) {
  // Declared outside the locked scope because a backend's destructor that reached current() would
  // otherwise lock the same mutex twice.
  std::shared_ptr<AudioBackend> previous;
  {
    std::lock_guard lock(backendMutex());
    previous = std::exchange(backendSlot(), std::move(backend));
  }
  // `previous` is released here, outside the lock.
}

}  // namespace zuvo::platform
