#pragma once
// Invites one person of the address book by SMS: the user picks a person (and, when the person has
// several numbers, one of them) in the people picker; the composer then opens with the invitation
// text and that number. Owned by the screen it presents from (the parent, not owned back) and reused
// for every later invitation from there.
//
// On a device that cannot send texts the pick ends in an error alert instead of a composer.

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/PeoplePickerNavigationController.h"
#include "platform/ui/ViewController.h"

namespace zuvo {

class InviteHandler : public platform::ui::PeoplePickerDelegate,
                      public platform::ui::MessageComposeDelegate,
                      public std::enable_shared_from_this<InviteHandler> {
public:
  static constexpr const char* kNoMobileNumberMessage =
      "Sorry, this contact does not have a mobile phone number. Please select another contact.";
  static constexpr const char* kPickMobileNumberMessage = "Please pick a mobile phone number.";
  static constexpr const char* kErrorMessage = "Sorry, an error occurred. Please try again in a few moments.";

  static std::shared_ptr<InviteHandler> initWithViewController(std::weak_ptr<platform::ui::ViewController> parent);
  explicit InviteHandler(std::weak_ptr<platform::ui::ViewController> parent) : parentController_(std::move(parent)) {}

  platform::ui::ViewController* parentController() const { return parentController_.lock().get(); }

  // People-picker delegate.
  bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
      platform::ui::PeoplePickerNavigationController& picker, const platform::ui::PickerPerson& person) override;
  bool peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(
      platform::ui::PeoplePickerNavigationController& picker, const platform::ui::PickerPerson& person,
      platform::ui::PersonProperty property, int identifier) override;
  void peoplePickerNavigationControllerDidCancel(platform::ui::PeoplePickerNavigationController& picker) override;

  // A number of the person was chosen (none: the alert with `nonMobileMessage`).
  void peoplePickerNavigationControllerDidPickPhoneNumber(platform::ui::PeoplePickerNavigationController& picker,
                                                          const std::optional<std::string>& number,
                                                          const std::string& label,
                                                          const std::string& nonMobileMessage);

  // Composer delegate.
  void messageComposeViewControllerDidFinishWithResult(platform::ui::MessageComposeViewController& composer,
                                                       platform::ui::MessageComposeResult result) override;

private:
  std::weak_ptr<platform::ui::ViewController> parentController_;
};

// An alert without title with one "OK" button (texts localized).
void showPlainAlert(const std::string& message);

}  // namespace zuvo
