/*
 * Builds the greeting screen in code, adapts it to whether the device can send texts, and leaves
 * by replacing the navigation stack. The interface loader fills the two outlets, which viewDidLoad
 * then changes. Picking and composing are left to an InviteHandler that this screen owns.
 */
#include "app/screens/InviteFriendsViewController.h"

#include "app/screens/ScreenMakers.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PeoplePickerNavigationController.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;

namespace {

void registerInterface() {
  if (InterfaceRegistry::hasInterface(InviteFriendsViewController::kInterfaceFile)) return;
  InterfaceRegistry::registerInterface(InviteFriendsViewController::kInterfaceFile, [](InterfaceOwner& owner) {
    auto& screen = dynamic_cast<InviteFriendsViewController&>(owner);
    auto self = screen.sharedAs<InviteFriendsViewController>();
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::rgb(0.93, 0.94, 0.96));

    auto label = Label::create(Rect(20, 40, 280, 90),
                               localized("Great! You're signed up. Invite your friends to talk with you on ZuVO."));
    label->setName("signedupLabel");
    // Zero lifts the line limit, so longer translations can wrap within the label.
    label->setNumberOfLines(0);
    label->setFont(Font::boldSystem(18));
    label->setTextAlignment(TextAlignment::Center);
    root->addSubview(label);

    auto button = Button::create(ButtonType::RoundedRect, Rect(40, 160, 240, 44));
    button->setName("lookupButton");
    button->setTitle(localized("Invite a Friend"));
    button->addTarget(self, &InviteFriendsViewController::lookupButtonTapped, kTouchUpInside);
    root->addSubview(button);

    screen.signedupLabel = label;
    screen.lookupButton = button;
    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

}  // namespace

InviteFriendsViewController::InviteFriendsViewController() : ViewController(kInterfaceFile) { registerInterface(); }

void InviteFriendsViewController::viewDidLoad() {
  // Without texting an invitation cannot be sent, so the greeting drops its request and the button
  // goes.
  if (!MessageComposeViewController::canSendText()) {
    signedupLabel->setText(localized(kSignedUpText));
    lookupButton->setHidden(true);
  }
  auto done = BarButtonItem::system(SystemItem::Done);
  done->setTarget(sharedAs<InviteFriendsViewController>(), &InviteFriendsViewController::doneButtonTapped);
  navigationItem().setRightBarButtonItem(done, true);
  navigationItem().setHidesBackButton(true);
}

void InviteFriendsViewController::lookupButtonTapped() {
  // Made on the first tap and then reused. It gets this screen weakly, since the screen owns it
  // and a strong reference back would keep both alive forever. The composer holds the handler
  // weakly too, so this member must keep it until the composer finishes.
  if (!inviteHandler_) inviteHandler_ = InviteHandler::initWithViewController(weakAs<ViewController>());
  auto picker = PeoplePickerNavigationController::create();
  picker->setPeoplePickerDelegate(inviteHandler_);
  presentModalViewController(picker, true);
}

void InviteFriendsViewController::doneButtonTapped() { loadChatListViewController(); }

// Does nothing outside a navigation controller or when no chat list maker is set.
void InviteFriendsViewController::loadChatListViewController() {
  auto* nav = navigationController();
  const auto& make = ScreenMakers::current().chatList;
  if (!nav || !make) return;
  // The whole stack is replaced, so there is no way back to this screen from the chat list. A null
  // result leaves the stack as it is.
  if (auto list = make()) nav->setViewControllers({list}, false);
}

}  // namespace zuvo
