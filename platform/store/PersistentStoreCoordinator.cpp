#include "platform/store/PersistentStoreCoordinator.h"

#include <system_error>

#include "platform/base/Log.h"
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

std::filesystem::path PersistentStoreCoordinator::movedAsidePath(const std::filesystem::path& storePath) {
  std::filesystem::path p = storePath;
  p += ".corrupt";
  return p;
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
  if (existed && !std::filesystem::is_regular_file(path_, ec)) {
    setStoreError(error, StoreError::Code::Corrupt, "not a regular file");
    return Check::Replace;
  }
  auto db = SqliteConnection::open(path_, /*create=*/true, error);
  if (!db) return existed ? Check::Replace : Check::Fail;

  // Anything that cannot be read as one of our stores is replaced, and nothing is written to a
  // file before it is known to be ours. A failure to write a new, empty file (no space, no
  // permission) is not the file's fault and is reported.
  SqlStatement* check = db->prepare("PRAGMA quick_check", error);
  if (!check) return existed ? Check::Replace : Check::Fail;
  const bool intact = check->step() && check->columnText(0) == "ok";
  check->reset();
  if (!intact) {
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
  const std::filesystem::path target = movedAsidePath(path_);
  std::error_code ec;
  std::filesystem::remove_all(target, ec);
  for (const char* suffix : kCompanionSuffixes) {
    std::filesystem::path t = target;
    t += suffix;
    std::filesystem::remove(t, ec);
  }
  std::filesystem::rename(path_, target, ec);
  if (ec) {
    // Keeping the damaged copy is a courtesy; a store that cannot be moved is removed instead.
    std::error_code removeError;
    std::filesystem::remove_all(path_, removeError);
    if (removeError || std::filesystem::exists(path_)) {
      setStoreError(error, StoreError::Code::Io, "cannot move aside " + path_.string() + ": " + ec.message());
      return false;
    }
  }
  // The journal files belong to the old file; a new store must not pick them up.
  for (const char* suffix : kCompanionSuffixes) {
    std::filesystem::path from = path_;
    from += suffix;
    if (!std::filesystem::exists(from, ec)) continue;
    std::filesystem::path to = target;
    to += suffix;
    std::filesystem::rename(from, to, ec);
    if (ec) std::filesystem::remove(from, ec);
  }
  return true;
}

std::unique_ptr<SqliteConnection> PersistentStoreCoordinator::openConnection(StoreError* error) const {
  auto db = SqliteConnection::open(path_, /*create=*/false, error);
  if (!db) return nullptr;
  // WAL is kept in the file; NORMAL syncing is safe with it (a power cut may lose the last save,
  // never the file).
  if (!db->exec("PRAGMA synchronous=NORMAL", error)) return nullptr;
  if (!db->registerLocalizedCollation()) {
    setStoreError(error, StoreError::Code::Sql, "cannot register the localized collation");
    return nullptr;
  }
  return db;
}

}  // namespace zuvo::platform
