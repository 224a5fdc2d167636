#include "session/SessionManagerImpl.h"

#include <exception>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/runloop/Thread.h"

namespace zuvo {
namespace {

using platform::logError;
using platform::logInfo;

constexpr const char* kTag = "SessionManager";
constexpr const char* kThreadName = "zuvo-session";
// The least time between retiring the previous session and creating the next one.
constexpr double kRetireGapSeconds = 1.0;
// Slice of the wait for a previous thread (any length works; the end wakes the waiter).
constexpr double kWaitSliceSeconds = 1.0;

void waitForThreadEnd(platform::Thread& thread) {
  while (!thread.waitForEnd(kWaitSliceSeconds)) {
  }
}

}  // namespace

SessionManagerImpl& SessionManagerImpl::instance() {
  // Session threads are detached and may outlive main(): the state object is never destroyed.
  static SessionManagerImpl* const impl = new SessionManagerImpl();
  return *impl;
}

SessionManagerImpl::SessionManagerImpl(MediaSessionFactory factory)
    : destinations_(std::make_shared<const std::vector<std::string>>()), factory_(std::move(factory)) {}

SessionManagerImpl::~SessionManagerImpl() {
  stopSessionImpl();
  std::shared_ptr<platform::Thread> last;
  {
    std::lock_guard l(mutex_);
    last = lastThread_;
  }
  // Each thread waits for the one before it, so the last one ends after all of them.
  if (last) waitForThreadEnd(*last);
}

MediaSessionFactory SessionManagerImpl::setMediaSessionFactory(MediaSessionFactory factory) {
  std::lock_guard l(mutex_);
  std::swap(factory_, factory);
  return factory;
}

void SessionManagerImpl::setAllowSessionImpl(bool allowSession) { allowSession_.store(allowSession); }

bool SessionManagerImpl::getAllowSessionImpl() const { return allowSession_.load(); }

void SessionManagerImpl::setMessageImpl(std::string_view message) {
  std::lock_guard l(mutex_);
  userMessage_.assign(message);
}

std::string SessionManagerImpl::getMessageImpl() const {
  std::string message;
  {
    std::lock_guard l(mutex_);
    message = userMessage_;
  }
  if (message == kUninitializedMessage) return platform::localized("Registration in progress");
  return message;
}

void SessionManagerImpl::setButtonDownImpl(bool buttonDown) { buttonDown_.store(buttonDown); }

bool SessionManagerImpl::buttonDown() const { return buttonDown_.load(); }

void SessionManagerImpl::setRestartPlayer(bool restartPlayer) { restartPlayer_.store(restartPlayer); }

bool SessionManagerImpl::restartPlayer() const { return restartPlayer_.load(); }

bool SessionManagerImpl::isInSessionImpl() const { return inSession_.load(); }

bool SessionManagerImpl::isUserInitiatedImpl() const { return userDidInitiateSession_.load(); }

std::int32_t SessionManagerImpl::sessionId() const {
  std::lock_guard l(mutex_);
  return sessionId_;
}

SessionManagerImpl::Destinations SessionManagerImpl::destinations() const {
  std::lock_guard l(mutex_);
  return destinations_;
}

std::string SessionManagerImpl::sessionHost() const {
  std::lock_guard l(mutex_);
  return sessionHost_;
}

std::int32_t SessionManagerImpl::sessionPort() const {
  std::lock_guard l(mutex_);
  return sessionPort_;
}

void SessionManagerImpl::startSessionImpl(std::int32_t sessionId, std::string host, std::int32_t port,
                                          bool userDidInitiateSession, std::vector<std::string> destinations) {
  std::lock_guard l(mutex_);
  // The list is replaced in every case; a running session keeps the list it was made with.
  destinations_ = std::make_shared<const std::vector<std::string>>(std::move(destinations));
  // Test and set in one locked step: a press and an incoming call cannot both spawn a thread.
  if (inSession_.load()) {
    logInfo(kTag, "start of session " + std::to_string(sessionId) + " ignored: a session is current");
    return;
  }
  if (closed_) {
    logInfo(kTag, "start of session " + std::to_string(sessionId) + " ignored: the client is stopping");
    return;
  }
  sessionId_ = sessionId;
  userDidInitiateSession_.store(userDidInitiateSession);
  inSession_.store(true);
  sessionHost_ = host;
  sessionPort_ = port;
  activeGeneration_ = ++lastGeneration_;

  Start start;
  start.params.host = std::move(host);
  start.params.port = port;
  start.params.destinations = destinations_;
  start.params.userDidInitiateSession = userDidInitiateSession;
  start.params.generation = activeGeneration_;
  start.previousThread = lastThread_;
  logInfo(kTag, "starting session " + std::to_string(sessionId));
  spawnThread(std::move(start));
}

void SessionManagerImpl::spawnThread(Start start) {
  // Spawned under the lock, so the next start always knows this thread as the one to wait for.
  const std::uint64_t generation = start.params.generation;
  auto thread = platform::Thread::start(
      kThreadName, [this, start = std::move(start)] { sessionThreadMain(start); }, /*detached=*/true);
  if (!thread->runLoop()) {
    // No thread: no session will run, so the start is undone rather than left in session forever.
    logError(kTag, "no session thread could be started");
    clearFlagsIfCurrentLocked(generation);
    return;
  }
  lastThread_ = std::move(thread);
}

void SessionManagerImpl::sessionThreadMain(const Start& start) {
  const std::uint64_t generation = start.params.generation;
  retirePrevious(start);

  MediaSessionFactory factory;
  {
    std::lock_guard l(mutex_);
    if (!isCurrentLocked(generation)) {
      logInfo(kTag, "session start cancelled before its session was made");
      return;
    }
    factory = factory_;
  }

  std::unique_ptr<MediaSessionInterface> session;
  try {
    if (factory) session = factory(*this, start.params);
  } catch (const std::exception& e) {
    logError(kTag, std::string("media session could not be made: ") + e.what());
  } catch (...) {
    logError(kTag, "media session could not be made");
  }

  MediaSessionInterface* running = nullptr;
  {
    std::lock_guard l(mutex_);
    if (!session) {
      logError(kTag, "no media session for this start");
      clearFlagsIfCurrentLocked(generation);
      return;
    }
    if (!isCurrentLocked(generation)) {
      // Stopped or ended while the session was being made: it never runs.
      logInfo(kTag, "session start cancelled before its run");
    } else {
      // From here a stop or an end reaches the session through the slot.
      currentMediaSession_ = std::move(session);
      slotGeneration_ = generation;
      running = currentMediaSession_.get();
    }
  }
  if (!running) return;  // `session` is freed here, on its own thread

  try {
    running->runMediaSession();
  } catch (const std::exception& e) {
    logError(kTag, std::string("media session ended by an exception: ") + e.what());
  } catch (...) {
    logError(kTag, "media session ended by an unknown exception");
  }

  std::unique_ptr<MediaSessionInterface> ended;
  {
    std::lock_guard l(mutex_);
    running->deactivate();
    // A newer start owns the flags once this one was stopped; they stay.
    clearFlagsIfCurrentLocked(generation);
    if (slotGeneration_ == generation) {
      ended = std::move(currentMediaSession_);
      slotGeneration_ = 0;
    }
  }
  // Freed after the slot was cleared, so no other thread can reach it any more.
  ended.reset();
}

void SessionManagerImpl::retirePrevious(const Start& start) {
  const std::uint64_t generation = start.params.generation;
  platform::Clock& clock = platform::currentClock();
  bool retiring = false;
  double retiredAt = 0;
  {
    std::lock_guard l(mutex_);
    retiring = currentMediaSession_ || (start.previousThread && !start.previousThread->isFinished());
    if (retiring) {
      retiredAt = clock.monotonic();
      if (currentMediaSession_) currentMediaSession_->deactivate();
    }
  }
  if (!retiring) return;
  logInfo(kTag, "waiting for the previous session to wind down");
  // Always waited for, even by a cancelled start: the next thread relies on this one ending after
  // every thread before it.
  if (start.previousThread) waitForThreadEnd(*start.previousThread);
  std::unique_lock l(mutex_);
  clock.waitUntil(l, generationChanged_, retiredAt + kRetireGapSeconds, [&] { return !isCurrentLocked(generation); });
}

void SessionManagerImpl::endSessionById(std::int32_t sessionId) {
  std::lock_guard l(mutex_);
  if (sessionId != sessionId_) {
    logInfo(kTag, "end of session " + std::to_string(sessionId) + " ignored: not the current session");
    return;
  }
  logInfo(kTag, "ending session " + std::to_string(sessionId));
  endCurrentLocked();
}

void SessionManagerImpl::stopSessionImpl() {
  std::lock_guard l(mutex_);
  endCurrentLocked();
}

void SessionManagerImpl::stopSessionGeneration(std::uint64_t generation) {
  std::lock_guard l(mutex_);
  if (currentMediaSession_ && slotGeneration_ == generation) currentMediaSession_->deactivate();
  clearFlagsIfCurrentLocked(generation);
}

void SessionManagerImpl::reopenSessionSocket() {
  std::lock_guard l(mutex_);
  // Only the current start's session: a retiring leftover is on its way out.
  if (currentMediaSession_ && slotGeneration_ == activeGeneration_) currentMediaSession_->reopenMediaSocket();
}

bool SessionManagerImpl::isSessionThreadAlive() const {
  std::lock_guard l(mutex_);
  return lastThread_ && !lastThread_->isFinished();
}

bool SessionManagerImpl::waitForSessionThreadEnd(double seconds) const {
  std::shared_ptr<platform::Thread> last;
  {
    std::lock_guard l(mutex_);
    last = lastThread_;
  }
  return !last || last->waitForEnd(seconds);
}

bool SessionManagerImpl::stopSessionsAndWait(double seconds) {
  std::shared_ptr<platform::Thread> last;
  {
    std::lock_guard l(mutex_);
    closed_ = true;
    endCurrentLocked();
    last = lastThread_;
  }
  // Each thread waits for the one before it, so the last one ends after all of them.
  if (last && !last->waitForEnd(seconds)) {
    logError(kTag, "the session thread did not end in time");
    return false;
  }
  return true;
}

void SessionManagerImpl::endCurrentLocked() {
  if (currentMediaSession_) currentMediaSession_->deactivate();
  userDidInitiateSession_.store(false);
  inSession_.store(false);
  activeGeneration_ = 0;
  generationChanged_.notify_all();
}

void SessionManagerImpl::clearFlagsIfCurrentLocked(std::uint64_t generation) {
  if (generation == 0 || !isCurrentLocked(generation)) return;
  userDidInitiateSession_.store(false);
  inSession_.store(false);
  activeGeneration_ = 0;
  generationChanged_.notify_all();
}

}  // namespace zuvo
