/*
 * Opens the contacts store on first use and hands out object contexts that share one coordinator.
 * Both context makers go through persistentStoreCoordinator, which tries to open the store once
 * and then returns the remembered result, null included. Saves come back as notifications, which
 * mergeChanges queues on the main loop for the main context. Separate mutexes guard the
 * coordinator, the main context and the report of a replaced store, and the handler for that
 * report is called with none of them held.
 */
#include "app/ObjectStoreStack.h"

#include <cstdio>
#include <cstdlib>

#include "contacts/ContactsModel.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/runloop/RunLoop.h"
#include "platform/store/SaveChanges.h"

namespace zuvo {

namespace {

constexpr std::string_view kTag = "ObjectStoreStack";

const char* codeName(platform::StoreError::Code code) {
  using Code = platform::StoreError::Code;
  switch (code) {
    case Code::None: return "none";
    case Code::Misuse: return "misuse";
    case Code::Busy: return "busy";
    case Code::Corrupt: return "corrupt";
    case Code::Io: return "io";
    case Code::Sql: return "sql";
    case Code::Gone: return "gone";
  }
  return "?";
}

}  // namespace

ObjectStoreStack::ObjectStoreStack(std::filesystem::path documentsDirectory)
    : ObjectStoreStack(std::move(documentsDirectory), Options{}) {}

ObjectStoreStack::ObjectStoreStack(std::filesystem::path documentsDirectory, Options options)
    : documents_(std::move(documentsDirectory)), options_(std::move(options)) {}

// The observer captures `this`, so it has to be removed before the members are destroyed.
ObjectStoreStack::~ObjectStoreStack() { stopObservingSaves(); }

platform::NotificationCenter& ObjectStoreStack::center() const {
  return options_.notificationCenter ? *options_.notificationCenter : platform::NotificationCenter::defaultCenter();
}

const platform::ObjectModel& ObjectStoreStack::managedObjectModel() {
  // The model is compiled in and immutable; the once-flag only makes its first use explicit.
  std::call_once(modelOnce_, [] { (void)contactsObjectModel(); });
  return contactsObjectModel();
}

std::shared_ptr<platform::PersistentStoreCoordinator> ObjectStoreStack::persistentStoreCoordinator() {
  {
    std::lock_guard lock(coordinatorMutex_);
    if (!coordinatorTried_) {
      // Set before the attempt, so a failure is final: later calls skip this block and return
      // null.
      coordinatorTried_ = true;
      platform::StoreError error;
      std::error_code ec;
      // The error code keeps this from throwing and is not examined; whether the open below
      // succeeds is what counts.
      std::filesystem::create_directories(documents_, ec);
      platform::PersistentStoreCoordinator::Options storeOptions;
      // The coordinator gets the same centre that startObservingSaves listens on; with a different
      // one, its saves would not reach mergeChanges.
      storeOptions.notificationCenter = &center();
      coordinator_ =
          platform::PersistentStoreCoordinator::open(managedObjectModel(), storePath(), storeOptions, &error);
      if (!coordinator_) {
        // Nothing is retried and no second store is tried.
        platform::logError(kTag, platform::formatString("Unresolved error %@, %@",
                                                        {error.message, std::string("{code = ") + codeName(error.code) +
                                                                            "; path = " + storePath().string() + "}"}));
        // onFatalError runs with coordinatorMutex_ held, so it must not call back into a method
        // that locks it, such as storeWasRecreated. If it returns, the caller gets a null
        // coordinator.
        if (options_.onFatalError) {
          options_.onFatalError(error);
        } else {
          // Nothing of the contacts works without the store: the process ends at once, with a
          // reason a person can act on (a full disk, a folder it may not write) and a failure status.
          std::fprintf(stderr, "zuvo: cannot open or create the contacts store %s: %s\n", storePath().c_str(),
                       error.message.c_str());
          std::fflush(nullptr);
          std::_Exit(1);
        }
      }
    }
  }
  // This has to wait until the lock above is released, because storeWasRecreated takes the same
  // non-recursive mutex and the handler may ask for the coordinator.
  reportRecreatedIfNeeded();
  std::lock_guard lock(coordinatorMutex_);
  return coordinator_;
}

std::shared_ptr<platform::ObjectContext> ObjectStoreStack::managedObjectContext() {
  if (!platform::RunLoop::isMainThread()) {
    platform::logError(kTag, "the main object context is for the main thread only");
    return nullptr;
  }
  {
    std::lock_guard lock(mainMutex_);
    if (mainContext_) return mainContext_;
  }
  // mainMutex_ is not held here, since opening the store can run the replacement handler, which
  // may itself ask for the main context.
  auto coordinator = persistentStoreCoordinator();
  if (!coordinator) return nullptr;
  std::lock_guard lock(mainMutex_);
  // Checked again because that handler may have made the context while the mutex was free.
  if (!mainContext_) {
    platform::StoreError error;
    mainContext_ = platform::ObjectContext::create(coordinator, &error);
    if (!mainContext_) platform::logError(kTag, "cannot make the main object context: " + error.message);
  }
  return mainContext_;
}

std::shared_ptr<platform::ObjectContext> ObjectStoreStack::existingManagedObjectContext() const {
  std::lock_guard lock(mainMutex_);
  return mainContext_;
}

std::shared_ptr<platform::ObjectContext> ObjectStoreStack::newBackgroundContext() {
  auto coordinator = persistentStoreCoordinator();
  if (!coordinator) return nullptr;
  platform::StoreError error;
  auto ctx = platform::ObjectContext::create(coordinator, &error);
  if (!ctx) platform::logError(kTag, "cannot make an object context: " + error.message);
  return ctx;
}

void ObjectStoreStack::startObservingSaves() {
  // A second observer would queue each merge twice, so a repeated call does nothing.
  if (saveObservation_) return;
  saveObservation_ =
      center().addObserver(this, platform::kObjectContextDidSaveNotification, nullptr,
                           [this](const platform::Notification& notification) { mergeChanges(notification); });
}

void ObjectStoreStack::stopObservingSaves() {
  if (!saveObservation_) return;
  center().removeObserver(saveObservation_);
  saveObservation_ = {};
}

void ObjectStoreStack::mergeChanges(const platform::Notification& notification) {
  auto changes = platform::SaveChanges::fromUserInfo(notification.userInfo);
  if (!changes) return;
  // The context is looked up and not made, because managedObjectContext refuses callers off the
  // main thread and a save may be announced from another one.
  auto main = existingManagedObjectContext();
  if (!main || changes->storeId != main->coordinator()->storeId()) return;
  // The queued task owns the changes, as the notification is only borrowed, but holds the context
  // weakly, so a merge still waiting does not prolong its life.
  std::weak_ptr<platform::ObjectContext> weak = main;
  platform::RunLoop::main().perform([weak, changes = std::move(*changes)] {
    if (auto ctx = weak.lock()) ctx->mergeChangesFromContextDidSave(changes);
  });
}

bool ObjectStoreStack::storeWasRecreated() const {
  std::lock_guard lock(coordinatorMutex_);
  return coordinator_ && coordinator_->wasRecreated();
}

void ObjectStoreStack::setStoreRecreatedHandler(std::function<void()> handler) {
  {
    std::lock_guard lock(recreatedMutex_);
    recreatedHandler_ = std::move(handler);
    // Clearing the flag lets a newly set handler hear of a replacement that was already reported
    // to an earlier one.
    recreatedReported_ = false;
  }
  reportRecreatedIfNeeded();
}

void ObjectStoreStack::reportRecreatedIfNeeded() {
  if (!storeWasRecreated()) return;
  std::function<void()> handler;
  {
    std::lock_guard lock(recreatedMutex_);
    // Without a handler the flag stays false, which keeps the report for one that is set later.
    if (recreatedReported_ || !recreatedHandler_) return;
    recreatedReported_ = true;
    // The handler is copied and called after the lock is released, so it may set another handler
    // or ask for the coordinator without a deadlock.
    handler = recreatedHandler_;
  }
  handler();
}

}  // namespace zuvo
