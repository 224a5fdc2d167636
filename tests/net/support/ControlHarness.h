#pragma once
// A control channel with a real control thread over fake streams, a fake network and recording
// parts, on a manual clock, in a fresh home folder with the own number "us" / "5551234567".
//
// The manual clock only moves when the test moves it. The helpers step it and wait (bounded, in
// real time) for the control thread to act on each step.

#include <functional>
#include <memory>

#include "net/ControlRxTx.h"
#include "net/ControlRxTxImpl.h"
#include "net/ReachabilityObserver.h"
#include "net/RecordingSessionManager.h"
#include "platform/base/Clock.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/net/FakeReachability.h"
#include "tests/net/support/RecordingHooks.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {

// Polls `done` every millisecond of real time, up to `polls` times (a bound for a loaded machine:
// the waits end as soon as `done` holds).
bool waitUntil(const std::function<bool()>& done, int polls = 10000);

class ControlHarness {
public:
  static constexpr const char* kOwnCountry = "us";
  static constexpr const char* kOwnNumber = "5551234567";

  enum class Streams { Fake, Tcp };

  explicit ControlHarness(Streams kind = Streams::Fake);
  ~ControlHarness();

  platform::ManualClock& clock() { return *clock_; }
  platform::FakeReachability& reachability() { return *reach_; }
  ControlRxTxImpl& impl() { return *impl_; }
  ControlRxTx& front() { return *front_; }

  // Starts the control thread and waits for its first stream (fake streams; null with TCP ones).
  std::shared_ptr<FakeControlStream> start();
  // Accepts the stream and waits until the cycle serves it.
  bool connect(const std::shared_ptr<FakeControlStream>& stream);
  // connect(), then the server answers the registration (a cycle counts as good only then).
  bool connectRegistered(const std::shared_ptr<FakeControlStream>& stream);
  // The control thread is inside a serving tick's run.
  bool waitServing();
  // The control thread waits for its stream to come up (its last sign of life given).
  bool waitConnecting();
  // From inside a serving run: moves the clock by `seconds`, wakes the cycle and waits until it has
  // run its checks.
  bool tick(double seconds = 1.0);
  // Steps the clock by `step` until `done`, at most `maxSteps` times, waiting (bounded) after each
  // step for the threads it woke to act and block again. True when `done` became true.
  bool advanceUntil(const std::function<bool()>& done, double step, int maxSteps);
  // Delivers the reachability's change notices (they arrive on this thread's run loop).
  void pumpMainLoop();

  std::shared_ptr<RecordingSessionManager> sessions;
  std::shared_ptr<RecordingChatManager> chats;
  std::shared_ptr<FakeContactNames> names;
  std::shared_ptr<RecordingServerContactRecorder> contacts;
  std::shared_ptr<RecordingNotificationPresenter> notifications;
  std::shared_ptr<FixedDiscovery> discovery;
  std::shared_ptr<FakeStreamFactory> streams;

private:
  const bool fakeStreams_;
  platform::ScopedManualClock clock_;
  platform::ScopedFakeReachability reach_;
  TempDir dir_;
  platform::ScopedHome home_;
  std::unique_ptr<ReachabilityObserver> observer_;
  std::unique_ptr<ControlRxTxImpl> impl_;
  std::unique_ptr<ControlRxTx> front_;
};

}  // namespace zuvo::testing
