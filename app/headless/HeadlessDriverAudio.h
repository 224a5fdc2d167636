#pragma once
// The audio of a client under the headless driver. With --mic or --speaker the file backend is
// installed: the microphone plays the WAV file once (silence before it is read and after its end),
// the loudspeaker is written to the WAV file. Without them the audio device is used; when there is
// none, an event line says so and the file backend stands in (a silent microphone, nothing written).
//
// While watching, it writes a "sound NAME" event line for each system sound played, stamped with the
// time it was played, and keeps the file loudspeaker's in-memory record short (the WAV file keeps
// everything); with --marks it also writes a "speaker-onset" line for each sound onset in what the
// loudspeaker played. It is event-driven: the audio layer tells of each sound played and each period
// the loudspeaker recorded, and the first such news arms a one-shot timer on the owner's run loop
// that takes everything up kWatchSeconds later. An idle client has no timer at all.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/headless/HeadlessDriverOnsetDetector.h"
#include "app/headless/HeadlessDriverOptions.h"
#include "app/headless/HeadlessDriverOutput.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/FileAudioBackend.h"
#include "platform/audio/SystemSounds.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo {

class HeadlessDriverAudio {
public:
  static constexpr double kWatchSeconds = 0.05;

  HeadlessDriverAudio(HeadlessDriverOptions options, std::shared_ptr<HeadlessDriverOutput> output);
  ~HeadlessDriverAudio();
  HeadlessDriverAudio(const HeadlessDriverAudio&) = delete;
  HeadlessDriverAudio& operator=(const HeadlessDriverAudio&) = delete;

  // The audio device's backend, or null when there is no device.
  using DeviceFactory = std::function<std::shared_ptr<platform::AudioBackend>()>;
  // SDL's audio, when it has a driver.
  static std::shared_ptr<platform::AudioBackend> sdlDevice();

  // Makes the backend current. False with an error text when a file cannot be used.
  bool install(std::string& error, const DeviceFactory& device = sdlDevice);
  void startWatching(platform::RunLoop& loop);
  // Writes what is still pending, stops the timer and closes the loudspeaker's WAV file.
  void stop();

  std::shared_ptr<platform::AudioBackend> backend() const { return backend_; }

private:
  // Shared with the audio layer's listeners, which may outlive a watch.
  struct Watch {
    std::mutex mutex;
    std::weak_ptr<platform::RunLoop> loop;  // none once stopped
    HeadlessDriverAudio* owner = nullptr;   // used on the loop's thread only
    bool armed = false;
    std::shared_ptr<platform::Timer> timer;
  };
  // Any thread: news from the audio layer.
  static void notify(const std::shared_ptr<Watch>& watch);
  void watch();

  const HeadlessDriverOptions options_;
  const std::shared_ptr<HeadlessDriverOutput> output_;
  std::shared_ptr<platform::AudioBackend> backend_;
  std::shared_ptr<platform::FileAudioBackend> file_;  // when the file backend is in use
  std::shared_ptr<Watch> watch_;
  platform::SystemSounds::ListenerId soundListener_ = 0;
  platform::PlaybackRecorder::ListenerId speakerListener_ = 0;
  HeadlessDriverOnsetDetector speakerOnsets_;
  double lastSoundTime_ = -1;
  std::size_t soundsAtLastTime_ = 0;
};

}  // namespace zuvo
