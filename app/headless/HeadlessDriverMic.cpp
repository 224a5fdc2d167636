/*
 * Passes each read on to the wrapped source, runs the samples through the onset detector and
 * reports each onset at a time reckoned from the count of samples.
 */
#include "app/headless/HeadlessDriverMic.h"

#include "platform/base/Clock.h"

namespace zuvo {

HeadlessDriverMic::HeadlessDriverMic(std::shared_ptr<platform::CaptureSource> source,
                                     std::shared_ptr<HeadlessDriverOutput> output)
    : source_(std::move(source)), output_(std::move(output)) {}

void HeadlessDriverMic::read(std::span<std::int16_t> out) {
  source_->read(out);
  std::vector<double> onsets;
  {
    std::lock_guard lock(mutex_);
    const double rate = HeadlessDriverOnsetDetector::kSampleRate;
    const double now = platform::currentClock().monotonic();
    const double n = static_cast<double>(out.size());
    // When this read ends on the reckoning of the run so far.
    const double reckonedEnd = anchorTime_ + static_cast<double>(samplesRead_ - anchorSample_) / rate + n / rate;
    // A reckoning more than 5 ms ahead of the clock also starts a new run. For example, 160
    // samples last 0.02 s, so a first read at 10.00 puts its first sample at 9.98.
    if (!anchored_ || now - reckonedEnd > kGapSeconds || reckonedEnd > now + 0.005) {
      anchored_ = true;
      anchorTime_ = now - n / rate;
      anchorSample_ = samplesRead_;
    }
    const double first = anchorTime_ + static_cast<double>(samplesRead_ - anchorSample_) / rate;
    onsets = detector_.feed(out, first);
    samplesRead_ += out.size();
  }
  // Written after the lock is released, so a slow output does not hold mutex_.
  for (double t : onsets) output_->event("mic-onset", {}, t);
}

}  // namespace zuvo
