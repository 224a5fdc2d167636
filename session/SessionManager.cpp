/*
 * Forwards each static call to the single SessionManagerImpl, which holds all the state and does
 * the locking.
 */
#include "session/SessionManager.h"

#include <utility>

#include "session/SessionManagerImpl.h"

namespace zuvo {

std::string SessionManager::getMessage() { return SessionManagerImpl::instance().getMessageImpl(); }

bool SessionManager::getAllowSession() { return SessionManagerImpl::instance().getAllowSessionImpl(); }

bool SessionManager::isInSession() { return SessionManagerImpl::instance().isInSessionImpl(); }

void SessionManager::startSession(std::int32_t sessionId, std::string_view host, std::int32_t port,
                                  bool userDidInitiateSession, std::vector<std::string> destinations) {
  // The host is copied because the session thread reads it later, when the caller's view may be
  // gone.
  SessionManagerImpl::instance().startSessionImpl(sessionId, std::string(host), port, userDidInitiateSession,
                                                  std::move(destinations));
}

// isInSession() turns false before this returns, though the session thread may still be winding
// down.
void SessionManager::stopSession() { SessionManagerImpl::instance().stopSessionImpl(); }

void SessionManager::setButtonDown(bool buttonDown) { SessionManagerImpl::instance().setButtonDownImpl(buttonDown); }

}  // namespace zuvo
