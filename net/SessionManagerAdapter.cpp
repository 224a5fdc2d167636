/*
 * Forwards each call of the control channel's interface to the push-to-talk manager with its
 * arguments unchanged. The adapter adds no state, lock or check of its own, so ordering and thread
 * rules are those of the manager.
 */
#include "net/SessionManagerAdapter.h"

#include "session/SessionManagerImpl.h"

namespace zuvo {

// Keeps a reference and calls nothing on the manager yet.
SessionManagerAdapter::SessionManagerAdapter(SessionManagerImpl& manager) : manager_(manager) {}

bool SessionManagerAdapter::isInSession() { return manager_.isInSessionImpl(); }

void SessionManagerAdapter::startSession(std::int32_t sessionId, const std::string& host, std::int32_t port,
                                         bool userDidInitiateSession, const std::vector<std::string>& destinations) {
  // No check for a running session is made here; that decision is left to the manager.
  manager_.startSessionImpl(sessionId, host, port, userDidInitiateSession, destinations);
}

void SessionManagerAdapter::endSessionById(std::int32_t sessionId) { manager_.endSessionById(sessionId); }

void SessionManagerAdapter::setButtonDown(bool down) { manager_.setButtonDownImpl(down); }

void SessionManagerAdapter::reopenSessionSocket() { manager_.reopenSessionSocket(); }

bool SessionManagerAdapter::getAllowSession() { return manager_.getAllowSessionImpl(); }

void SessionManagerAdapter::setAllowSession(bool allow) { manager_.setAllowSessionImpl(allow); }

void SessionManagerAdapter::setMessage(const std::string& message) { manager_.setMessageImpl(message); }

}  // namespace zuvo
