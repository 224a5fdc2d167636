#pragma once
// The parts of the client the control channel calls but does not own: the discovery, the session
// manager, the chat manager, the contacts' names, the server-contact record, the local notifications
// and the factory of its streams. Each starts as a working stand-in; the owner of the real one
// installs it at start-up (tests install recording fakes). Any thread may read or replace them.

#include <memory>
#include <mutex>

#include "net/ContactNames.h"
#include "net/ControlChatManager.h"
#include "net/ControlSessionManager.h"
#include "net/ControlStream.h"
#include "net/LocalNotificationPresenter.h"
#include "net/ServerContactRecorder.h"
#include "net/ServerDiscovery.h"

namespace zuvo {

class ControlHooks {
public:
  struct Parts {
    std::shared_ptr<ServerDiscovery> discovery;
    std::shared_ptr<ControlSessionManager> sessionManager;
    std::shared_ptr<ControlChatManager> chatManager;
    std::shared_ptr<ContactNames> contactNames;
    std::shared_ptr<ServerContactRecorder> serverContactRecorder;
    std::shared_ptr<LocalNotificationPresenter> notificationPresenter;
    ControlStreamFactory streamFactory;
  };

  // Parts left empty get their stand-ins.
  explicit ControlHooks(Parts parts = {});

  std::shared_ptr<ServerDiscovery> discovery() const;
  std::shared_ptr<ControlSessionManager> sessionManager() const;
  std::shared_ptr<ControlChatManager> chatManager() const;
  std::shared_ptr<ContactNames> contactNames() const;
  std::shared_ptr<ServerContactRecorder> serverContactRecorder() const;
  std::shared_ptr<LocalNotificationPresenter> notificationPresenter() const;
  ControlStreamFactory streamFactory() const;

  // A null part puts its stand-in back.
  void setDiscovery(std::shared_ptr<ServerDiscovery> part);
  void setSessionManager(std::shared_ptr<ControlSessionManager> part);
  void setChatManager(std::shared_ptr<ControlChatManager> part);
  void setContactNames(std::shared_ptr<ContactNames> part);
  void setServerContactRecorder(std::shared_ptr<ServerContactRecorder> part);
  void setNotificationPresenter(std::shared_ptr<LocalNotificationPresenter> part);
  void setStreamFactory(ControlStreamFactory factory);

  // The stand-ins.
  static Parts standIns();

private:
  static void fill(Parts& parts);

  mutable std::mutex mutex_;
  Parts parts_;
};

}  // namespace zuvo
