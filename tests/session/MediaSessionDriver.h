#pragma once
// Drives a real MediaSession through manual-clock time in lock step with its session thread. The
// clock moves by one 0.1-second slice only while the thread waits inside that slice, so the
// session's slices and the clock agree exactly, and after each step everything that fell due has
// been served. The session runs on the session manager's own thread: the driver's factory makes
// it and keeps a shared handle, so a test can read it after the manager has let it go.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/base/Clock.h"
#include "session/MediaSession.h"
#include "session/MediaSessionFactory.h"

namespace zuvo::testing {

class MediaSessionDriver {
public:
  explicit MediaSessionDriver(platform::ManualClock& clock) : clock_(clock) {}

  // The factory to install in the manager; it must not outlive the driver.
  MediaSessionFactory factory();

  // Waits (bounded) until a session made since the last call runs, and is in its first slice.
  bool waitForRun();
  std::shared_ptr<MediaSession> session() const;

  // Lets `slices` slices pass. Afterwards the thread has served what fell due (unless the run
  // ended). False when a slice never came: the run ended or the thread stopped answering.
  bool step(int slices = 1);
  // Like step(), without waiting for the thread after the last slice (it may be in its probe).
  bool advanceSlices(int slices);
  // Steps one slice at a time until `pred` holds, at most `maxSlices`; true when it held.
  bool stepUntil(const std::function<bool()>& pred, int maxSlices);
  // Steps until the run has ended, at most `maxSlices`.
  bool runToEnd(int maxSlices = 1000);

  // Clock time since the run's first slice began.
  double elapsed() const { return clock_.monotonic() - runStartedAt_; }

private:
  // Waits until the thread is inside slice `slice` with everything due served.
  bool waitInSlice(std::uint64_t slice);

  platform::ManualClock& clock_;
  mutable std::mutex mutex_;
  std::shared_ptr<MediaSession> session_;
  int made_ = 0;   // sessions the factory made
  int taken_ = 0;  // of those, the ones waitForRun() has handed on
  std::uint64_t nextSlice_ = 1;
  double runStartedAt_ = 0;
};

}  // namespace zuvo::testing
