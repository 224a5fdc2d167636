#pragma once
// Short sounds played by id, fire and forget, and the vibration. A sound is made from a sound file
// (loaded whole); playing it returns at once. Id kVibrationSoundId is the vibration. Every play and
// vibration is recorded (the latest 1000), which is all the file backend does; the device backend
// also hands the sound to a SystemSoundOutput. Thread-safe.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/WavFile.h"

namespace zuvo::platform {

using SystemSoundId = std::uint32_t;
inline constexpr SystemSoundId kVibrationSoundId = 4095;

// Where the device backend plays sounds (any thread).
class SystemSoundOutput {
public:
  virtual ~SystemSoundOutput() = default;
  virtual void play(const WavData& sound) = 0;
};

class SystemSounds {
public:
  struct Play {
    SystemSoundId id = 0;
    std::string name;  // the sound file's name without extension; "vibration" for the vibration
    double time = 0;   // monotonic clock time
  };

  explicit SystemSounds(std::shared_ptr<SystemSoundOutput> output = nullptr);

  // A new id for the sound in `file`; nullopt (with a log line) when it cannot be read.
  std::optional<SystemSoundId> createSystemSound(const std::filesystem::path& file);
  void disposeSystemSound(SystemSoundId id);
  // Plays the sound (or vibrates, for kVibrationSoundId); an unknown id does nothing.
  void play(SystemSoundId id);

  // Called after every play (on the playing thread, outside the lock), so a watcher needs no poll.
  using PlayListener = std::function<void()>;
  using ListenerId = std::uint64_t;
  ListenerId addPlayListener(PlayListener listener);
  void removePlayListener(ListenerId id);

  std::vector<Play> plays() const;
  // Names of the plays in order, vibrations included.
  std::vector<std::string> playedNames() const;
  std::size_t vibrationCount() const;
  void clearPlays();

private:
  struct Sound {
    std::string name;
    std::shared_ptr<const WavData> data;
  };

  mutable std::mutex mutex_;
  std::shared_ptr<SystemSoundOutput> output_;
  std::map<SystemSoundId, Sound> sounds_;
  SystemSoundId nextId_ = 1;
  std::deque<Play> plays_;
  std::map<ListenerId, std::shared_ptr<const PlayListener>> listeners_;
  ListenerId nextListenerId_ = 1;
};

}  // namespace zuvo::platform
