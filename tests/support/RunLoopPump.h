#pragma once
// Drives a run loop through manual-clock time: the clock is stepped to each next timer of the loop
// in turn, and the loop is run until idle after each step, so every timer fires at its own time.

#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo::testing {

// Advances `clock` by `seconds` in steps that stop at every timer time of `loop` on the way,
// running loop.runUntilIdle() first and after each step. The loop must belong to the caller.
void advanceAndRun(platform::ManualClock& clock, double seconds, platform::RunLoop& loop = platform::RunLoop::main());

}  // namespace zuvo::testing
