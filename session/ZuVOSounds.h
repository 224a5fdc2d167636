#pragma once
// The short sounds of push-to-talk and the audio route. The sounds come from the bundle's
// resources/sounds folder (type "wav"); a missing file leaves its sound silent. Playing returns at
// once. initAudioSystem() runs once at start-up, before other threads exist (tests run it again
// after installing a fresh audio backend: the sounds then belong to that backend).

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/SystemSounds.h"

namespace zuvo {

class ZuVOSounds {
public:
  static ZuVOSounds& instance();

  ZuVOSounds() = default;
  ZuVOSounds(const ZuVOSounds&) = delete;
  ZuVOSounds& operator=(const ZuVOSounds&) = delete;

  // Creates the four sounds in the current audio backend.
  void initAudioSystem();

  // Start of a session: vibrates for a session the user did not start (when "vibratepref" is
  // set to true), then plays the start sound.
  void playSessionStartSound(bool userDidInitiateSession);
  void vibrate();
  // A peer started talking: double beep. A peer stopped talking: single beep. Each plays at most
  // once per kPeerSoundGapSeconds (a flood of forged datagrams cannot fill the speaker); the two are
  // limited apart and by time alone, so a lost talk-end never silences the next burst's start.
  static constexpr double kPeerSoundGapSeconds = 0.25;
  void incomingSoundStart();
  void incomingSoundEnd();
  // The talk button was released: single beep.
  void buttonUp();
  void playErrorSound();
  // Output to the loudspeaker, the play-and-record category, the session active.
  void forceSpeakersAndBackgroundAudio();

  std::optional<platform::SystemSoundId> doorbell() const;
  std::optional<platform::SystemSoundId> singlebeep() const;
  std::optional<platform::SystemSoundId> doublebeep() const;
  std::optional<platform::SystemSoundId> chord() const;

private:
  void play(const std::optional<platform::SystemSoundId>& sound);
  // True (and the time taken) when the last play through `last` is kPeerSoundGapSeconds old.
  static bool takePeerSoundSlot(std::atomic<double>& last);

  mutable std::mutex mutex_;
  std::shared_ptr<platform::AudioBackend> backend_;  // where the sounds were made
  std::optional<platform::SystemSoundId> doorbell_;
  std::optional<platform::SystemSoundId> singlebeep_;
  std::optional<platform::SystemSoundId> doublebeep_;
  std::optional<platform::SystemSoundId> chord_;
  // Clock times of the last peer talk-start and talk-end sounds; below zero: none yet.
  std::atomic<double> lastPeerStart_{-1};
  std::atomic<double> lastPeerEnd_{-1};
};

}  // namespace zuvo
