/*
 * Imitates session bookkeeping in memory: starts and ends move a single in-session flag and id,
 * while the calls themselves go into lists or a counter. One mutex guards all of it, so calls and
 * inspection may come from different threads. The inspection methods return copies, which later
 * calls do not change.
 */
#include "net/RecordingSessionManager.h"

namespace zuvo {

bool RecordingSessionManager::isInSession() {
  std::lock_guard l(mutex_);
  return inSession_;
}

void RecordingSessionManager::startSession(std::int32_t sessionId, const std::string& host, std::int32_t port,
                                           bool userDidInitiateSession, const std::vector<std::string>& destinations) {
  std::lock_guard l(mutex_);
  // Recorded before the check, so a start during a running session appears in starts() though it
  // changes nothing else.
  starts_.push_back({sessionId, host, port, userDidInitiateSession, destinations});
  if (inSession_) return;
  inSession_ = true;
  sessionId_ = sessionId;
}

void RecordingSessionManager::endSessionById(std::int32_t sessionId) {
  std::lock_guard l(mutex_);
  ends_.push_back(sessionId);
  // With session 7 running, ending 8 is only recorded; ending 7 clears the flag. The id itself
  // stays until the next accepted start.
  if (sessionId == sessionId_) inSession_ = false;
}

void RecordingSessionManager::setButtonDown(bool down) {
  std::lock_guard l(mutex_);
  buttonDowns_.push_back(down);
}

void RecordingSessionManager::reopenSessionSocket() {
  std::lock_guard l(mutex_);
  ++reopens_;
}

bool RecordingSessionManager::getAllowSession() {
  std::lock_guard l(mutex_);
  return allowSession_;
}

void RecordingSessionManager::setAllowSession(bool allow) {
  std::lock_guard l(mutex_);
  allowSession_ = allow;
}

void RecordingSessionManager::setMessage(const std::string& message) {
  std::lock_guard l(mutex_);
  message_ = message;
}

void RecordingSessionManager::setInSession(bool inSession) {
  std::lock_guard l(mutex_);
  // The id is left alone: on a fresh object it is 0, so endSessionById(0) ends a session forced on
  // here.
  inSession_ = inSession;
}

std::vector<RecordingSessionManager::StartCall> RecordingSessionManager::starts() const {
  std::lock_guard l(mutex_);
  return starts_;
}

std::vector<std::int32_t> RecordingSessionManager::ends() const {
  std::lock_guard l(mutex_);
  return ends_;
}

std::vector<bool> RecordingSessionManager::buttonDowns() const {
  std::lock_guard l(mutex_);
  return buttonDowns_;
}

int RecordingSessionManager::reopenCount() const {
  std::lock_guard l(mutex_);
  return reopens_;
}

std::string RecordingSessionManager::message() const {
  std::lock_guard l(mutex_);
  return message_;
}

std::int32_t RecordingSessionManager::sessionId() const {
  std::lock_guard l(mutex_);
  return sessionId_;
}

}  // namespace zuvo
