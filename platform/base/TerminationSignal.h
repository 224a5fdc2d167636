#pragma once
// SIGINT/SIGTERM handling for the long-running binaries: the signals are blocked in every thread
// (call blockTerminationSignals() before starting any), and the main thread waits for one.

namespace zuvo::platform {

void blockTerminationSignals();
// Blocks until SIGINT or SIGTERM arrives; returns the signal number.
int waitForTerminationSignal();

}  // namespace zuvo::platform
