#pragma once
// The contacts store over one coordinator of its own, opened on "ZuVO.sqlite" in a folder: for
// tests, benchmarks and tools that run without the application's object store. Its main context
// is made on first use on the main thread; other contexts' saves are not merged into it.

#include <filesystem>
#include <mutex>

#include "contacts/ContactsStore.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace zuvo {

class CoordinatorContactsStore final : public ContactsStore {
public:
  // nullptr when no store can be opened in `folder`.
  static std::shared_ptr<CoordinatorContactsStore> open(const std::filesystem::path& folder);
  explicit CoordinatorContactsStore(std::shared_ptr<platform::PersistentStoreCoordinator> coordinator);

  std::shared_ptr<platform::ObjectContext> newBackgroundContext() override;
  std::shared_ptr<platform::ObjectContext> mainContext() override;

  const std::shared_ptr<platform::PersistentStoreCoordinator>& coordinator() const { return coordinator_; }
  // Whether opening replaced a damaged or foreign file with an empty store.
  bool wasRecreated() const { return coordinator_->wasRecreated(); }

private:
  const std::shared_ptr<platform::PersistentStoreCoordinator> coordinator_;
  std::mutex mutex_;
  std::shared_ptr<platform::ObjectContext> main_;
};

}  // namespace zuvo
