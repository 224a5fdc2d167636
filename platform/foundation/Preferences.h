#pragma once
// The process-wide key-value store for flags and the user's own identity, kept in one JSON object
// file (preferences.json of the home folder). Setters change memory only; synchronize() makes the
// file durable (written atomically), and close() or destruction write whatever is still unsaved.
// Before open() the store lives in memory only. Thread-safe.
//
// Typed getters return nullopt both for an absent key and for a value of another type, so "absent"
// is never confused with false or 0. Values are never logged: some are secrets.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Value.h"

namespace zuvo::platform {

class Preferences {
public:
  Preferences() = default;
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  static Preferences& standard();

  // Writes what is unsaved to the previous file, then loads `path` (an absent file is an empty store).
  // A file that is not a JSON object is renamed to "<name>.damaged-<UTC time stamp>" and the store
  // starts empty (Damaged). A file that exists but cannot be read (an I/O or permission error, a
  // folder in its place) is left alone and nothing is opened (Unreadable): the caller must not go on
  // as if the user had no preferences, or a later save would replace them.
  enum class OpenResult { Loaded, Damaged, Unreadable };
  OpenResult openFile(const std::filesystem::path& path);
  // openFile() == Loaded.
  bool open(const std::filesystem::path& path) { return openFile(path) == OpenResult::Loaded; }
  // Writes what is unsaved and forgets the file and every value.
  void close();
  bool isOpen() const;
  std::filesystem::path path() const;

  // Writes the store to its file if anything changed since the last write. True when the file now
  // holds the store (also when nothing had changed); false when no file is open or the write failed.
  bool synchronize();

  std::optional<Value> objectForKey(std::string_view key) const;
  std::optional<bool> boolForKey(std::string_view key) const;
  std::optional<std::int64_t> integerForKey(std::string_view key) const;  // doubles convert
  std::optional<double> doubleForKey(std::string_view key) const;         // integers convert
  std::optional<std::string> stringForKey(std::string_view key) const;
  std::optional<Date> dateForKey(std::string_view key) const;
  std::optional<ValueArray> arrayForKey(std::string_view key) const;
  std::optional<ValueDict> dictionaryForKey(std::string_view key) const;
  bool contains(std::string_view key) const;
  ValueDict dictionaryRepresentation() const;

  // Setting a null Value removes the key.
  void setObject(std::string_view key, Value value);
  void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
  void setInteger(std::string_view key, std::int64_t value) { setObject(key, Value(static_cast<long long>(value))); }
  void setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
  void setString(std::string_view key, std::string value) { setObject(key, Value(std::move(value))); }
  void setDate(std::string_view key, Date value) { setObject(key, Value(value)); }
  void setArray(std::string_view key, ValueArray value) { setObject(key, Value(std::move(value))); }
  void setDictionary(std::string_view key, ValueDict value) { setObject(key, Value(std::move(value))); }
  void remove(std::string_view key);

private:
  bool writeLocked(bool quiet);

  // writeMutex_ serialises file writes and open/close; mutex_ guards the values. Order: write, then values.
  std::mutex writeMutex_;
  mutable std::mutex mutex_;
  std::filesystem::path path_;
  ValueDict values_;
  std::uint64_t generation_ = 0;  // bumped by every change
  std::uint64_t savedGeneration_ = 0;
};

}  // namespace zuvo::platform
