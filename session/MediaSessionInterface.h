#pragma once
// What the session manager needs of one running push-to-talk session. The media session class
// implements it; tests implement it with a fake whose run blocks until it is deactivated.

namespace zuvo {

class MediaSessionInterface {
public:
  virtual ~MediaSessionInterface() = default;

  // The whole session, on the session thread: returns once the session has ended (after it posted
  // "SESSION_DID_END"). Returns at once when the session was deactivated before the run.
  virtual void runMediaSession() = 0;

  // Clears the session's active flag; the run notices it within one slice. Called from any thread,
  // under the session manager's lock: it must return at once and must not call the manager.
  virtual void deactivate() = 0;

  // Replaces the media socket and punches again (nothing when inactive). Called on the control
  // thread under the session manager's lock: it must not block on the session thread and must not
  // call the manager (hand the work to the session thread's run loop instead).
  virtual void reopenMediaSocket() = 0;
};

}  // namespace zuvo
