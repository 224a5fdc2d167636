#pragma once
// The contacts picker: two lists of the contacts store (all contacts, the service users), switched
// with a segmented control in the navigation bar, with Cancel and a refresh button that closes the
// picker and has the contacts store import the address book again. Presented modally, wrapped in a
// navigation controller, by the chat list and the new-chat screen (its opener, not owned).

#include <memory>
#include <vector>

#include "app/screens/ContactsTableViewController.h"
#include "app/screens/PickerMessages.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/ViewController.h"

namespace zuvo {

class AddressBookManager;

class ContactsViewController : public platform::ui::ViewController {
public:
  static constexpr const char* kInterfaceFile = "ContactsViewController";
  static constexpr double kUpdateNoticeDelay = 2.0;

  // `manager`: the contacts manager (the default one when null).
  explicit ContactsViewController(PickerDelegate delegate, std::shared_ptr<AddressBookManager> manager = nullptr);
  static std::shared_ptr<ContactsViewController> initWithDelegate(PickerDelegate delegate,
                                                                  std::shared_ptr<AddressBookManager> manager = nullptr);
  const char* className() const override { return "ContactsViewController"; }

  // The manager of pickers made without one: the process-wide one unless set (tests set their own;
  // nullptr goes back to the process-wide one).
  static void setDefaultAddressBookManager(std::shared_ptr<AddressBookManager> manager);

  const PickerDelegate& pickerDelegate() const { return pickerDelegate_; }
  int initialViewIndex() const { return initialViewIndex_; }
  const std::shared_ptr<AddressBookManager>& addressBookManager() const { return manager_; }

  // Outlets (the interface file makes the two lists).
  std::shared_ptr<ContactsTableViewController> allViewController;
  std::shared_ptr<ContactsTableViewController> zuvoViewController;
  std::shared_ptr<platform::ui::SegmentedControl> viewModeSegmentedControl;
  const std::vector<std::shared_ptr<ContactsTableViewController>>& viewControllers() const { return lists_; }
  // The list in front.
  ContactsTableViewController* visibleList() const;

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidUnload() override;

  void cancelButtonTapped();
  void refreshButtonTapped();
  void segmentTapped();
  void postDidFinishContactUpdateNotification();

private:
  PickerDelegate pickerDelegate_;
  std::shared_ptr<AddressBookManager> manager_;
  std::vector<std::shared_ptr<ContactsTableViewController>> lists_;
  int initialViewIndex_ = 0;
  int shown_ = 0;
};

}  // namespace zuvo
