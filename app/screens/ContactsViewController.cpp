/*
 * Shows one of two contact lists over a shared manager and keeps the other loaded but hidden. The
 * constructor settles the manager and registers the interface, whose loader makes both lists;
 * viewDidLoad then moves them into lists_. There index 0 is the full list and index 1 the ZuVO
 * one, the same numbering as the segments and shown_. Switching and visibleList do nothing useful
 * until lists_ holds both.
 */
#include "app/screens/ContactsViewController.h"

#include "contacts/AddressBookManager.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"

namespace zuvo {

using namespace platform::ui;
using platform::Preferences;

namespace {

// Held in a function-local static so that it exists on first use, whatever the start-up order. The
// reference lets the setter replace the pointer that the constructor reads.
std::shared_ptr<AddressBookManager>& defaultManager() {
  static std::shared_ptr<AddressBookManager> manager;
  return manager;
}

// Registers once per process, but the loader runs for each picker and makes it a fresh pair of
// lists.
void registerInterface() {
  if (InterfaceRegistry::hasInterface(ContactsViewController::kInterfaceFile)) return;
  InterfaceRegistry::registerInterface(ContactsViewController::kInterfaceFile, [](InterfaceOwner& owner) {
    auto& screen = dynamic_cast<ContactsViewController&>(owner);
    auto self = screen.sharedAs<ContactsViewController>();
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    auto all = std::make_shared<ContactsTableViewController>(screen.addressBookManager());
    auto zuvo = std::make_shared<ContactsTableViewController>(screen.addressBookManager());
    for (auto& list : {all, zuvo}) {
      // The parent is set before awakeFromInterface, so the list can already reach its picker
      // there.
      list->parent = self;
      list->awakeFromInterface();
    }
    screen.allViewController = all;
    screen.zuvoViewController = zuvo;
    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

}  // namespace

// The manager is chosen once, in this order: the argument, the default that was set, the
// process-wide instance. Changing the default later does not affect an existing picker.
ContactsViewController::ContactsViewController(PickerDelegate delegate, std::shared_ptr<AddressBookManager> manager)
    : ViewController(kInterfaceFile),
      pickerDelegate_(std::move(delegate)),
      manager_(manager         ? std::move(manager)
               : defaultManager() ? defaultManager()
                                  : AddressBookManager::instancePtr()) {
  registerInterface();
  lists_.reserve(2);
}

void ContactsViewController::setDefaultAddressBookManager(std::shared_ptr<AddressBookManager> manager) {
  defaultManager() = std::move(manager);
}

std::shared_ptr<ContactsViewController> ContactsViewController::initWithDelegate(
    PickerDelegate delegate, std::shared_ptr<AddressBookManager> manager) {
  return std::make_shared<ContactsViewController>(std::move(delegate), std::move(manager));
}

// Null before viewDidLoad and after viewDidUnload, when lists_ is empty, so callers must check.
ContactsTableViewController* ContactsViewController::visibleList() const {
  if (lists_.size() != 2) return nullptr;
  return lists_[static_cast<std::size_t>(shown_)].get();
}

void ContactsViewController::viewDidLoad() {
  auto self = sharedAs<ContactsViewController>();
  auto cancel = BarButtonItem::system(SystemItem::Cancel);
  cancel->setTarget(self, &ContactsViewController::cancelButtonTapped);
  navigationItem().setRightBarButtonItem(cancel, false);
  auto refresh = BarButtonItem::system(SystemItem::Refresh);
  refresh->setTarget(self, &ContactsViewController::refreshButtonTapped);
  navigationItem().setLeftBarButtonItem(refresh, false);

  viewModeSegmentedControl =
      SegmentedControl::create({platform::localized("All"), platform::localized("ZuVO")}, Rect(0, 0, 150, 30));
  viewModeSegmentedControl->setName("viewModeSegmentedControl");
  viewModeSegmentedControl->setStyle(SegmentedControlStyle::Bar);
  viewModeSegmentedControl->setSelectedSegmentIndex(0);
  viewModeSegmentedControl->addTarget(self, &ContactsViewController::segmentTapped, kValueChanged);
  navigationItem().setTitleView(viewModeSegmentedControl);

  // The flags are set before the loop first asks for the lists' views, which may depend on them.
  allViewController->isZuvoView = false;
  zuvoViewController->isZuvoView = true;
  for (auto& list : {allViewController, zuvoViewController}) {
    addChildViewController(list);
    list->view().setFrame(Rect(0, 0, view().bounds().width(), view().bounds().height()));
    // Index 0 is the back: the full list goes in first, then the ZuVO list goes behind it, which
    // leaves the full list in front to match shown_ = 0.
    view().insertSubview(list->viewPtr(), 0);
  }
  lists_ = {allViewController, zuvoViewController};
  shown_ = 0;
  // The list behind is hidden too, so that only the shown one is read and searched.
  zuvoViewController->view().setHidden(true);

  auto& prefs = Preferences::standard();
  const auto key = AddressBookManager::kHasZuvoContactKey;
  initialViewIndex_ = 0;
  // A stored answer wins. Only when none is stored are the ZuVO contacts counted and the result
  // saved, so 3 contacts store true and open segment 1, while no contacts or no manager store
  // false and open segment 0.
  if (auto has = prefs.boolForKey(key)) {
    initialViewIndex_ = *has ? 1 : 0;
  } else {
    const bool any = manager_ && manager_->directory().numberOfZuVoContacts() != 0;
    prefs.setBool(key, any);
    initialViewIndex_ = any ? 1 : 0;
  }
  if (initialViewIndex_ != 0) {
    // segmentTapped reads the index from the control, so the selection has to be made first.
    viewModeSegmentedControl->setSelectedSegmentIndex(initialViewIndex_);
    segmentTapped();
  }
}

void ContactsViewController::viewDidAppear(bool) {
  if (manager_) manager_->showContactAccessAlertIfNeeded();
}

void ContactsViewController::viewDidUnload() {
  // The lists are detached while lists_ still holds them. Clearing it afterwards makes visibleList
  // return null and segmentTapped return early until the view is loaded again.
  for (auto& list : lists_) list->removeFromParentViewController();
  lists_.clear();
  allViewController.reset();
  zuvoViewController.reset();
  initialViewIndex_ = 0;
}

void ContactsViewController::cancelButtonTapped() { dismissModalViewController(true); }

void ContactsViewController::segmentTapped() {
  if (lists_.size() != 2) return;
  // An index other than 1, including no selection, counts as the full list. The other list is then
  // 1 - i.
  const int i = viewModeSegmentedControl->selectedSegmentIndex() == 1 ? 1 : 0;
  auto& shown = lists_[static_cast<std::size_t>(i)];
  auto& other = lists_[static_cast<std::size_t>(1 - i)];
  // Both transitions open before the views change and close after it, so the lists get their
  // appearance callbacks around the actual switch.
  shown->beginAppearanceTransition(true, false);
  other->beginAppearanceTransition(false, false);
  view().sendSubviewToBack(other->viewPtr().get());
  shown->view().setHidden(false);
  other->view().setHidden(true);
  // A search left active in the list being hidden would otherwise still be open on return.
  if (auto* search = other->searchDisplayController()) search->setActive(false, true);
  shown->endAppearanceTransition();
  other->endAppearanceTransition();
  shown_ = i;
}

void ContactsViewController::refreshButtonTapped() {
  // Dismissing may drop the last outside reference to the picker, so this one keeps it valid for
  // the rest of the method and, through the timer's capture, beyond it.
  auto keep = sharedAs<ContactsViewController>();
  dismissModalViewController(false);
  // The opener hears of the update before the import is started; an opener that is gone or is no
  // such receiver is skipped.
  if (auto receiver = pickerReceiver<ContactsUpdateReceiver>(pickerDelegate_)) receiver->contactsUpdateStarted();
  if (manager_) manager_->initAddressBookInBackground(0);
  // The picker stays alive until its notice is posted.
  platform::RunLoop::main().addTimer(kUpdateNoticeDelay, false,
                                     [keep](platform::Timer&) { keep->postDidFinishContactUpdateNotification(); });
}

void ContactsViewController::postDidFinishContactUpdateNotification() {
  platform::NotificationCenter::defaultCenter().post(kDidFinishContactUpdateNotification);
}

}  // namespace zuvo
