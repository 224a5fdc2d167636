/*
 * Turns talk events into system sounds. initAudioSystem() creates the sounds and stores their ids
 * together with the backend that owns them; the event methods read an id under the mutex and pass
 * it to play(), where an empty id means silence. Sounds caused by a peer must first win a time
 * slot, which is kept in an atomic and needs no lock.
 */
#include "session/ZuVOSounds.h"

#include "platform/audio/AudioSession.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Preferences.h"

namespace zuvo {

using platform::SystemSoundId;

namespace {

std::optional<SystemSoundId> makeSound(platform::AudioBackend& backend, std::string_view name) {
  auto path = platform::Bundle::main().pathForResource(name, "wav", "sounds");
  if (!path) {
    platform::logWarning("ZuVOSounds", "sound \"" + std::string(name) + "\" is missing; it stays silent");
    return std::nullopt;
  }
  return backend.systemSounds().createSystemSound(*path);
}

}  // namespace

ZuVOSounds& ZuVOSounds::instance() {
  static ZuVOSounds sounds;
  return sounds;
}

void ZuVOSounds::initAudioSystem() {
  auto backend = platform::AudioBackend::current();
  auto doorbell = makeSound(*backend, "zuvochirp");
  auto singlebeep = makeSound(*backend, "singlebeep");
  auto doublebeep = makeSound(*backend, "doublebeep");
  auto chord = makeSound(*backend, "chord");
  // The sounds are created before the lock is taken, so readers do not wait for that work. Setting
  // the times to -1 lets the next peer sound play at once.
  std::lock_guard lock(mutex_);
  backend_ = std::move(backend);
  doorbell_ = doorbell;
  singlebeep_ = singlebeep;
  doublebeep_ = doublebeep;
  chord_ = chord;
  lastPeerStart_ = -1;
  lastPeerEnd_ = -1;
}

void ZuVOSounds::playSessionStartSound(bool userDidInitiateSession) {
  // A preference never written means no vibration; the welcome screen writes the default (true).
  const bool vibrateAllowed = platform::Preferences::standard().boolForKey("vibratepref").value_or(false);
  if (vibrateAllowed && !userDidInitiateSession) vibrate();
  // doorbell() has released the mutex by the time play() takes it; std::mutex is not recursive, so
  // calling play() with the lock held would deadlock.
  play(doorbell());
}

void ZuVOSounds::vibrate() { play(platform::kVibrationSoundId); }
void ZuVOSounds::incomingSoundStart() {
  if (takePeerSoundSlot(lastPeerStart_)) play(doublebeep());
}

void ZuVOSounds::incomingSoundEnd() {
  if (takePeerSoundSlot(lastPeerEnd_)) play(singlebeep());
}

bool ZuVOSounds::takePeerSoundSlot(std::atomic<double>& last) {
  // The session thread and (after a control-requested re-open) the control thread both play these.
  const double now = platform::currentClock().monotonic();
  double previous = last.load();
  // If another thread stores its time first, the exchange fails, reloads previous and the gap is
  // tested again, so two simultaneous calls give one sound. With a last play at 10.0, a call at
  // 10.2 is refused and one at 10.25 passes. A refused call does not store its time, so a steady
  // stream still sounds about four times a second.
  do {
    // A clock that went back (a fresh test clock) counts as a gap.
    if (previous >= 0 && now >= previous && now - previous < kPeerSoundGapSeconds) return false;
  } while (!last.compare_exchange_weak(previous, now));
  return true;
}
void ZuVOSounds::buttonUp() { play(singlebeep()); }
void ZuVOSounds::playErrorSound() { play(chord()); }

void ZuVOSounds::forceSpeakersAndBackgroundAudio() {
  // Uses the current backend and not the stored one, so this works before initAudioSystem().
  auto& session = platform::AudioBackend::current()->session();
  session.overrideOutputAudioRoute(platform::AudioRouteOverride::Speaker);
  session.setCategory(platform::AudioSessionCategory::PlayAndRecord);
  session.setActive(true);
}

void ZuVOSounds::play(const std::optional<SystemSoundId>& sound) {
  if (!sound) return;
  std::shared_ptr<platform::AudioBackend> backend;
  {
    std::lock_guard lock(mutex_);
    // The shared copy keeps the backend alive while the sound is started outside the lock.
    backend = backend_;
  }
  if (!backend) backend = platform::AudioBackend::current();  // the vibration needs no init
  backend->systemSounds().play(*sound);
}

std::optional<SystemSoundId> ZuVOSounds::doorbell() const {
  std::lock_guard lock(mutex_);
  return doorbell_;
}

std::optional<SystemSoundId> ZuVOSounds::singlebeep() const {
  std::lock_guard lock(mutex_);
  return singlebeep_;
}

std::optional<SystemSoundId> ZuVOSounds::doublebeep() const {
  std::lock_guard lock(mutex_);
  return doublebeep_;
}

std::optional<SystemSoundId> ZuVOSounds::chord() const {
  std::lock_guard lock(mutex_);
  return chord_;
}

}  // namespace zuvo
