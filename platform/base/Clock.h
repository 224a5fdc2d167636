#pragma once
// Every reading of the time and every wait in the client goes through Clock, so tests can swap in a
// ManualClock and run hours of protocol time in milliseconds, checking each time-out exactly.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zuvo::platform {

class Clock {
public:
  using ListenerId = std::uint64_t;

  virtual ~Clock() = default;

  // Wall clock: seconds since 1970.
  virtual double now() const = 0;
  // Wall clock in milliseconds since 1970, truncated toward zero.
  std::int64_t nowMillis() const;
  // Monotonic seconds from an arbitrary origin; never goes back.
  virtual double monotonic() const = 0;

  // Blocks the calling thread until `seconds` of this clock's time have passed.
  void sleepFor(double seconds);

  // Waits on `cv` (with `lock` held on entry) until `pred` holds or monotonic() reaches `deadline`.
  // Returns pred(). Works for both clocks: a manual clock's advance() wakes the waiter.
  virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                         const std::function<bool()>& pred) = 0;

  // Real milliseconds a poller may block for before `deadline` (monotonic) is due: 0 when it is
  // already due, -1 for "until woken" (a manual clock only moves by advance(), which wakes listeners).
  virtual int pollTimeoutMillis(double deadline) const = 0;

  // Listeners are called (on the advancing thread) after every move of a manual clock; once
  // removeAdvanceListener() returns, the listener is not running and never runs again.
  // A system clock never calls them.
  virtual ListenerId addAdvanceListener(std::function<void()> listener) = 0;
  virtual void removeAdvanceListener(ListenerId id) = 0;

  virtual bool isManual() const { return false; }
};

class SystemClock final : public Clock {
public:
  double now() const override;
  double monotonic() const override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                 const std::function<bool()>& pred) override;
  int pollTimeoutMillis(double deadline) const override;
  ListenerId addAdvanceListener(std::function<void()>) override { return 0; }
  void removeAdvanceListener(ListenerId) override {}
};

class ManualClock final : public Clock {
public:
  // Starts at the given wall time (seconds since 1970); monotonic time starts at 1000.
  explicit ManualClock(double wallStart = 1'767'225'600.0);  // 2026-01-01T00:00:00Z

  double now() const override;
  double monotonic() const override;
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double deadline,
                 const std::function<bool()>& pred) override;
  int pollTimeoutMillis(double deadline) const override;
  ListenerId addAdvanceListener(std::function<void()> listener) override;
  void removeAdvanceListener(ListenerId id) override;
  bool isManual() const override { return true; }

  // Moves both clocks forward and wakes every sleeper, run loop and timer whose deadline passed.
  void advance(double seconds);
  // Sets the wall clock only (a user changing the device time); monotonic time is untouched.
  void setWallTime(double secondsSince1970);

private:
  void notifyListeners();

  mutable std::mutex mutex_;
  double wallOffset_;
  double mono_ = 1000.0;
  // A listener runs under its own call lock, so removal waits for a call in progress and no call
  // starts after removal returns (waiters keep their mutex and condition variable on the stack).
  struct Listener {
    std::function<void()> fn;
    std::recursive_mutex callMutex;
    bool removed = false;
  };
  std::mutex listenerMutex_;
  std::map<ListenerId, std::shared_ptr<Listener>> listeners_;
  ListenerId nextId_ = 1;
};

// The process-wide clock: a SystemClock unless a test installed another.
Clock& currentClock();
std::shared_ptr<Clock> currentClockPtr();
void setCurrentClock(std::shared_ptr<Clock> clock);

// Installs a fresh ManualClock for the scope of a test and restores the previous clock after.
class ScopedManualClock {
public:
  explicit ScopedManualClock(double wallStart = 1'767'225'600.0);
  ~ScopedManualClock();
  ScopedManualClock(const ScopedManualClock&) = delete;
  ScopedManualClock& operator=(const ScopedManualClock&) = delete;

  ManualClock& operator*() const { return *clock_; }
  ManualClock* operator->() const { return clock_.get(); }
  std::shared_ptr<ManualClock> ptr() const { return clock_; }

private:
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<Clock> previous_;
};

}  // namespace zuvo::platform
