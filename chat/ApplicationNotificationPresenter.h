#pragma once
// Presents the client's local notifications (incoming calls from the control channel, incoming
// chats from the chat manager) through the application object, on the main thread whichever
// thread asks. The application installs one into the control channel's hooks at start-up; the chat
// manager uses the same one.

#include "net/LocalNotificationPresenter.h"

namespace zuvo {

class ApplicationNotificationPresenter final : public LocalNotificationPresenter {
public:
  void presentLocalNotificationNow(const ControlLocalNotification& notification) override;
};

}  // namespace zuvo
