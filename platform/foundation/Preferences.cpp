/*
 * Keeps a dictionary of settings in memory and stores it as JSON text in one file. Getters and
 * setters touch only the memory copy under mutex_, while opening, closing and synchronizing also
 * hold writeMutex_ for their whole duration, so a slow disk does not block readers. Where both are
 * needed, writeMutex_ is taken first. Each change raises generation_, and the store is unsaved
 * while that differs from savedGeneration_. Setters do not write; changes reach the file on
 * synchronize(), openFile(), close() or destruction.
 */
#include "platform/foundation/Preferences.h"

#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"
#include "platform/foundation/AtomicFile.h"

namespace zuvo::platform {
namespace {

constexpr std::string_view kTag = "Preferences";

}  // namespace

Preferences& Preferences::standard() {
  static Preferences prefs;
  return prefs;
}

Preferences::~Preferences() {
  // The logger may already be gone at process exit, so this last write is silent.
  std::lock_guard w(writeMutex_);
  writeLocked(/*quiet=*/true);
}

Preferences::OpenResult Preferences::openFile(const std::filesystem::path& path) {
  std::lock_guard w(writeMutex_);
  // Pending changes belong to the file open until now, so they are written before path_ and
  // values_ are replaced.
  writeLocked(false);

  OpenResult result = OpenResult::Loaded;
  ValueDict loaded;
  const auto file = AtomicFile::readChecked(path);
  switch (file.status) {
    // An absent file counts as Loaded with no values. Nothing is created on disk until a value
    // changes and a write follows.
    case AtomicFile::ReadStatus::Absent: break;
    case AtomicFile::ReadStatus::Unreadable: {
      logError(kTag, "cannot read the preferences file " + path.string() + " (" + file.error + "); left as it is");
      std::lock_guard l(mutex_);
      // With no path, writeLocked() returns false before touching the disk, so the unread file is
      // not overwritten by an empty store.
      path_.clear();
      values_.clear();
      savedGeneration_ = generation_;
      return OpenResult::Unreadable;
    }
    case AtomicFile::ReadStatus::Read:
    // An oversized file is not parsed and takes the same way as text that is not a JSON object:
    // dict stays empty and the file is moved aside.
    case AtomicFile::ReadStatus::TooLarge: {
      std::optional<ValueDict> dict;
      if (file.status == AtomicFile::ReadStatus::Read) {
        if (auto value = parseJsonValue(file.text); value && value->isDict()) dict = std::move(*value->asDict());
      }
      if (dict) {
        loaded = std::move(*dict);
        break;
      }
      result = OpenResult::Damaged;
      const auto aside = AtomicFile::moveAside(path);
      if (aside.empty()) {
        logError(kTag, "preferences file " + path.string() + " is damaged and cannot be moved aside; starting empty");
      } else {
        logError(kTag, "preferences file " + path.string() + " is damaged; moved aside to " +
                           aside.filename().string() + ", starting empty");
      }
      break;
    }
  }

  std::lock_guard l(mutex_);
  path_ = path;
  values_ = std::move(loaded);
  // What was just loaded equals what is on disk, so it counts as saved and an unchanged store is
  // not written back.
  savedGeneration_ = generation_;
  return result;
}

// Setters still work on the emptied memory copy afterwards, but synchronize() returns false until
// a file is opened.
void Preferences::close() {
  std::lock_guard w(writeMutex_);
  writeLocked(false);
  std::lock_guard l(mutex_);
  path_.clear();
  values_.clear();
  savedGeneration_ = generation_;
}

bool Preferences::isOpen() const {
  std::lock_guard l(mutex_);
  return !path_.empty();
}

std::filesystem::path Preferences::path() const {
  std::lock_guard l(mutex_);
  return path_;
}

bool Preferences::synchronize() {
  std::lock_guard w(writeMutex_);
  return writeLocked(false);
}

// The caller holds writeMutex_ and must not hold mutex_, which is taken here. Returns false when
// no file is open or the write fails, and true without writing when nothing has changed. After a
// failure savedGeneration_ stays put, so the next call tries again.
bool Preferences::writeLocked(bool quiet) {
  std::filesystem::path path;
  std::string text;
  std::uint64_t generation;
  {
    std::lock_guard l(mutex_);
    if (path_.empty()) return false;
    if (generation_ == savedGeneration_) return true;
    path = path_;
    generation = generation_;
    // The text is built under the same lock that reads the generation, so the two describe the
    // same state; the file is written after the lock is released.
    text = toJsonText(Value(values_), 2);
  }
  text += "\n";
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const bool ok = quiet ? AtomicFile::writeQuietly(path, bytes) : AtomicFile::write(path, bytes);
  if (ok) {
    std::lock_guard l(mutex_);
    // Changes made while writing keep the store unsaved (generation_ moved on).
    if (savedGeneration_ < generation) savedGeneration_ = generation;
  }
  return ok;
}

// Returns a copy, which stays valid when another thread replaces or removes the entry.
std::optional<Value> Preferences::objectForKey(std::string_view key) const {
  std::lock_guard l(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<bool> Preferences::boolForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->asBool() : std::nullopt;
}

std::optional<std::int64_t> Preferences::integerForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->asInt() : std::nullopt;
}

std::optional<double> Preferences::doubleForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->asDouble() : std::nullopt;
}

// Checks the kind and copies just the text under the lock, without copying the Value first; the
// array and dictionary getters do the same.
std::optional<std::string> Preferences::stringForKey(std::string_view key) const {
  std::lock_guard l(mutex_);
  auto it = values_.find(key);
  if (it == values_.end() || !it->second.isText()) return std::nullopt;
  return *it->second.asText();
}

std::optional<Date> Preferences::dateForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->asDate() : std::nullopt;
}

std::optional<ValueArray> Preferences::arrayForKey(std::string_view key) const {
  std::lock_guard l(mutex_);
  auto it = values_.find(key);
  if (it == values_.end() || !it->second.isArray()) return std::nullopt;
  return *it->second.asArray();
}

std::optional<ValueDict> Preferences::dictionaryForKey(std::string_view key) const {
  std::lock_guard l(mutex_);
  auto it = values_.find(key);
  if (it == values_.end() || !it->second.isDict()) return std::nullopt;
  return *it->second.asDict();
}

bool Preferences::contains(std::string_view key) const {
  std::lock_guard l(mutex_);
  return values_.find(key) != values_.end();
}

ValueDict Preferences::dictionaryRepresentation() const {
  std::lock_guard l(mutex_);
  return values_;
}

// Storing null means removing the key. That branch comes before the lock because remove() takes
// mutex_ itself.
void Preferences::setObject(std::string_view key, Value value) {
  if (value.isNull()) {
    remove(key);
    return;
  }
  std::lock_guard l(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
  // Counts as a change even when the new value equals the old one, so the next synchronize()
  // writes the file.
  ++generation_;
}

void Preferences::remove(std::string_view key) {
  std::lock_guard l(mutex_);
  auto it = values_.find(key);
  // Removing an absent key leaves generation_ alone and so causes no write.
  if (it == values_.end()) return;
  values_.erase(it);
  ++generation_;
}

}  // namespace zuvo::platform
