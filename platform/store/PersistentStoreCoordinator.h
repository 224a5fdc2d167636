#pragma once
// One store file shared by every context of the process. Contexts open their own connections
// through it; writers take turns through its writer lock.
//
// Opening checks the file: a new or empty file gets the model's tables; a file whose content the
// library reports damaged, or that belongs to another application or holds another model version,
// is moved aside (to "<file>.damaged-<UTC time stamp>", a new name each time, so earlier copies are
// kept) and a new empty store is made in its place, which wasRecreated() reports. The store is a
// cache of data kept elsewhere, so its owner then re-imports. A file that cannot be opened or read
// for another reason (permission, I/O, no space, a folder in its place) is an error and is left alone.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/store/StoreError.h"
#include "platform/store/StoreModel.h"
#include "platform/store/StoreWriterLock.h"

namespace zuvo::platform {

class NotificationCenter;
class SqliteConnection;

class PersistentStoreCoordinator {
public:
  struct Options {
    // Where contexts post their did-save notifications; the default centre when null.
    NotificationCenter* notificationCenter = nullptr;
  };

  // The coordinator over the SQLite store at `path` (its folder must exist). nullptr, with the
  // error, when the model is invalid or no usable store can be opened or made there.
  static std::shared_ptr<PersistentStoreCoordinator> open(ObjectModel model, std::filesystem::path path,
                                                          StoreError* error = nullptr);
  static std::shared_ptr<PersistentStoreCoordinator> open(ObjectModel model, std::filesystem::path path,
                                                          Options options, StoreError* error = nullptr);

  ~PersistentStoreCoordinator();
  PersistentStoreCoordinator(const PersistentStoreCoordinator&) = delete;
  PersistentStoreCoordinator& operator=(const PersistentStoreCoordinator&) = delete;

  const ObjectModel& model() const { return model_; }
  const std::filesystem::path& storePath() const { return path_; }
  // True when opening found a damaged or foreign file and replaced it with a new store.
  bool wasRecreated() const { return recreated_; }
  // Unique within the process; did-save notifications carry it.
  std::uint64_t storeId() const { return storeId_; }
  NotificationCenter& notificationCenter() const;

  // A connection to the store, set up for a context (WAL, collation): an idle one handed back by
  // an earlier context when there is one, else a new one.
  std::unique_ptr<SqliteConnection> openConnection(StoreError* error) const;
  // Takes back the connection of a context that is going away (outside any transaction). Keeping
  // one open spares the next context the opening, and the store the checkpoint SQLite runs when
  // its last connection closes.
  void returnConnection(std::unique_ptr<SqliteConnection> connection) const;
  StoreWriterLock& writerLock() { return writerLock_; }

private:
  PersistentStoreCoordinator(ObjectModel model, std::filesystem::path path, Options options);
  bool openStore(StoreError* error);
  enum class Check { Ok, Replace, Fail };
  Check checkAndPrepare(StoreError* error);
  bool moveAside(StoreError* error);

  ObjectModel model_;
  std::filesystem::path path_;
  Options options_;
  std::uint64_t storeId_;
  bool recreated_ = false;
  StoreWriterLock writerLock_;
  mutable std::mutex idleMutex_;
  mutable std::vector<std::unique_ptr<SqliteConnection>> idle_;
};

}  // namespace zuvo::platform
