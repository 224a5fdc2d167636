#pragma once
// The talk button of the headless driver, as the push-to-talk screen works it. A talk press holds
// the button and runs the press processing on a thread of its own: with sessions not allowed it
// shows the session manager's message (an "alert" event line); otherwise it sets the button down
// while the button is still held and, when no session runs and no request waits, requests a
// session for the numbers (blocking that thread up to 10 s) and starts it on result 0. A press
// while one is being processed only holds the button. A release always leaves the button up: the
// held flag and the session manager's button are changed together under one lock, so a release
// that comes while the processing sets the button down still wins.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/headless/HeadlessDriverOutput.h"

namespace zuvo::platform {
class Thread;
}

namespace zuvo {

class HeadlessDriverPress : public std::enable_shared_from_this<HeadlessDriverPress> {
public:
  static constexpr double kForceRestartSeconds = 60;

  // What the press reaches of the client; tests give fakes.
  struct Operations {
    std::function<bool()> getAllowSession;
    std::function<std::string()> getMessage;
    std::function<bool()> isInSession;
    std::function<void(bool)> setButtonDown;
    // 0 proceed, 1 peers not on the service, 2 no answer.
    std::function<std::int32_t(const std::vector<std::string>&)> requestSession;
    // Starts the session the last answer named, as its initiator.
    std::function<void(const std::vector<std::string>&)> startRequestedSession;
    std::function<void()> stopSession;
    // Waits up to the seconds for the session thread to end; true when none runs.
    std::function<bool(double)> waitForSessionEnd;
    std::function<void()> forceRestart;
    std::function<void()> buttonUpSound;
  };

  // The client's session manager, control channel and sounds; the request's busy indication
  // becomes a "toast Connecting" event line.
  static Operations clientOperations(std::shared_ptr<HeadlessDriverOutput> output);

  HeadlessDriverPress(Operations operations, std::shared_ptr<HeadlessDriverOutput> output);
  ~HeadlessDriverPress();

  // Main thread. press, release and endSession with no session (none running and no talk being
  // processed) change nothing, play nothing and answer "refused: no session".
  void talk(std::vector<std::string> numbers);
  void press();
  void release();
  void endSession();
  // Ends a running session and waits (up to `seconds`) for its thread to end.
  bool endSessionAndWait(double seconds);

  bool isBusy() const { return busy_.load(); }
  // Waits up to `seconds` of clock time for a press processing to end; true when none runs.
  bool waitIdle(double seconds);

private:
  void process(const std::vector<std::string>& numbers);
  bool refusedWithoutSession();
  // Sets the button down when it is still held; true when it did.
  bool buttonDownIfHeld();

  const Operations ops_;
  const std::shared_ptr<HeadlessDriverOutput> output_;
  std::mutex buttonMutex_;
  bool held_ = false;  // guarded by buttonMutex_
  std::atomic<bool> busy_{false};
  std::atomic<bool> requestInProgress_{false};
  std::atomic<double> lastForceRestart_{-1};
  std::shared_ptr<platform::Thread> thread_;  // main thread only
};

}  // namespace zuvo
