#pragma once
// The profile screen: first name, last name, the region (from the region picker) and the phone
// number, whose field follows the entry rules of the chosen region and takes digits only. "Done"
// stores the own identity, starts the address-book import when the number or region changed, and
// pushes the verification screen (a new transaction after a change, else the pending one goes on).

#include <functional>
#include <memory>
#include <vector>

#include "app/screens/SelectCountryCodeViewController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {
class Button;
}

namespace zuvo {

class PhoneNumberEntry;

class SetupProfileViewController : public platform::ui::ViewController,
                                   public platform::ui::TextFieldDelegate,
                                   public CountryPickerDelegate {
public:
  // What the screen reaches beyond the view tree; the real parts unless a test sets others.
  struct Services {
    std::function<void()> playErrorSound;
    // Starts the full address-book import with this flag on a thread of its own.
    std::function<void(int)> initAddressBook;
  };
  static Services realServices();

  // Loads from the interface file "SetupProfileViewController".
  SetupProfileViewController();
  ~SetupProfileViewController() override;
  const char* className() const override { return "SetupProfileViewController"; }

  static void registerInterfaces();

  // Outlets.
  std::shared_ptr<platform::ui::TextField> firstNameTF;
  std::shared_ptr<platform::ui::TextField> lastNameTF;
  std::shared_ptr<platform::ui::TextField> phoneNumberTF;
  std::shared_ptr<platform::ui::Button> countryCodeButton;

  Services services;

  void viewDidLoad() override;
  void viewDidUnload() override;

  bool textFieldShouldChangeCharactersInRange(platform::ui::TextField& field, platform::ui::TextRange range,
                                              const std::string& replacement) override;
  bool textFieldShouldReturn(platform::ui::TextField& field) override;
  void textFieldDidBeginEditing(platform::ui::TextField& field) override;

  void countryCodeButtonTapped();
  void doneButtonTapped();
  void didSelectCountry(const CountryRow& row) override;
  void setCountryCodeButtonTitle(const CountryRow& row);

  bool didCountryOrNumberChange() const { return didCountryOrNumberChange_; }
  PhoneNumberEntry* phoneNumberEntry() const { return phoneNumberEntry_.get(); }

private:
  void setDoneEnabled(bool enabled);

  std::vector<std::shared_ptr<platform::ui::TextField>> textFields_;
  std::unique_ptr<PhoneNumberEntry> phoneNumberEntry_;
  bool didCountryOrNumberChange_ = false;
};

}  // namespace zuvo
