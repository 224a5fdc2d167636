#include "tests/net/support/ControlHarness.h"

#include <chrono>
#include <thread>

#include "contacts/PhoneContacts.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "tests/net/support/WireFrames.h"
#include "tests/support/ThreadQuiet.h"

namespace zuvo::testing {

bool waitUntil(const std::function<bool()>& done, int polls) {
  for (int i = 0; i < polls; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

ControlHarness::ControlHarness(Streams kind)
    : sessions(std::make_shared<RecordingSessionManager>()),
      chats(std::make_shared<RecordingChatManager>()),
      names(std::make_shared<FakeContactNames>()),
      contacts(std::make_shared<RecordingServerContactRecorder>()),
      notifications(std::make_shared<RecordingNotificationPresenter>()),
      discovery(std::make_shared<FixedDiscovery>("127.0.0.1", 47101)),
      streams(std::make_shared<FakeStreamFactory>()),
      fakeStreams_(kind == Streams::Fake),
      home_(dir_.path()) {
  PhoneContacts::setMyCountryCode(kOwnCountry);
  PhoneContacts::setPhoneNumber(kOwnNumber);
  observer_ = std::make_unique<ReachabilityObserver>(reach_.ptr(), platform::RunLoop::current());
  ControlHooks::Parts parts;
  parts.discovery = discovery;
  parts.sessionManager = sessions;
  parts.chatManager = chats;
  parts.contactNames = names;
  parts.serverContactRecorder = contacts;
  parts.notificationPresenter = notifications;
  if (kind == Streams::Fake) parts.streamFactory = streams->factory();
  impl_ = std::make_unique<ControlRxTxImpl>(std::move(parts), observer_.get());
  front_ = std::make_unique<ControlRxTx>(*impl_);
}

ControlHarness::~ControlHarness() {
  front_->shutdown();
  front_.reset();
  impl_.reset();
  observer_.reset();
  platform::RunLoop::current().runUntilIdle();
}

std::shared_ptr<FakeControlStream> ControlHarness::start() {
  const std::size_t before = streams->count();
  front_->start();
  return fakeStreams_ ? streams->waitForStream(before) : nullptr;
}

bool ControlHarness::connect(const std::shared_ptr<FakeControlStream>& stream) {
  if (!stream) return false;
  stream->accept();
  return waitServing();
}

bool ControlHarness::connectRegistered(const std::shared_ptr<FakeControlStream>& stream) {
  if (!connect(stream)) return false;
  stream->deliver(registerResponse());
  return waitUntil([this] { return impl_->isRegistered(); });
}

bool ControlHarness::waitServing() {
  return waitUntil([this] {
    auto loop = impl_->controlRunLoop();
    return impl_->serveRunCount() > impl_->serveTickCount() && loop && loop->isRunning();
  });
}

bool ControlHarness::waitConnecting() {
  return waitUntil([this] {
    auto loop = impl_->controlRunLoop();
    return impl_->phase() == ControlRxTxImpl::Phase::Connecting && loop && loop->isRunning();
  });
}

bool ControlHarness::tick(double seconds) {
  const std::uint64_t earlier = impl_->serveTickCount();
  if (!waitServing()) {
    // A drop wakes the cycle at once, so it may have left serving already: the clock still moves.
    clock_->advance(seconds);
    return impl_->serveTickCount() > earlier || impl_->serveRunCount() == impl_->serveTickCount();
  }
  const std::uint64_t before = impl_->serveTickCount();
  clock_->advance(seconds);
  // Serving sleeps until its deadline: wake it to look at the clock now.
  impl_->wakeServing();
  // A drop that ended the run between the two counter reads leaves no later check to wait for: the
  // cycle has left serving then, and the clock has moved.
  return waitUntil([&] {
    return impl_->serveTickCount() > before || impl_->phase() != ControlRxTxImpl::Phase::Serving;
  });
}

bool ControlHarness::advanceUntil(const std::function<bool()>& done, double step, int maxSteps) {
  for (int i = 0; i < maxSteps; ++i) {
    if (done()) return true;
    clock_->advance(step);
    // The next step waits for the threads the step woke to act and block again (bounded: a busy
    // thread only makes the step late, as a short pause did before).
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    waitForOtherThreadsToBlock();
  }
  return done();
}

void ControlHarness::pumpMainLoop() { platform::RunLoop::current().runUntilIdle(); }

}  // namespace zuvo::testing
