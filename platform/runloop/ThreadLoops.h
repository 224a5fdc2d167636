#pragma once
// Internal to the run-loop library: thread ids, and the end of a thread's run loop (called by
// Thread before it reports the thread's end).

#include <sys/types.h>

namespace zuvo::platform {

// The kernel id of the calling thread, cached per thread.
pid_t currentThreadId();

// Shuts down the calling thread's run loop (if it made one): queued work, timers and sources are
// dropped and later work is refused. Does nothing on the main thread.
void endCurrentThreadLoop();

}  // namespace zuvo::platform
