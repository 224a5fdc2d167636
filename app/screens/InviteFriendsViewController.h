#pragma once
// The screen after sign-up: a greeting, a button that opens the people picker to invite a friend by
// SMS, and Done, which leads to the chat list. Laid out by the interface file of its own name.

#include <memory>

#include "app/screens/InviteHandler.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace zuvo {

class InviteFriendsViewController : public platform::ui::ViewController {
public:
  static constexpr const char* kInterfaceFile = "InviteFriendsViewController";
  static constexpr const char* kSignedUpText = "Great! You're signed up. Enjoy using ZuVO!";

  InviteFriendsViewController();
  const char* className() const override { return "InviteFriendsViewController"; }

  // Outlets.
  std::shared_ptr<platform::ui::Label> signedupLabel;
  std::shared_ptr<platform::ui::Button> lookupButton;

  void viewDidLoad() override;
  void lookupButtonTapped();
  void doneButtonTapped();
  void loadChatListViewController();

  const std::shared_ptr<InviteHandler>& inviteHandler() const { return inviteHandler_; }

private:
  std::shared_ptr<InviteHandler> inviteHandler_;
};

}  // namespace zuvo
