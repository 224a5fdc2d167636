/*
 * Shows the system's message composer with the invitation text and reports when it has finished.
 * The presenting controller is remembered weakly, so that the finish callback can dismiss the
 * composer before it tells the delegate, whatever the result was.
 */
#include "app/screens/SmsSender.h"

#include "app/screens/InvitationText.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/AlertView.h"

namespace zuvo {

using namespace platform::ui;

std::shared_ptr<SmsSender> SmsSender::initWithDelegate(std::weak_ptr<InterfaceOwner> delegate) {
  return std::make_shared<SmsSender>(std::move(delegate));
}

void SmsSender::composerSmsTo(const std::vector<std::string>& numbers, ViewController& controller) {
  if (!MessageComposeViewController::canSendText()) {
    AlertView::create("", platform::localized(kCannotSendMessage), {}, platform::localized("OK"))->show();
    return;
  }
  auto composer = MessageComposeViewController::create();
  if (!composer) return;
  // This pointer is empty unless a shared_ptr already holds the sender, so one made on the stack
  // would get no callback.
  composer->setMessageComposeDelegate(weak_from_this());
  composer->setRecipients(numbers);
  composer->setBody(invitationText());
  myView_ = controller.weakAs<ViewController>();
  controller.presentModalViewController(composer, true);
  platform::logInfo("invite", "SMS sent...");
  platform::Analytics::logEvent("Share - SMS");
}

void SmsSender::messageComposeViewControllerDidFinishWithResult(MessageComposeViewController&,
                                                                MessageComposeResult) {
  // The owner may let go of this sender when told below; it stays alive until this call returns.
  auto keepAlive = shared_from_this();
  if (auto view = myView_.lock()) view->dismissModalViewController(true);
  // A delegate that is gone, or that does not implement SmsSenderDelegate, is passed over
  // silently.
  if (auto delegate = std::dynamic_pointer_cast<SmsSenderDelegate>(myDelegate_.lock())) delegate->SMSSenderDidDismiss();
}

}  // namespace zuvo
