/*
 * Simulates a sound device by turning elapsed clock time into samples. The timer only prompts
 * tick(); the gap between dueSamples() and doneSamples_ decides how many periods run. Input flows
 * from the device's microphone to the client, output from the client to the speaker recorder.
 */
#include "platform/audio/FileAudioStream.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/base/Clock.h"

namespace zuvo::platform {

FileAudioStream::FileAudioStream(AudioDirection direction, const AudioFormat& format, AudioStreamClient& client,
                                 std::shared_ptr<RunLoop> loop, RunLoopMode mode,
                                 std::shared_ptr<FileAudioDevice> device)
    : direction_(direction),
      rate_(static_cast<std::uint64_t>(std::llround(format.sampleRate))),
      period_(format.samplesPerPeriod()),
      client_(client),
      loop_(loop),
      mode_(mode),
      device_(std::move(device)),
      id_(device_->nextStreamId()) {}

// Takes the raw pointer out of the device's set and ends the timer, whose callback captures this.
FileAudioStream::~FileAudioStream() { stop(); }

bool FileAudioStream::start() {
  // A repeated start neither restarts the clock nor uses up an armed fault.
  if (running_) return true;
  if (device_->takeStartFault(direction_)) return false;
  auto loop = loop_.lock();
  if (!loop) return false;
  startedAt_ = currentClock().monotonic();
  doneSamples_ = 0;
  running_ = true;
  device_->add(this);
  const double interval = static_cast<double>(period_) / static_cast<double>(rate_);
  timer_ = loop->addTimer(
      interval, true,
      [this](Timer&) {
        // Declared first, released last: the queue (and this stream) may go away in a callback.
        auto keep = client_.keepAlive();
        if (keep) tick();
      },
      mode_);
  return true;
}

void FileAudioStream::stop() {
  if (!running_) return;
  // Cleared during a service() call, this also ends the loop in tick().
  running_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  device_->remove(this);
}

std::uint64_t FileAudioStream::dueSamples() const {
  // Whole microseconds keep a manual clock's sums of 0.02 from landing a hair short of a period.
  const long long micros = std::llround((currentClock().monotonic() - startedAt_) * 1e6);
  // At 8000 Hz, 0.1 s is 100000 microseconds, giving 800 samples. The test for zero or less keeps
  // a negative time from becoming a huge unsigned count.
  return micros <= 0 ? 0 : static_cast<std::uint64_t>(micros) * rate_ / 1'000'000u;
}

void FileAudioStream::tick() {
  const std::uint64_t due = dueSamples();
  // With a period of 160 and 500 samples due, three periods run and the last 20 samples wait for a
  // later firing.
  while (running_ && doneSamples_ + period_ <= due) {
    if (direction_ == AudioDirection::Input) {
      if (auto shortened = device_->takeShortCapture()) {
        // A glitch: part of the period is lost and the buffer ends short.
        capture(std::min(*shortened, period_));
        client_.endBuffer();
      } else {
        capture(period_);
      }
    } else {
      play();
    }
    // A shortened period still counts in full, so capture stays in step with the clock. Counting
    // comes before service(), so a captureUntilNow() made from there does not capture this period
    // again.
    doneSamples_ += period_;
    client_.service();  // may stop this stream
  }
}

void FileAudioStream::captureUntilNow() {
  if (!running_ || direction_ != AudioDirection::Input) return;
  const std::uint64_t due = dueSamples();
  while (doneSamples_ < due) {
    // The last step may be partial: with 500 due and 320 done, it captures 160, then 20.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(period_, due - doneSamples_));
    capture(n);
    doneSamples_ += n;
  }
}

void FileAudioStream::capture(std::size_t samples) {
  std::vector<std::int16_t> buffer(samples);
  device_->readMicrophone(buffer);
  client_.captured(buffer);
}

void FileAudioStream::play() {
  std::vector<std::int16_t> buffer(period_);
  const std::size_t fromBuffers = client_.render(buffer);
  // Taken from the sample count, not the clock, so periods played in one catch-up stay evenly
  // spaced: at 8000 Hz, 320 samples done means 0.04 s after the start.
  const double time = startedAt_ + static_cast<double>(doneSamples_) / static_cast<double>(rate_);
  device_->speaker().record(id_, time, buffer, fromBuffers);
}

}  // namespace zuvo::platform
