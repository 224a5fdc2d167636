#pragma once
// A clock for single-threaded tests of code that sleeps: every wait moves the time straight to its
// deadline (or stops at once when the predicate holds), so a sleep of an hour returns at once with
// the hour passed. The wall clock can be moved on its own (a suspension of the process).

#include <mutex>

#include "platform/base/Clock.h"

namespace zuvo::testing {

class SteppingClock final : public platform::Clock {
public:
  explicit SteppingClock(double wallStart = 1'767'225'600.0) : wallOffset_(wallStart - 1000.0) {}

  double now() const override;
  double monotonic() const override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                 const std::function<bool()>& pred) override;
  int pollTimeoutMillis(double) const override { return 0; }
  ListenerId addAdvanceListener(std::function<void()>) override { return 0; }
  void removeAdvanceListener(ListenerId) override {}

  // Moves the wall clock only.
  void jumpWall(double seconds);

private:
  mutable std::mutex mutex_;
  double wallOffset_;
  double mono_ = 1000.0;
};

// Installs a SteppingClock for a scope.
class ScopedSteppingClock {
public:
  ScopedSteppingClock();
  ~ScopedSteppingClock();
  SteppingClock* operator->() const { return clock_.get(); }

private:
  std::shared_ptr<SteppingClock> clock_;
  std::shared_ptr<platform::Clock> previous_;
};

}  // namespace zuvo::testing
