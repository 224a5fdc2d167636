#pragma once
// Composes the invitation SMS to a given list of numbers (the push-to-talk screen invites the peers
// of a call who do not use the service). Made for one invitation; the owner usually releases it when
// told SMSSenderDidDismiss. The sender keeps itself alive until its composer callback has returned,
// so that release never destroys it inside its own callback.
//
// On a device that cannot send texts no composer is shown: an error alert tells the user instead.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/ViewController.h"

namespace zuvo {

// Answers the end of an SMS invitation (the composer is gone).
class SmsSenderDelegate {
public:
  virtual ~SmsSenderDelegate() = default;
  virtual void SMSSenderDidDismiss() = 0;
};

class SmsSender : public platform::ui::MessageComposeDelegate, public std::enable_shared_from_this<SmsSender> {
public:
  static constexpr const char* kCannotSendMessage = "Sorry, this device cannot send text messages.";

  // `delegate` is told SMSSenderDidDismiss when it answers it; it is not owned.
  static std::shared_ptr<SmsSender> initWithDelegate(std::weak_ptr<platform::ui::InterfaceOwner> delegate);
  explicit SmsSender(std::weak_ptr<platform::ui::InterfaceOwner> delegate) : myDelegate_(std::move(delegate)) {}

  // Presents a composer from `controller` with `numbers` as recipients and the invitation as body.
  void composerSmsTo(const std::vector<std::string>& numbers, platform::ui::ViewController& controller);

  void messageComposeViewControllerDidFinishWithResult(platform::ui::MessageComposeViewController& composer,
                                                       platform::ui::MessageComposeResult result) override;

  platform::ui::ViewController* myView() const { return myView_.lock().get(); }

private:
  std::weak_ptr<platform::ui::InterfaceOwner> myDelegate_;
  std::weak_ptr<platform::ui::ViewController> myView_;
};

}  // namespace zuvo
