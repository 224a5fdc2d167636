/*
 * Stores the latest category, route and active flag, and appends one text entry to a bounded
 * history for each setter call. Public methods hold the one mutex for their whole body, so a value
 * and its history entry change together, and readers get copies.
 */
#include "platform/audio/AudioSession.h"

namespace zuvo::platform {

namespace {
// The record of changes is for tests; a long-running process keeps only the latest.
constexpr std::size_t kMaxChanges = 1000;
}  // namespace

void AudioSession::setCategory(AudioSessionCategory category) {
  std::lock_guard lock(mutex_);
  category_ = category;
  note(category == AudioSessionCategory::PlayAndRecord ? "category=playAndRecord" : "category=soloAmbient");
}

void AudioSession::overrideOutputAudioRoute(AudioRouteOverride route) {
  std::lock_guard lock(mutex_);
  route_ = route;
  note(route == AudioRouteOverride::Speaker ? "route=speaker" : "route=none");
}

void AudioSession::setActive(bool active) {
  std::lock_guard lock(mutex_);
  active_ = active;
  note(active ? "active=true" : "active=false");
}

AudioSessionCategory AudioSession::category() const {
  std::lock_guard lock(mutex_);
  return category_;
}

AudioRouteOverride AudioSession::routeOverride() const {
  std::lock_guard lock(mutex_);
  return route_;
}

bool AudioSession::isActive() const {
  std::lock_guard lock(mutex_);
  return active_;
}

std::vector<std::string> AudioSession::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

void AudioSession::clearChanges() {
  std::lock_guard lock(mutex_);
  changes_.clear();
}

// The caller must already hold mutex_; it is not recursive, so it cannot be locked again here.
// With 1000 entries stored, the oldest goes first, so the size stays at 1000.
void AudioSession::note(std::string change) {
  if (changes_.size() >= kMaxChanges) changes_.erase(changes_.begin());
  changes_.push_back(std::move(change));
}

}  // namespace zuvo::platform
