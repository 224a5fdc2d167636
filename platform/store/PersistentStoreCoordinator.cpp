#include "platform/store/PersistentStoreCoordinator.h"

#include <system_error>

#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/StoreSchema.h"

namespace zuvo::platform {

namespace {

constexpr std::string_view kTag = "ObjectStore";

std::atomic<std::uint64_t> nextStoreId{1};

const char* const kCompanionSuffixes[] = {"-wal", "-shm", "-journal"};

}  // namespace

std::shared_ptr<PersistentStoreCoordinator> PersistentStoreCoordinator::open(ObjectModel model,
                                                                             std::filesystem::path path,
                                                                             StoreError* error) {
  return open(std::move(model), std::move(path), Options{}, error);
}

std::shared_ptr<PersistentStoreCoordinator> PersistentStoreCoordinator::open(ObjectModel model,
                                                                             std::filesystem::path path,
                                                                             Options options, StoreError* error) {
  if (!model.isValid()) {
    setStoreError(error, StoreError::Code::Misuse, "invalid model: " + model.error());
    return nullptr;
  }
  std::shared_ptr<PersistentStoreCoordinator> coordinator(
      new PersistentStoreCoordinator(std::move(model), std::move(path), options));
  if (!coordinator->openStore(error)) return nullptr;
  return coordinator;
}

PersistentStoreCoordinator::PersistentStoreCoordinator(ObjectModel model, std::filesystem::path path, Options options)
    : model_(std::move(model)), path_(std::move(path)), options_(options), storeId_(nextStoreId++) {}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

NotificationCenter& PersistentStoreCoordinator::notificationCenter() const {
  return options_.notificationCenter ? *options_.notificationCenter : NotificationCenter::defaultCenter();
}

bool PersistentStoreCoordinator::openStore(StoreError* error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    StoreError checkError;
    switch (checkAndPrepare(&checkError)) {
      case Check::Ok: return true;
      case Check::Fail:
        if (error) *error = checkError;
        return false;
      case Check::Replace:
        logWarning(kTag, "store " + path_.string() + " is damaged or not ours (" + checkError.message +
                             "); moving it aside and making a new one");
        if (!moveAside(error)) return false;
        recreated_ = true;
        break;
    }
  }
  setStoreError(error, StoreError::Code::Io, "cannot make a usable store at " + path_.string());
  return false;
}

PersistentStoreCoordinator::Check PersistentStoreCoordinator::checkAndPrepare(StoreError* error) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(path_, ec);
  // Only a file whose content the library finds damaged, or that is not one of our stores, is
  // replaced. Anything else (no permission, an I/O error, no space, a folder in the way) is not the
  // content's fault: it is reported and the file is left as it is.
  const auto damagedOrFail = [&] {
    return existed && error && error->code == StoreError::Code::Corrupt ? Check::Replace : Check::Fail;
  };
  if (existed && !std::filesystem::is_regular_file(path_, ec)) {
    setStoreError(error, StoreError::Code::Io, "not a regular file");
    return Check::Fail;
  }
  auto db = SqliteConnection::open(path_, /*create=*/true, error);
  if (!db) return damagedOrFail();

  // Nothing is written to a file before it is known to be ours.
  SqlStatement* check = db->prepare("PRAGMA quick_check", error);
  if (!check) return damagedOrFail();
  const bool intact = check->step() && check->columnText(0) == "ok";
  const bool stepFailed = check->failed();
  check->reset();
  if (!intact) {
    if (stepFailed) {
      if (error) *error = db->lastError("integrity check");
      return damagedOrFail();
    }
    setStoreError(error, StoreError::Code::Corrupt, "integrity check failed");
    return existed ? Check::Replace : Check::Fail;
  }

  switch (inspectSchema(*db, model_, error)) {
    case SchemaState::Current: break;
    case SchemaState::Foreign:
      if (error && !*error) setStoreError(error, StoreError::Code::Corrupt, "another application or model version");
      return Check::Replace;
    case SchemaState::Empty:
      if (!createSchema(*db, model_, error)) return Check::Fail;
      logInfo(kTag, "made a new store at " + path_.string());
      break;
  }
  if (!db->exec("PRAGMA journal_mode=WAL", error)) return Check::Fail;
  return Check::Ok;
}

bool PersistentStoreCoordinator::moveAside(StoreError* error) {
  // A unique name each time: a copy set aside before is never replaced.
  const std::filesystem::path target = AtomicFile::moveAside(path_);
  if (target.empty()) {
    setStoreError(error, StoreError::Code::Io, "cannot move aside " + path_.string());
    return false;
  }
  logWarning(kTag, "the old store is kept as " + target.filename().string());
  // The journal files belong to the old file; a new store must not pick them up.
  for (const char* suffix : kCompanionSuffixes) {
    std::filesystem::path from = path_;
    from += suffix;
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(from, ec))) continue;
    std::filesystem::path to = target;
    to += suffix;
    if (!std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
      std::filesystem::rename(from, to, ec);
      if (!ec) continue;
    }
    if (AtomicFile::moveAside(from).empty()) {
      setStoreError(error, StoreError::Code::Io, "cannot move aside " + from.string());
      return false;
    }
  }
  return true;
}

namespace {
constexpr size_t kMaxIdleConnections = 2;
}  // namespace

void PersistentStoreCoordinator::returnConnection(std::unique_ptr<SqliteConnection> connection) const {
  if (!connection) return;
  std::lock_guard lock(idleMutex_);
  if (idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(connection));
}

std::unique_ptr<SqliteConnection> PersistentStoreCoordinator::openConnection(StoreError* error) const {
  std::unique_ptr<SqliteConnection> reused;
  {
    std::lock_guard lock(idleMutex_);
    if (!idle_.empty()) {
      reused = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (reused) {
    // The locale may have changed since it was opened; its collation follows.
    if (reused->collationLocale() == currentLocaleIdentifier() || reused->registerLocalizedCollation()) return reused;
  }
  auto db = SqliteConnection::open(path_, /*create=*/false, error);
  if (!db) return nullptr;
  // WAL is kept in the file; NORMAL syncing is safe with it (a power cut may lose the last save,
  // never the file).
  if (!db->exec("PRAGMA synchronous=NORMAL", error)) return nullptr;
  // Room for the pages of a whole import in one transaction (SQLite's default of 2 MB makes it
  // spill half-written pages to the log and write them again); taken only as pages are used.
  if (!db->exec("PRAGMA cache_size=-16384", error)) return nullptr;
  if (!db->registerLocalizedCollation()) {
    setStoreError(error, StoreError::Code::Sql, "cannot register the localized collation");
    return nullptr;
  }
  return db;
}

}  // namespace zuvo::platform
