#pragma once
// The device's audio session as the client sets it up: its category, whether output is forced to
// the loudspeaker, and whether it is active. A desktop has no receiver to route away from, so both
// backends keep the state (and every change, for tests) without acting on it. Thread-safe.

#include <mutex>
#include <string>
#include <vector>

namespace zuvo::platform {

enum class AudioSessionCategory { SoloAmbient, PlayAndRecord };
enum class AudioRouteOverride { None, Speaker };

class AudioSession {
public:
  void setCategory(AudioSessionCategory category);
  void overrideOutputAudioRoute(AudioRouteOverride route);
  void setActive(bool active);

  AudioSessionCategory category() const;
  AudioRouteOverride routeOverride() const;
  bool isActive() const;

  // Every call in order, as "category=playAndRecord", "route=speaker", "active=true", ...
  std::vector<std::string> changes() const;
  void clearChanges();

private:
  void note(std::string change);

  mutable std::mutex mutex_;
  AudioSessionCategory category_ = AudioSessionCategory::SoloAmbient;
  AudioRouteOverride route_ = AudioRouteOverride::None;
  bool active_ = false;
  std::vector<std::string> changes_;
};

}  // namespace zuvo::platform
