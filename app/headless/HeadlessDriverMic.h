#pragma once
// The file backend's microphone under the --marks option: reads through to the real source and
// writes a "mic-onset" event line, stamped with the capture time, for each sound onset in what the
// client captures. The capture time of a sample is reckoned from the first read of a run of reads
// (the device reads whole periods as they fall due); a pause longer than kGapSeconds starts a new run.

#include <memory>
#include <mutex>

#include "app/headless/HeadlessDriverOnsetDetector.h"
#include "app/headless/HeadlessDriverOutput.h"
#include "platform/audio/CaptureSource.h"

namespace zuvo {

class HeadlessDriverMic final : public platform::CaptureSource {
public:
  static constexpr double kGapSeconds = 0.25;

  HeadlessDriverMic(std::shared_ptr<platform::CaptureSource> source, std::shared_ptr<HeadlessDriverOutput> output);

  void read(std::span<std::int16_t> out) override;
  bool finished() const override { return source_->finished(); }

private:
  const std::shared_ptr<platform::CaptureSource> source_;
  const std::shared_ptr<HeadlessDriverOutput> output_;
  std::mutex mutex_;
  HeadlessDriverOnsetDetector detector_;
  bool anchored_ = false;
  double anchorTime_ = 0;  // capture time of sample anchorSample_
  std::uint64_t anchorSample_ = 0;
  std::uint64_t samplesRead_ = 0;
};

}  // namespace zuvo
