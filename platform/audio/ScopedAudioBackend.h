#pragma once
// For tests: makes a backend (a fresh file backend unless one is given) current for a scope and
// restores the previous one afterwards.

#include <memory>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/FileAudioBackend.h"

namespace zuvo::platform {

class ScopedAudioBackend {
public:
  ScopedAudioBackend();
  explicit ScopedAudioBackend(std::shared_ptr<AudioBackend> backend);
  ~ScopedAudioBackend();
  ScopedAudioBackend(const ScopedAudioBackend&) = delete;
  ScopedAudioBackend& operator=(const ScopedAudioBackend&) = delete;

  // The installed backend as a file backend (null when another kind was given).
  FileAudioBackend* file() const { return file_.get(); }
  FileAudioBackend* operator->() const { return file_.get(); }
  std::shared_ptr<AudioBackend> backend() const { return backend_; }

private:
  std::shared_ptr<AudioBackend> backend_;
  std::shared_ptr<FileAudioBackend> file_;
  std::shared_ptr<AudioBackend> previous_;
};

}  // namespace zuvo::platform
