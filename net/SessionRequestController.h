#pragma once
// The screen that asks for a push-to-talk session. It may offer a busy indication ("Connecting"),
// which a request shows while it waits for the server; a controller that does not offer it gets no
// call.

namespace zuvo {

class SessionRequestController {
public:
  virtual ~SessionRequestController() = default;

  // Whether showResponseWheel() is offered; asked before each use.
  virtual bool respondsToShowResponseWheel() const { return false; }
  // Shows the busy indication. Called on the main thread.
  virtual void showResponseWheel() {}
};

}  // namespace zuvo
