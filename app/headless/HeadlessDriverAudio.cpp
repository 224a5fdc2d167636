/*
 * Chooses the audio backend for a headless client and reports what is played through it. install
 * comes first and makes either a device or the file backend current; startWatching then hooks
 * listeners to it. Their news, from any thread, passes through notify to a short timer on the run
 * loop, whose callback runs watch to write the event lines. The listeners share a Watch object
 * with the owner, which stop detaches before it does a last round itself.
 */
#include "app/headless/HeadlessDriverAudio.h"

#include "app/headless/HeadlessDriverMic.h"
#include "platform/audio/CaptureSource.h"
#include "platform/audio/SdlAudioBackend.h"
#include "platform/audio/SystemSounds.h"

namespace zuvo {

HeadlessDriverAudio::HeadlessDriverAudio(HeadlessDriverOptions options, std::shared_ptr<HeadlessDriverOutput> output)
    : options_(std::move(options)), output_(std::move(output)) {}

HeadlessDriverAudio::~HeadlessDriverAudio() { stop(); }

namespace {

// Stands in for a queue while the device is probed; the stream is never started.
class ProbeClient final : public platform::AudioStreamClient {
public:
  void captured(std::span<const std::int16_t>) override {}
  void endBuffer() override {}
  std::size_t render(std::span<std::int16_t>) override { return 0; }
  void requestService() override {}
  void service() override {}
  void deviceStopped() override {}
  std::shared_ptr<void> keepAlive() override { return nullptr; }
};

}  // namespace

std::shared_ptr<platform::AudioBackend> HeadlessDriverAudio::sdlDevice() {
  auto sdl = std::make_shared<platform::SdlAudioBackend>();
  if (!sdl->isAvailable()) return nullptr;
  // An audio driver without devices: both directions must open.
  ProbeClient probe;
  // Probed in the voice format: a device that does not open in it, for both directions, counts as
  // no device.
  const auto format = platform::AudioFormat::voice();
  for (auto direction : {platform::AudioDirection::Output, platform::AudioDirection::Input}) {
    if (!sdl->openStream(direction, format, probe, platform::RunLoop::currentPtr(), platform::RunLoopMode::Default))
      return nullptr;
  }
  return sdl;
}

bool HeadlessDriverAudio::install(std::string& error, const DeviceFactory& deviceFactory) {
  if (!options_.usesFiles()) {
    // An empty factory counts as no device. When files are asked for, the factory is not called at
    // all.
    auto device = deviceFactory ? deviceFactory() : nullptr;
    if (device) {
      backend_ = device;
      output_->event("audio", "device");
      platform::AudioBackend::setCurrent(backend_);
      return true;
    }
    output_->event("audio", "no audio device: a silent microphone, the loudspeaker goes nowhere");
  }
  file_ = std::make_shared<platform::FileAudioBackend>();
  if (!options_.mic.empty()) {
    auto source = platform::CaptureSource::wavFile(options_.mic);
    if (!source) {
      error = "cannot use " + options_.mic + " as the microphone (an 8000 Hz mono WAV file is needed)";
      // Both failures return before setCurrent, so a refused file leaves the current backend as it
      // was.
      return false;
    }
    if (options_.marks) source = std::make_shared<HeadlessDriverMic>(std::move(source), output_);
    file_->setMicrophone(std::move(source));
  }
  if (!options_.speaker.empty() && !file_->recordSpeakerTo(options_.speaker)) {
    error = "cannot write the loudspeaker to " + options_.speaker;
    return false;
  }
  // The fallback without a device has already written its own "audio" line above.
  if (options_.usesFiles()) {
    output_->event("audio", "file mic=" + (options_.mic.empty() ? std::string("silence") : options_.mic) +
                                " speaker=" + (options_.speaker.empty() ? std::string("none") : options_.speaker));
  }
  backend_ = file_;
  platform::AudioBackend::setCurrent(backend_);
  return true;
}

void HeadlessDriverAudio::startWatching(platform::RunLoop& loop) {
  // Does nothing before a successful install, or while a watch is running.
  if (!backend_ || watch_) return;
  watch_ = std::make_shared<Watch>();
  watch_->loop = loop.shared_from_this();
  watch_->owner = this;
  // The listeners hold the watch weakly, so a call that comes after stop has let go of it finds
  // nothing and returns.
  std::weak_ptr<Watch> weak = watch_;
  auto listener = [weak] {
    if (auto w = weak.lock()) notify(w);
  };
  soundListener_ = backend_->systemSounds().addPlayListener(listener);
  if (file_) speakerListener_ = file_->speaker().addListener(listener);
}

void HeadlessDriverAudio::notify(const std::shared_ptr<Watch>& watch) {
  std::shared_ptr<platform::RunLoop> loop;
  {
    std::lock_guard lock(watch->mutex);
    if (watch->armed) return;  // a turn is already coming
    loop = watch->loop.lock();
    if (!loop) return;
    // Set under the mutex, so a burst arms one turn only: news at 0, 10 and 20 ms leads to a
    // single take-up about 50 ms after the first.
    watch->armed = true;
  }
  // Called with the mutex free, because the queued work locks it too. The timer is made inside
  // that work, on the loop's thread, since notify may run on any.
  loop->perform([watch, loop] {
    std::lock_guard lock(watch->mutex);
    if (!watch->owner) return;  // stopped meanwhile
    watch->timer = loop->addTimer(HeadlessDriverAudio::kWatchSeconds, false, [watch](platform::Timer&) {
      HeadlessDriverAudio* owner = nullptr;
      {
        std::lock_guard lock(watch->mutex);
        watch->armed = false;  // news from here on arms the next turn
        // The timer's callback holds the watch and the watch holds the timer; dropping it here, or
        // in stop, breaks that circle.
        watch->timer.reset();
        owner = watch->owner;
      }
      // Called after the lock is released, so audio threads in notify do not wait while event
      // lines are written.
      if (owner) owner->watch();
    });
  });
}

void HeadlessDriverAudio::watch() {
  // System sounds, in the order played; several may share one time stamp.
  const auto plays = backend_->systemSounds().plays();
  std::size_t atLast = 0;
  for (const auto& play : plays) {
    if (play.time < lastSoundTime_) continue;
    if (play.time == lastSoundTime_) {
      // Skips the sounds of the latest time stamp that were reported before. With lastSoundTime_
      // 2.0 and soundsAtLastTime_ 1, plays at 2.0, 2.0 and 2.5 skip the first, report the second
      // (count 2), then report the third and start again at count 1.
      if (++atLast <= soundsAtLastTime_) continue;
    } else {
      lastSoundTime_ = play.time;
      atLast = 1;
    }
    soundsAtLastTime_ = atLast;
    output_->event("sound", play.name, play.time);
  }
  if (!file_) return;
  // The loudspeaker's record is only read here; the WAV file has it all.
  auto& speaker = file_->speaker();
  const auto periods = speaker.periods();
  // Cleared before the marks are checked, so the record stays short without --marks as well.
  speaker.clear();
  if (!options_.marks) return;
  for (const auto& period : periods) {
    // The detector is a member, so it is fed the periods of successive rounds as one sequence.
    for (double t : speakerOnsets_.feed(period.samples, period.time)) output_->event("speaker-onset", {}, t);
  }
}

void HeadlessDriverAudio::stop() {
  if (watch_) {
    backend_->systemSounds().removePlayListener(soundListener_);
    if (file_) file_->speaker().removeListener(speakerListener_);
    {
      std::lock_guard lock(watch_->mutex);
      // Under the mutex, because a queued turn may be about to arm the timer; it then sees no
      // owner and leaves. Late news finds no loop and does the same.
      watch_->owner = nullptr;
      watch_->loop.reset();
      if (watch_->timer) watch_->timer->invalidate();
      watch_->timer.reset();
    }
    watch_.reset();
    // Takes up by hand what the cancelled timer would have reported. backend_ is set here, as a
    // watch exists only after install.
    watch();
  }
  // Also reached when nothing was ever watched, so a recording is closed in that case too.
  if (file_) file_->speaker().closeWav();
}

}  // namespace zuvo
