/*
 * Opens one coordinator on a database file and creates every context on it, so all of them work on
 * the same store. Background contexts are new at each call, while the main context is created once
 * and then shared.
 */
#include "contacts/CoordinatorContactsStore.h"

#include "contacts/ContactsModel.h"
#include "platform/base/Log.h"

namespace zuvo {

std::shared_ptr<CoordinatorContactsStore> CoordinatorContactsStore::open(const std::filesystem::path& folder) {
  std::error_code ec;
  // The error code keeps this call from throwing; whether the folder is usable shows when the
  // store is opened below.
  std::filesystem::create_directories(folder, ec);
  platform::StoreError error;
  auto coordinator = platform::PersistentStoreCoordinator::open(contactsObjectModel(), folder / "ZuVO.sqlite", &error);
  if (!coordinator) {
    platform::logError("contacts", "cannot open the contacts store: " + error.message);
    return nullptr;
  }
  return std::make_shared<CoordinatorContactsStore>(std::move(coordinator));
}

CoordinatorContactsStore::CoordinatorContactsStore(std::shared_ptr<platform::PersistentStoreCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {}

std::shared_ptr<platform::ObjectContext> CoordinatorContactsStore::newBackgroundContext() {
  return platform::ObjectContext::create(coordinator_);
}

std::shared_ptr<platform::ObjectContext> CoordinatorContactsStore::mainContext() {
  // Refusing other threads ensures that the cached context is only ever created on the main
  // thread.
  if (!platform::RunLoop::isMainThread()) return nullptr;
  std::lock_guard lock(mutex_);
  if (!main_) main_ = platform::ObjectContext::create(coordinator_);
  return main_;
}

}  // namespace zuvo
