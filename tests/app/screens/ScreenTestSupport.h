#pragma once
// A window whose root is a navigation controller over an opener screen that records the messages
// pickers and senders send it, a manual clock for the main run loop and a driver.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/screens/PickerMessages.h"
#include "app/screens/SmsSender.h"
#include "contacts/AddressBookManager.h"
#include "contacts/ContactAccessAlert.h"
#include "contacts/ContactLookupTransport.h"
#include "contacts/CoordinatorContactsStore.h"
#include "platform/addressbook/AddressBookSource.h"
#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/support/RunLoopPump.h"

namespace zuvo::testing {

class OpenerScreen : public platform::ui::ViewController,
                     public PersonPickerReceiver,
                     public ContactsUpdateReceiver,
                     public SmsSenderDelegate {
public:
  void didSelectPerson(const std::vector<std::string>& person) override { picked.push_back(person); }
  void contactsUpdateStarted() override { ++updatesStarted; }
  void SMSSenderDidDismiss() override {
    ++dismissals;
    if (onDismiss) onDismiss();
  }
  std::vector<std::vector<std::string>> picked;
  int updatesStarted = 0;
  int dismissals = 0;
  std::function<void()> onDismiss;
};

// Counts the contact-access alerts a manager shows.
class CountingAccessAlerts : public ContactAccessAlertPresenter {
public:
  void present(const std::string&, const std::string&, const std::string&) override { ++shown; }
  int shown = 0;
};

// A contacts manager without a store over an empty address book whose access is denied (a home
// must be current).
inline std::shared_ptr<AddressBookManager> deniedManagerWithoutStore(std::shared_ptr<CountingAccessAlerts> alerts) {
  auto book = platform::AddressBookSource::createInMemory();
  book->setAuthorizationStatus(platform::AddressBookAuthorizationStatus::Denied);
  AddressBookManager::Dependencies d;
  d.addressBook = book;
  d.accessAlert = std::move(alerts);
  return AddressBookManager::create(d);
}

// A lookup service that never answers (no request leaves the process).
class SilentLookupTransport : public ContactLookupTransport {
public:
  void post(std::string, Completion) override {}
};

// A contacts manager over a store of its own in `folder` and an empty, authorised address book.
inline std::shared_ptr<AddressBookManager> managerWithEmptyStore(const std::filesystem::path& folder) {
  auto book = platform::AddressBookSource::createInMemory();
  book->setAuthorizationStatus(platform::AddressBookAuthorizationStatus::Authorized);
  AddressBookManager::Dependencies d;
  d.store = CoordinatorContactsStore::open(folder);
  d.addressBook = book;
  d.lookupTransport = std::make_shared<SilentLookupTransport>();
  d.accessAlert = std::make_shared<CountingAccessAlerts>();
  return AddressBookManager::create(d);
}

// A screen that answers none of the messages.
class DeafScreen : public platform::ui::ViewController {};

class ScreenHarness {
public:
  ScreenHarness() {
    platform::ui::Animator::setAnimationsEnabled(true);
    window = platform::ui::Window::create();
    root = platform::ui::NavigationController::create(opener);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    settle();
  }
  ~ScreenHarness() {
    platform::ui::Animator::finishAll();
    app.popups().clear();
    platform::RunLoop::main().runUntilIdle();
  }
  void advance(double seconds) { zuvo::testing::advanceAndRun(*clock, seconds); }
  // Ends every animation and runs what is due now.
  void settle() {
    platform::ui::Animator::finishAll();
    platform::RunLoop::main().runUntilIdle();
  }
  std::string alertMessage() const {
    auto* alert = driver.frontAlert();
    return alert ? alert->message() : std::string();
  }

  platform::ScopedManualClock clock;
  platform::ui::Application app;
  std::shared_ptr<platform::ui::Window> window;
  std::shared_ptr<OpenerScreen> opener = std::make_shared<OpenerScreen>();
  std::shared_ptr<platform::ui::NavigationController> root;
  mutable platform::ui::Driver driver{app};
};

}  // namespace zuvo::testing
