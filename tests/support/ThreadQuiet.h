#pragma once
// Waiting for the other threads of this process to block, for tests that step a manual clock while
// worker threads act on it: a step taken while a woken worker has not yet run would move the time
// on under it, and what it then does would be dated later than its deadline.

namespace zuvo::testing {

// Waits (real time, at most `maxMillis`) until every thread of the process but the caller is
// blocked (sleeping in the kernel), seen so twice in a row. False when some thread stayed busy.
bool waitForOtherThreadsToBlock(int maxMillis = 200);

}  // namespace zuvo::testing
