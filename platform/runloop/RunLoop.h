#pragma once
// One run loop per thread. A loop turns over performed work, timers and file-descriptor sources;
// it waits in epoll and is woken through an eventfd. Every deadline is read from Clock, so with a
// ManualClock the loop's time-outs and timers follow advance().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zuvo::platform {

// Timers and sources belong to a mode; a loop run in one mode serves only what is registered in it.
// Common registers in both. Tracking is the mode the UI runs while a touch is being tracked.
enum class RunLoopMode { Default, Tracking, Common };

// Readiness of a file descriptor, as a bit set.
enum FdEvents : unsigned { kFdNone = 0, kFdReadable = 1, kFdWritable = 2, kFdError = 4, kFdHangup = 8 };

class RunLoop;

// A one-shot or repeating timer. invalidate() may be called from any thread, also from its own
// callback; an invalidated timer never fires again.
class Timer {
public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
  // Monotonic time of the next firing.
  virtual double fireTime() const = 0;
};

// A file-descriptor source. The callback runs on the loop's thread with the ready events. The fd is
// not owned and not closed. remove() may be called from any thread; after it returns on the loop's
// own thread, or after the loop's next turn elsewhere, the callback is not called again.
class FdSource {
public:
  virtual ~FdSource() = default;
  virtual void setEvents(unsigned events) = 0;
  virtual void remove() = 0;
  virtual bool isAttached() const = 0;
};

class RunLoop : public std::enable_shared_from_this<RunLoop> {
public:
  enum class RunResult { TimedOut, Stopped };

  virtual ~RunLoop() = default;

  // The loop of the calling thread, made on first use; it lives as long as its thread (and as
  // long as someone holds the shared pointer).
  static RunLoop& current();
  static std::shared_ptr<RunLoop> currentPtr();
  // The loop of the process's main thread (the thread the process started on).
  static RunLoop& main();
  static std::shared_ptr<RunLoop> mainPtr();
  static bool isMainThread();

  // Runs the loop in `mode` for up to `seconds` of Clock time (the whole time even with nothing
  // attached). Returns Stopped when stop() ended this run early.
  virtual RunResult runFor(double seconds, RunLoopMode mode = RunLoopMode::Default) = 0;
  // Serves everything ready now (performed work, due timers, ready fds) without waiting, repeatedly,
  // until nothing is left or maxTurns turns have run. Returns the number of callbacks run.
  virtual int runUntilIdle(RunLoopMode mode = RunLoopMode::Default, int maxTurns = 10000) = 0;
  // Ends the run in progress (from any thread). Without a run in progress it does nothing.
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
  // True when called on this loop's own thread.
  virtual bool isCurrent() const = 0;

  // Queues `fn` to run on this loop's thread at its next turn, first in first out (any thread).
  // Performed work runs in every mode.
  virtual void perform(std::function<void()> fn) = 0;
  // Runs `fn` on this loop's thread and waits for it; inline when called on that thread. The
  // loop must be turning (or turn later) for the call to return.
  virtual void performAndWait(std::function<void()> fn) = 0;

  // Timers: first firing `interval` seconds from now (0 fires at the next turn). A repeating timer
  // fires every `interval` seconds; a late firing happens at the next turn, and missed periods are
  // skipped, not caught up.
  virtual std::shared_ptr<Timer> addTimer(double interval, bool repeats, std::function<void(Timer&)> fn,
                                          RunLoopMode mode = RunLoopMode::Default) = 0;
  virtual std::shared_ptr<FdSource> addFdSource(int fd, unsigned events, std::function<void(unsigned)> fn,
                                                RunLoopMode mode = RunLoopMode::Common) = 0;

  // The monotonic time of the earliest valid timer, if any (tests step a manual clock by it).
  virtual std::optional<double> nextTimerTime() const = 0;
};

}  // namespace zuvo::platform
