/*
 * Stores byte strings by id, in a map when the folder path is empty and otherwise as one file per
 * id. Ids are checked before any path is built from them, and one mutex then covers both the map
 * and the file work. In folder mode the folder must exist before put() can succeed, which is what
 * open() ensures.
 */
#include "services/ObjectStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace zuvo::services {
namespace {

// write() may take only part of the buffer, so the loop goes on from the first byte not yet
// written.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ObjectStore::ObjectStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

bool ObjectStore::validId(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool ObjectStore::open(std::string& error) {
  if (folder_.empty()) return true;
  std::error_code ec;
  // A folder that already exists leaves ec clear, so opening again succeeds.
  std::filesystem::create_directories(folder_, ec);
  if (ec) {
    error = "cannot make " + folder_.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool ObjectStore::put(const std::string& id, const std::string& bytes) {
  if (!validId(id)) return false;
  std::lock_guard lock(mutex_);
  if (folder_.empty()) {
    memory_[id] = bytes;
    return true;
  }
  // Temporary names hold a "." so they can never be taken for an object id.
  const auto temp = folder_ / (".incoming." + std::to_string(::getpid()) + "." + std::to_string(nextTemp_++));
  // O_TRUNC empties a leftover of the same name, possible when an earlier process had this pid.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The data is synced before the rename, so the final name is not given to contents that may
  // still be lost in a crash.
  const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
  ::close(fd);
  // Both names are in one folder, so rename() replaces an older object in a single step; on
  // failure that object stays as it was.
  if (!ok || std::rename(temp.c_str(), (folder_ / id).c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

std::optional<std::string> ObjectStore::get(const std::string& id) const {
  if (!validId(id)) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (folder_.empty()) {
    auto it = memory_.find(id);
    if (it == memory_.end()) return std::nullopt;
    return it->second;
  }
  std::ifstream in(folder_ / id, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t ObjectStore::count() const {
  std::lock_guard lock(mutex_);
  if (folder_.empty()) return memory_.size();
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder_, ec)) {
    // Leftover temporary files fail validId() because of their dots and are not counted.
    if (e.is_regular_file() && validId(e.path().filename().string())) ++n;
  }
  return n;
}

}  // namespace zuvo::services
