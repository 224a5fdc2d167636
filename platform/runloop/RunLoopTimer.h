#pragma once
// A timer scheduled on a RunLoopImpl. Its scheduling state is guarded by the loop's mutex; the
// validity flag and fire time are atomics so any thread may read them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/runloop/RunLoop.h"

namespace zuvo::platform {

class RunLoopImpl;

class RunLoopTimer final : public Timer {
public:
  RunLoopTimer(std::weak_ptr<RunLoopImpl> loop, double interval, bool repeats, RunLoopMode mode,
               std::function<void(Timer&)> fn, double fireTime);

  void invalidate() override;
  bool isValid() const override { return valid_.load(std::memory_order_acquire); }
  double fireTime() const override { return fireTime_.load(std::memory_order_acquire); }

private:
  friend class RunLoopImpl;

  const std::weak_ptr<RunLoopImpl> loop_;
  const double interval_;
  const bool repeats_;
  const RunLoopMode mode_;
  std::atomic<bool> valid_{true};
  std::atomic<double> fireTime_;

  // Guarded by the loop's mutex.
  std::shared_ptr<std::function<void(Timer&)>> fn_;
  std::uint64_t seq_ = 0;
  bool scheduled_ = false;
  // Set while the callback runs, so a nested run does not re-enter it.
  bool firing_ = false;
};

}  // namespace zuvo::platform
