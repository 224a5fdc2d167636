/*
 * Collects the user's name, region and phone number and passes them on to the verification step.
 * Loading guesses a region, which sets the button title and the entry rules kept in
 * phoneNumberEntry_; each edit of the number field is judged by those rules, and only their
 * verdict switches Done on. A picked region or a number that differs from the stored one sets
 * didCountryOrNumberChange_, which Done reads to choose the kind of verification. The constructor
 * registers the layout, whose outlets must be filled before viewDidLoad uses them.
 */
#include "app/screens/SetupProfileViewController.h"

#include "app/screens/AwaitingVerificationViewController.h"
#include "contacts/AddressBookManager.h"
#include "contacts/PhoneContacts.h"
#include "contacts/PhoneNumberEntry.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Utf16.h"
#include "session/ZuVOSounds.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;

namespace {

// An empty text passes, so deleting the last digit is not refused here. Digits of other scripts
// fail, because their UTF-8 bytes all lie outside '0' to '9'.
bool allDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::shared_ptr<TextField> makeField(View& root, double y, const std::string& placeholder, const std::string& name) {
  auto field = TextField::create(Rect(20, y, 280, 31));
  field->setBorderStyle(TextBorderStyle::RoundedRect);
  field->setPlaceholder(placeholder);
  field->setName(name);
  root.addSubview(field);
  return field;
}

}  // namespace

SetupProfileViewController::Services SetupProfileViewController::realServices() {
  Services s;
  s.playErrorSound = [] { ZuVOSounds::instance().playErrorSound(); };
  s.initAddressBook = [](int flag) {
    // The flag is captured by value because the thread goes on after this call has returned.
    platform::Thread::start("address-book-import", [flag] { AddressBookManager::instance().initAddressBook(flag); },
                            /*detached=*/true);
  };
  return s;
}

void SetupProfileViewController::registerInterfaces() {
  // Each new screen calls this from its constructor, so the registration must happen once and be
  // skipped afterwards.
  if (InterfaceRegistry::hasInterface("SetupProfileViewController")) return;
  InterfaceRegistry::registerInterface("SetupProfileViewController", [](InterfaceOwner& owner) {
    auto& screen = dynamic_cast<SetupProfileViewController&>(owner);
    auto self = screen.sharedAs<SetupProfileViewController>();
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::rgb(0.93, 0.94, 0.96));
    root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    auto intro = Label::create(Rect(20, 8, 280, 28), localized("Tell your friends who you are."));
    intro->setFont(Font::system(15));
    intro->setNumberOfLines(2);
    root->addSubview(intro);
    screen.firstNameTF = makeField(*root, 40, localized("First name"), "firstNameTF");
    screen.firstNameTF->setReturnKeyType(ReturnKeyType::Next);
    screen.lastNameTF = makeField(*root, 78, localized("Last name"), "lastNameTF");
    screen.lastNameTF->setReturnKeyType(ReturnKeyType::Next);
    auto region = Button::create(ButtonType::RoundedRect, Rect(20, 116, 280, 34));
    region->setName("countryCodeButton");
    region->addTarget(self, &SetupProfileViewController::countryCodeButtonTapped, kTouchUpInside);
    root->addSubview(region);
    screen.countryCodeButton = region;
    screen.phoneNumberTF = makeField(*root, 156, "", "phoneNumberTF");
    screen.phoneNumberTF->setKeyboardType(KeyboardType::NumberPad);
    for (auto* field : {screen.firstNameTF.get(), screen.lastNameTF.get(), screen.phoneNumberTF.get()}) {
      field->setDelegate(screen.weakAs<TextFieldDelegate>());
    }
    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

SetupProfileViewController::SetupProfileViewController()
    : ViewController("SetupProfileViewController"), services(realServices()) {
  registerInterfaces();
  textFields_.reserve(3);
}

SetupProfileViewController::~SetupProfileViewController() = default;

void SetupProfileViewController::viewDidLoad() {
  // Return moves the focus in this order.
  textFields_ = {firstNameTF, lastNameTF, phoneNumberTF};
  didCountryOrNumberChange_ = false;

  std::string region = PhoneContacts::guessMyCountryCode().value_or("us");
  PhoneContacts::setMyCountryCode(region);
  auto row = SelectCountryCodeViewController::getCountryNameAndNumericCode(region);
  // A region without a row falls back to the United States, and the stored code is overwritten to
  // match. A guess of "zz" without a row ends as "us", with "United States (+1)" on the button.
  if (!row) {
    PhoneContacts::setMyCountryCode("us");
    row = CountryRow{localized("United States"), "1", "us"};
  }
  setCountryCodeButtonTitle(*row);

  // Made after the region is stored, because the region is not passed in.
  phoneNumberEntry_ = std::make_unique<PhoneNumberEntry>();
  phoneNumberTF->setPlaceholder(phoneNumberEntry_->getPlaceHolder().value_or(""));

  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
  setTitle(localized("Profile Setup"));
  navigationItem().setBackBarButtonItem(BarButtonItem::titled(localized("Back"), BarButtonStyle::Plain));
  auto done = BarButtonItem::system(SystemItem::Done);
  done->setTarget(sharedAs<SetupProfileViewController>(), &SetupProfileViewController::doneButtonTapped);
  done->setEnabled(false);
  navigationItem().setRightBarButtonItem(done);
}

// Until the next load the number field refuses each change, since the delegate method tests for
// the missing entry rules.
void SetupProfileViewController::viewDidUnload() { phoneNumberEntry_.reset(); }

void SetupProfileViewController::setDoneEnabled(bool enabled) {
  if (auto done = navigationItem().rightBarButtonItem()) done->setEnabled(enabled);
}

bool SetupProfileViewController::textFieldShouldChangeCharactersInRange(TextField& field, TextRange range,
                                                                        const std::string& replacement) {
  if (&field != phoneNumberTF.get()) return true;
  // The rules judge the text as it would stand after the edit, so deletions and pastes are covered
  // too: "555" with "1" typed at its end is judged as "5551".
  const std::string proposed = replaceUtf16Range(field.text(), range, replacement);
  // The number pad gives digits only, but a paste or a hardware keyboard can bring anything: a
  // number with other characters would reach the preferences and the verification service.
  if (!allDigits(proposed) || !phoneNumberEntry_) {
    if (services.playErrorSound) services.playErrorSound();
    return false;
  }
  // Verdict 0 refuses the edit and leaves Done as it was, 2 accepts it and enables Done, and other
  // values accept it but disable Done.
  switch (phoneNumberEntry_->checkKeyStroke(proposed)) {
    case 0:
      if (services.playErrorSound) services.playErrorSound();
      return false;
    case 2: setDoneEnabled(true); return true;
    default: setDoneEnabled(false); return true;
  }
}

bool SetupProfileViewController::textFieldShouldReturn(TextField& field) {
  // The bound leaves out the last field, which has no successor. Written as i + 1 it also holds
  // for an empty list, where size() - 1 would wrap around.
  for (std::size_t i = 0; i + 1 < textFields_.size(); ++i) {
    if (textFields_[i].get() == &field) {
      textFields_[i + 1]->becomeFirstResponder();
      break;
    }
  }
  return true;
}

void SetupProfileViewController::textFieldDidBeginEditing(TextField&) { setDoneEnabled(false); }

void SetupProfileViewController::countryCodeButtonTapped() {
  // The keyboard would stay over the picker's list.
  if (auto* responder = getFirstResponder()) responder->resignFirstResponder();
  auto picker = SelectCountryCodeViewController::initWithDelegate(weakAs<CountryPickerDelegate>());
  presentModalViewController(NavigationController::create(picker), true);
}

void SetupProfileViewController::setCountryCodeButtonTitle(const CountryRow& row) {
  if (row.size() < 2) return;
  countryCodeButton->setTitle(platform::formatString("%@ (+%@)", {row[0], row[1]}), kStateNormal);
}

void SetupProfileViewController::didSelectCountry(const CountryRow& row) {
  // A row without its third cell, the region code, is dropped before anything changes, so the
  // title and the stored code stay in step.
  if (row.size() < 3) return;
  setCountryCodeButtonTitle(row);
  PhoneContacts::setMyCountryCode(row[2]);
  if (phoneNumberEntry_) {
    phoneNumberEntry_->calculatePhoneNumberByCountry();
    phoneNumberTF->setPlaceholder(phoneNumberEntry_->getPlaceHolder().value_or(""));
  }
  didCountryOrNumberChange_ = true;
}

void SetupProfileViewController::doneButtonTapped() {
  if (auto* responder = getFirstResponder()) responder->resignFirstResponder();
  // Read before setPhoneNumber overwrites it; afterwards it would equal the field and no change
  // would be seen.
  const auto stored = PhoneContacts::getMyNumber();
  PhoneContacts::setFirstName(firstNameTF->text());
  PhoneContacts::setLastName(lastNameTF->text());
  PhoneContacts::setPhoneNumber(phoneNumberTF->text());
  // No stored number counts as a change. An equal number does not clear the flag, so a region
  // picked earlier still leads to a new verification.
  if (!stored || *stored != phoneNumberTF->text()) didCountryOrNumberChange_ = true;

  std::shared_ptr<AwaitingVerificationViewController> verification;
  if (didCountryOrNumberChange_) {
    if (services.initAddressBook) services.initAddressBook(1);
    verification = AwaitingVerificationViewController::initWithChangedNumber();
  } else {
    verification = AwaitingVerificationViewController::create();
  }
  if (auto* nav = navigationController()) nav->pushViewController(verification, true);
  // Cleared so that coming back and pressing Done again without a change goes on with the pending
  // verification.
  didCountryOrNumberChange_ = false;
  platform::Analytics::logEvent("Setup - PhoneNumberEntered");
}

}  // namespace zuvo
