/*
 * Leads from a pick in the people picker to a message composer presented by the parent. Both
 * selection callbacks pass a usable number to peoplePickerNavigationControllerDidPickPhoneNumber,
 * which closes the picker and opens the composer; the composer's result comes back here to close
 * it. The parent is held weakly and locked at each use, and the composer gets only a weak
 * reference to the handler, so the handler's owner must outlive the composing.
 */
#include "app/screens/InviteHandler.h"

#include "app/screens/InvitationText.h"
#include "app/screens/SmsSender.h"
#include "platform/base/Analytics.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/AlertView.h"

namespace zuvo {

using namespace platform::ui;

void showPlainAlert(const std::string& message) {
  AlertView::create("", platform::localized(message), {}, platform::localized("OK"))->show();
}

std::shared_ptr<InviteHandler> InviteHandler::initWithViewController(std::weak_ptr<ViewController> parent) {
  return std::make_shared<InviteHandler>(std::move(parent));
}

// Returns true only when the user still has to choose, which lets the picker show the person's
// entries. No number gives an alert, a single one is taken at once, and two or more return true.
bool InviteHandler::peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
    PeoplePickerNavigationController& picker, const PickerPerson& person) {
  const auto numbers = person.phoneNumbers();
  if (numbers.empty()) {
    showPlainAlert(kNoMobileNumberMessage);
    return false;
  }
  if (numbers.size() == 1) {
    peoplePickerNavigationControllerDidPickPhoneNumber(picker, numbers.front()->value, numbers.front()->label,
                                                       kNoMobileNumberMessage);
    return false;
  }
  return true;
}

bool InviteHandler::peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
    PeoplePickerNavigationController& picker, const PickerPerson& person, PersonProperty property, int identifier) {
  // The entry is null when the identifier matches none; that case and a property other than a
  // phone number both give the alert and leave the picker open.
  const PersonEntry* entry = person.entry(identifier);
  if (property == PersonProperty::Phone && entry) {
    peoplePickerNavigationControllerDidPickPhoneNumber(picker, entry->value, entry->label, kPickMobileNumberMessage);
  } else {
    showPlainAlert(kPickMobileNumberMessage);
  }
  return false;
}

void InviteHandler::peoplePickerNavigationControllerDidCancel(PeoplePickerNavigationController& picker) {
  picker.dismissModalViewController(true);
}

void InviteHandler::peoplePickerNavigationControllerDidPickPhoneNumber(PeoplePickerNavigationController& picker,
                                                                        const std::optional<std::string>& number,
                                                                        const std::string& /*label*/,
                                                                        const std::string& nonMobileMessage) {
  // Any number of the person is taken, whatever its label.
  if (!number || number->empty()) {
    // The picker stays open here, so the user can choose someone else.
    showPlainAlert(nonMobileMessage);
    return;
  }
  // The strong reference keeps the parent alive across the dismissal below.
  auto parent = parentController_.lock();
  if (!MessageComposeViewController::canSendText()) {
    picker.dismissModalViewController(false);
    showPlainAlert(SmsSender::kCannotSendMessage);
    return;
  }
  auto composer = MessageComposeViewController::create();
  composer->setBody(invitationText());
  composer->setRecipients({*number});
  composer->setMessageComposeDelegate(weak_from_this());
  // The picker goes first and without animation, because the parent can present the composer only
  // once its current modal screen is gone.
  picker.dismissModalViewController(false);
  if (parent) parent->presentModalViewController(composer, true);
  platform::Analytics::logEvent("Share - InviteFriendsClicked");
}

void InviteHandler::messageComposeViewControllerDidFinishWithResult(MessageComposeViewController&,
                                                                    MessageComposeResult result) {
  // Dismissing the composer may let go of the handler's owner, so the handler holds itself until
  // the method returns.
  auto keepAlive = shared_from_this();
  if (result == MessageComposeResult::Failed) showPlainAlert(kErrorMessage);
  if (auto parent = parentController_.lock()) parent->dismissModalViewController(true);
}

}  // namespace zuvo
