#pragma once
// Internal: the end of a thread's run loop, called by Thread before it reports the thread's end.

namespace zuvo::platform {

// Shuts down the calling thread's run loop (if it made one): queued work, timers and sources are
// dropped and later work is refused. Does nothing on the main thread.
void endCurrentThreadLoop();

}  // namespace zuvo::platform
