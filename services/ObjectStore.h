#pragma once
// Where the storage stand-in keeps its objects: files in a folder (one per object id, written to a
// temporary name and renamed, so a reader never sees half an object), or memory when no folder is
// given. Object ids are checked here too: only [A-Za-z0-9_-], 1 to 128 characters, so an id can
// never name a path outside the folder. Thread-safe.

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo::services {

class ObjectStore {
public:
  static constexpr std::size_t kMaxIdLength = 128;

  // An empty folder keeps the objects in memory.
  explicit ObjectStore(std::filesystem::path folder = {});

  static bool validId(std::string_view id);

  // Makes the folder when there is one; false with a reason when it cannot.
  bool open(std::string& error);
  // Stores (or replaces) an object; false for a bad id or a failed write.
  bool put(const std::string& id, const std::string& bytes);
  std::optional<std::string> get(const std::string& id) const;
  std::size_t count() const;

private:
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> memory_;
  std::size_t nextTemp_ = 0;
};

}  // namespace zuvo::services
