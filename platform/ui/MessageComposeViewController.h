#pragma once
// The SMS composer: recipients and a body the user can still edit, Send and Cancel. Sending hands the
// text to the current SmsOutbox; the weak delegate hears the result. The opener dismisses it.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/NavigationController.h"

namespace zuvo::platform::ui {

class MessageComposeViewController;
class TextView;

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeDelegate {
public:
  virtual ~MessageComposeDelegate() = default;
  virtual void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController&, MessageComposeResult) = 0;
};

class MessageComposeViewController : public NavigationController {
public:
  static std::shared_ptr<MessageComposeViewController> create();
  const char* className() const override { return "MessageComposeViewController"; }

  // Whether the device can send texts (true unless set otherwise).
  static bool canSendText();
  static void setCanSendText(bool can);

  const std::vector<std::string>& recipients() const { return recipients_; }
  void setRecipients(std::vector<std::string> recipients);
  // The body as the user sees it (with the user's edits once the composer shows).
  std::string body() const;
  void setBody(std::string body);
  void setMessageComposeDelegate(std::weak_ptr<MessageComposeDelegate> delegate) { delegate_ = std::move(delegate); }
  bool isFinished() const { return finished_; }
  // Between Send and the outbox's answer.
  bool isSending() const { return sending_; }

  // User input. Send hands the text on and finishes with the outbox's answer (Sent when it took the
  // text, Failed otherwise); a composer finishes once.
  bool userSend();
  bool userCancel();

  MessageComposeViewController() = default;

private:
  friend class ComposeScreen;
  void finish(MessageComposeResult result);

  std::vector<std::string> recipients_;
  std::string body_;
  std::weak_ptr<TextView> bodyView_;
  std::weak_ptr<MessageComposeDelegate> delegate_;
  bool finished_ = false;
  bool sending_ = false;
};

}  // namespace zuvo::platform::ui
