/*
 * Keeps the process-wide chat registry in one slot guarded by a mutex. Callers receive their own
 * shared_ptr, so a registry that is replaced meanwhile lives on until they let go of it.
 */
#include "contacts/ContactsChats.h"

#include <mutex>

#include "contacts/RecordingContactsChats.h"

namespace zuvo {

namespace {

std::mutex& installedMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<ContactsChats>& installedSlot() {
  static std::shared_ptr<ContactsChats> slot;
  return slot;
}

}  // namespace

std::shared_ptr<ContactsChats> contactsChats() {
  std::lock_guard lock(installedMutex());
  auto& slot = installedSlot();
  // Also applies after a null registry was set: the next call installs a new recorder.
  if (!slot) slot = std::make_shared<RecordingContactsChats>();
  return slot;
}

void setContactsChats(std::shared_ptr<ContactsChats> chats) {
  std::lock_guard lock(installedMutex());
  installedSlot() = std::move(chats);
}

}  // namespace zuvo
