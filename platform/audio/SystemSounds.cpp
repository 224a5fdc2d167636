/*
 * Keeps loaded sounds by id, sends them to an optional output and logs recent plays for the
 * queries. play() collects what it needs under the mutex, then calls the output and the listeners
 * with it released, so a listener may call back into this object. Shared pointers keep the sound
 * and the listeners alive if another thread removes them in between.
 */
#include "platform/audio/SystemSounds.h"

#include <algorithm>

#include "platform/base/Clock.h"

namespace zuvo::platform {

namespace {
constexpr std::size_t kMaxPlays = 1000;
constexpr double kMaxSoundSeconds = 30.0;
}  // namespace

SystemSounds::SystemSounds(std::shared_ptr<SystemSoundOutput> output) : output_(std::move(output)) {}

std::optional<SystemSoundId> SystemSounds::createSystemSound(const std::filesystem::path& file) {
  // Read before locking, so file access does not hold up play() on other threads.
  auto data = readWavFile(file, kMaxSoundSeconds);
  if (!data) return std::nullopt;
  std::lock_guard lock(mutex_);
  SystemSoundId id = nextId_++;
  // The vibration id is reserved; giving it to a file would make play() treat that sound as a
  // vibration.
  if (id == kVibrationSoundId) id = nextId_++;
  sounds_[id] = Sound{file.stem().string(), std::make_shared<const WavData>(std::move(*data))};
  return id;
}

void SystemSounds::disposeSystemSound(SystemSoundId id) {
  std::lock_guard lock(mutex_);
  sounds_.erase(id);
}

void SystemSounds::play(SystemSoundId id) {
  std::shared_ptr<const WavData> data;
  std::shared_ptr<SystemSoundOutput> output;
  std::vector<std::shared_ptr<const PlayListener>> listeners;
  {
    std::lock_guard lock(mutex_);
    std::string name;
    if (id == kVibrationSoundId) {
      name = "vibration";
    } else {
      auto it = sounds_.find(id);
      // An unknown or disposed id leaves no record and calls no listener.
      if (it == sounds_.end()) return;
      // Copied, so the record keeps its name after the sound is disposed of.
      name = it->second.name;
      data = it->second.data;
      output = output_;
    }
    // Making room first caps the log: with 1000 plays stored, the oldest goes and the new one
    // brings it back to 1000.
    if (plays_.size() >= kMaxPlays) plays_.pop_front();
    plays_.push_back(Play{id, std::move(name), currentClock().monotonic()});
    for (auto& [key, listener] : listeners_) listeners.push_back(listener);
  }
  // A desktop has nothing to vibrate; the vibration is only recorded.
  if (output && data) output->play(*data);
  for (auto& listener : listeners) (*listener)();
}

SystemSounds::ListenerId SystemSounds::addPlayListener(PlayListener listener) {
  std::lock_guard lock(mutex_);
  const ListenerId id = nextListenerId_++;
  listeners_.emplace(id, std::make_shared<const PlayListener>(std::move(listener)));
  return id;
}

void SystemSounds::removePlayListener(ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

std::vector<SystemSounds::Play> SystemSounds::plays() const {
  std::lock_guard lock(mutex_);
  return {plays_.begin(), plays_.end()};
}

std::vector<std::string> SystemSounds::playedNames() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (auto& p : plays_) names.push_back(p.name);
  return names;
}

std::size_t SystemSounds::vibrationCount() const {
  std::lock_guard lock(mutex_);
  // Counts only plays still in the log, so the result can fall when old entries are dropped or
  // clearPlays() runs.
  return static_cast<std::size_t>(
      std::count_if(plays_.begin(), plays_.end(), [](const Play& p) { return p.id == kVibrationSoundId; }));
}

void SystemSounds::clearPlays() {
  std::lock_guard lock(mutex_);
  plays_.clear();
}

}  // namespace zuvo::platform
