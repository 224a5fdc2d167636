#pragma once
// The modal Settings screen: do-not-disturb and vibrate switches (stored in the preferences at once),
// three information buttons (the build version, the last answer of the control server, the own
// country code and number) and the terms of service, opened by the system. Laid out by the interface
// file of its own name.

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Switch.h"
#include "platform/ui/ViewController.h"

namespace zuvo {

class AddressBookManager;

class SettingsViewController : public platform::ui::ViewController {
public:
  static constexpr const char* kInterfaceFile = "SettingsViewController";
  static constexpr const char* kDoNotDisturbKey = "donotdisturbpref";
  static constexpr const char* kVibrateKey = "vibratepref";
  static constexpr const char* kServerContactTimeKey = "ServerContactTimePref";

  SettingsViewController();
  static std::shared_ptr<SettingsViewController> init() { return std::make_shared<SettingsViewController>(); }
  const char* className() const override { return "SettingsViewController"; }

  // Records now as the time of the last answer of the control server (any thread).
  static void saveServerContactTime();

  // Outlets.
  std::shared_ptr<platform::ui::Switch> doNotDistPref;
  std::shared_ptr<platform::ui::Switch> vibratePref;
  std::shared_ptr<platform::ui::Button> prefZuVOVersion;
  std::shared_ptr<platform::ui::Button> prefServerContact;
  std::shared_ptr<platform::ui::Button> prefMyPhoneInfo;
  std::shared_ptr<platform::ui::Button> tosButton;

  // The contacts manager whose access alert shows on appearing; the process-wide one when unset.
  void setAddressBookManager(std::shared_ptr<AddressBookManager> manager) { manager_ = std::move(manager); }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidUnload() override;

  void doneButtonTapped();
  void dndToggle(platform::ui::Control& sender);
  void vibrateToggle(platform::ui::Control& sender);
  void onTOSClick();
  void setKeepAlivePref();
  // Does nothing: the information buttons only show their titles.
  void infoButtonTapped() {}

private:
  std::shared_ptr<AddressBookManager> manager_;
};

}  // namespace zuvo
