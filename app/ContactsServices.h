#pragma once
// Starts the contacts side of the client: the HTTP client's CA file and default User-Agent, the
// object store with the merge of background saves, the address book (addressbook.json of the home
// folder, any vCard file there imported into it, both watched for changes), the contacts manager
// with the contacts-access alert as a real alert, and, once a number was entered and access is
// granted, the one start-up import (or a sync when the store was filled before). A first lookup
// that did not go through is tried again whenever the application becomes active.
//
// The returned object stops watching the address book and waits a little for contacts work still
// running when it goes; keep it for the life of the main loop.

#include <memory>

namespace zuvo {

class ObjectStoreStack;

class ContactsServices {
public:
  ~ContactsServices();
  ContactsServices(const ContactsServices&) = delete;
  ContactsServices& operator=(const ContactsServices&) = delete;

  const std::shared_ptr<ObjectStoreStack>& objectStore() const;

private:
  friend std::unique_ptr<ContactsServices> startContactsServices();
  struct State;
  explicit ContactsServices(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Main thread, after the home folder and the preferences are set up.
std::unique_ptr<ContactsServices> startContactsServices();

}  // namespace zuvo
