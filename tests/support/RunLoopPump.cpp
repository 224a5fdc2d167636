#include "tests/support/RunLoopPump.h"

namespace zuvo::testing {

void advanceAndRun(platform::ManualClock& clock, double seconds, platform::RunLoop& loop) {
  const double end = clock.monotonic() + (seconds > 0 ? seconds : 0);
  loop.runUntilIdle();
  for (;;) {
    const double now = clock.monotonic();
    if (now >= end) break;
    const auto next = loop.nextTimerTime();
    // A timer that is due but was not served (another mode) cannot be stepped to: go to the end.
    const double target = next && *next > now && *next < end ? *next : end;
    clock.advance(target - now);
    if (clock.monotonic() <= now) break;  // a step below the clock's resolution
    loop.runUntilIdle();
  }
}

}  // namespace zuvo::testing
