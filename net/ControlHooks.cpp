#include "net/ControlHooks.h"

#include "net/LoggingLocalNotificationPresenter.h"
#include "net/NoContactNames.h"
#include "net/PreferencesServerContactRecorder.h"
#include "net/RecordingSessionManager.h"
#include "net/SettingsServerDiscovery.h"
#include "net/StandInChatManager.h"
#include "net/TcpControlStream.h"

namespace zuvo {

ControlHooks::ControlHooks(Parts parts) : parts_(std::move(parts)) { fill(parts_); }

ControlHooks::Parts ControlHooks::standIns() {
  Parts parts;
  fill(parts);
  return parts;
}

// Touches empty entries only, so running it again on a full set replaces nothing. The setters call
// it with the mutex held.
void ControlHooks::fill(Parts& parts) {
  if (!parts.discovery) parts.discovery = std::make_shared<SettingsServerDiscovery>();
  if (!parts.sessionManager) parts.sessionManager = std::make_shared<RecordingSessionManager>();
  if (!parts.chatManager) parts.chatManager = std::make_shared<StandInChatManager>();
  if (!parts.contactNames) parts.contactNames = std::make_shared<NoContactNames>();
  if (!parts.serverContactRecorder) parts.serverContactRecorder = std::make_shared<PreferencesServerContactRecorder>();
  if (!parts.notificationPresenter) parts.notificationPresenter = std::make_shared<LoggingLocalNotificationPresenter>();
  if (!parts.streamFactory) parts.streamFactory = &TcpControlStream::create;
}

#define ZUVO_HOOK(Type, getter, setter, field) \
  Type ControlHooks::getter() const {          \
    std::lock_guard l(mutex_);                 \
    return parts_.field;                       \
  }                                            \
  void ControlHooks::setter(Type part) {       \
    Type old;                                  \
    {                                          \
      std::lock_guard l(mutex_);               \
      old = std::move(parts_.field);           \
      parts_.field = std::move(part);          \
      fill(parts_);                            \
    }                                          \
  }

ZUVO_HOOK(std::shared_ptr<ServerDiscovery>, discovery, setDiscovery, discovery)
ZUVO_HOOK(std::shared_ptr<ControlSessionManager>, sessionManager, setSessionManager, sessionManager)
ZUVO_HOOK(std::shared_ptr<ControlChatManager>, chatManager, setChatManager, chatManager)
ZUVO_HOOK(std::shared_ptr<ContactNames>, contactNames, setContactNames, contactNames)
ZUVO_HOOK(std::shared_ptr<ServerContactRecorder>, serverContactRecorder, setServerContactRecorder,
          serverContactRecorder)
ZUVO_HOOK(std::shared_ptr<LocalNotificationPresenter>, notificationPresenter, setNotificationPresenter,
          notificationPresenter)
ZUVO_HOOK(ControlStreamFactory, streamFactory, setStreamFactory, streamFactory)

#undef ZUVO_HOOK

}  // namespace zuvo
