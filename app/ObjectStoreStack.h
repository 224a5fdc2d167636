#pragma once
// The application's one object store: the contacts model, a coordinator over "ZuVO.sqlite" in the
// documents folder, and the main-thread context into which every other context's saves are merged.
//
// Each member is made on first use, exactly once even when several threads ask at the same time:
// at launch the address-book import may ask for the coordinator on its thread while the main thread
// asks for the main context.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/foundation/Notification.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace zuvo {

class ObjectStoreStack {
public:
  static constexpr std::string_view kStoreFileName = "ZuVO.sqlite";

  struct Options {
    // Where saves are observed and posted; the default centre when null.
    platform::NotificationCenter* notificationCenter = nullptr;
    // Called when no store can be opened or made at all (after the error is logged). The default
    // ends the process at once with a message on standard error and exit status 1, as nothing of
    // the contacts can work without the store.
    std::function<void(const platform::StoreError&)> onFatalError;
  };

  explicit ObjectStoreStack(std::filesystem::path documentsDirectory);
  ObjectStoreStack(std::filesystem::path documentsDirectory, Options options);
  // Stops observing saves; the members go with it.
  ~ObjectStoreStack();
  ObjectStoreStack(const ObjectStoreStack&) = delete;
  ObjectStoreStack& operator=(const ObjectStoreStack&) = delete;

  const platform::ObjectModel& managedObjectModel();
  // The shared coordinator (any thread); nullptr when the store could not be opened.
  std::shared_ptr<platform::PersistentStoreCoordinator> persistentStoreCoordinator();
  // The main-thread context (main thread only; nullptr elsewhere and without a coordinator).
  std::shared_ptr<platform::ObjectContext> managedObjectContext();
  // The main-thread context if it was made already; never makes it.
  std::shared_ptr<platform::ObjectContext> existingManagedObjectContext() const;
  // A new context for the calling thread on the shared coordinator.
  std::shared_ptr<platform::ObjectContext> newBackgroundContext();

  const std::filesystem::path& applicationDocumentsDirectory() const { return documents_; }
  std::filesystem::path storePath() const { return documents_ / kStoreFileName; }

  // Observes the did-save notification of every context (any sender) and merges it (launch step).
  void startObservingSaves();
  void stopObservingSaves();
  // Hands a did-save notification to the main context, on the main thread, without waiting. Nothing
  // is merged while no main context exists, or for a save of another store.
  void mergeChanges(const platform::Notification& notification);

  // Whether opening found a damaged or foreign store file and replaced it with an empty one.
  bool storeWasRecreated() const;
  // Called once when the store was replaced (at once, when that happened already).
  void setStoreRecreatedHandler(std::function<void()> handler);

private:
  platform::NotificationCenter& center() const;
  void reportRecreatedIfNeeded();

  std::filesystem::path documents_;
  Options options_;

  std::once_flag modelOnce_;
  mutable std::mutex coordinatorMutex_;
  bool coordinatorTried_ = false;
  std::shared_ptr<platform::PersistentStoreCoordinator> coordinator_;

  mutable std::mutex mainMutex_;
  std::shared_ptr<platform::ObjectContext> mainContext_;

  std::mutex recreatedMutex_;
  std::function<void()> recreatedHandler_;
  bool recreatedReported_ = false;

  platform::ObserverToken saveObservation_;
};

}  // namespace zuvo
