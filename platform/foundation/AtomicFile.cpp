/*
 * Replaces whole files through a temporary and a rename, reads them back with a size limit, and
 * clears away what interrupted writes leave. Both write() forms and writeQuietly() go through
 * replaceFile, which reports a failure as text so that its caller decides whether to log it.
 * read() is readChecked() with the reasons for failure dropped. The name pattern made in
 * replaceFile and the one tested in isTemporaryName must stay in step, or sweepTemporaries would
 * miss the leftovers.
 */
#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"

namespace zuvo::platform {
namespace {

constexpr std::string_view kTag = "AtomicFile";

// write() may take fewer bytes than asked, so the loop advances by what was taken until nothing is
// left. A call interrupted by a signal is repeated; on false, errno still holds the cause for
// replaceFile.
bool writeAll(int fd, const std::uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Returns an empty text on success, else what failed (for the log line).
std::string replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // The temporary must lie in the target's own folder, because rename() cannot cross file systems.
  // For /a/b.json the template is /a/.b.json.tmp-XXXXXX; a bare file name uses ".".
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::string templ = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::string("cannot create a temporary file: ") + std::strerror(errno);
  const std::string tmp(name.data());

  std::string failure;
  if (!writeAll(fd, bytes.data(), bytes.size())) {
    failure = std::string("write failed: ") + std::strerror(errno);
  } else if (::fsync(fd) != 0) {
    failure = std::string("fsync failed: ") + std::strerror(errno);
  }
  if (::close(fd) != 0 && failure.empty()) failure = std::string("close failed: ") + std::strerror(errno);
  // Renames only after write, fsync and close have all succeeded. Without the earlier fsync, a
  // crash could leave the target's name on data that never reached the disk.
  if (failure.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) {
    failure = std::string("rename failed: ") + std::strerror(errno);
  }
  if (!failure.empty()) {
    ::unlink(tmp.c_str());
    return failure;
  }
  // The new content already stands under the target's name here, so this failure means that the
  // rename may not outlast a crash, not that the old file is still there.
  if (!AtomicFile::syncFolder(folder)) return std::string("folder fsync failed: ") + std::strerror(errno);
  return {};
}

}  // namespace

bool AtomicFile::write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::string failure = replaceFile(path, bytes);
  if (failure.empty()) return true;
  logError(kTag, "cannot write " + path.string() + ": " + failure);
  return false;
}

bool AtomicFile::write(const std::filesystem::path& path, std::string_view text) {
  return write(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool AtomicFile::writeQuietly(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  return replaceFile(path, bytes).empty();
}

std::optional<std::string> AtomicFile::read(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  // Whole, in one read of its size (not a character at a time).
  ReadResult result = readChecked(path, maxBytes);
  if (result.status != ReadStatus::Read) return std::nullopt;
  return std::move(result.text);
}

AtomicFile::ReadResult AtomicFile::readChecked(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  ReadResult result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file keeps the initial Absent status and an empty error text.
    if (errno == ENOENT) return result;
    result.status = ReadStatus::Unreadable;
    result.error = std::strerror(errno);
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.status = ReadStatus::Unreadable;
    result.error = S_ISDIR(st.st_mode) ? "is a folder" : "not a regular file";
    ::close(fd);
    return result;
  }
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    result.status = ReadStatus::TooLarge;
    result.error = "larger than " + std::to_string(maxBytes) + " bytes";
    ::close(fd);
    return result;
  }
  // One byte more than the size, so that the read that finds the end needs no room of its own.
  result.text.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == result.text.size()) result.text.resize(have + 4096);  // the file may have grown
    const ssize_t n = ::read(fd, result.text.data() + have, result.text.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = ReadStatus::Unreadable;
      result.error = std::strerror(errno);
      result.text.clear();
      ::close(fd);
      return result;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    // The limit is checked again while reading, since the size from fstat is out of date once the
    // file grows.
    if (have > maxBytes) {
      result.status = ReadStatus::TooLarge;
      result.error = "larger than " + std::to_string(maxBytes) + " bytes";
      result.text.clear();
      ::close(fd);
      return result;
    }
  }
  ::close(fd);
  // Cuts off the spare room: a 10-byte file was given 11 bytes, the last of which only served the
  // read that returned 0.
  result.text.resize(have);
  result.status = ReadStatus::Read;
  return result;
}

bool AtomicFile::isTemporaryName(std::string_view name) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kSuffix = 6;  // mkostemp's XXXXXX
  // The shortest match has a dot, one character of name, the mark and the suffix, 13 characters in
  // all: ".a.tmp-Ab12Cd", with the mark at index 2. This check also keeps the subtraction below
  // from wrapping around.
  if (name.size() < 1 + 1 + kMark.size() + kSuffix || name.front() != '.') return false;
  const std::size_t mark = name.size() - kSuffix - kMark.size();
  if (name.substr(mark, kMark.size()) != kMark) return false;
  for (char c : name.substr(name.size() - kSuffix)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool AtomicFile::syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::size_t AtomicFile::removeLeftovers(const std::filesystem::path& folder,
                                        const std::function<bool(std::string_view name)>& leftover) {
  std::size_t removed = 0;
  std::error_code ec;
  // The error_code forms report errors without throwing. A folder that cannot be opened gives 0,
  // and an error while stepping ends the scan with the count so far; type and removal errors have
  // codes of their own, so one stubborn file does not stop the loop.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!leftover(it->path().filename().string())) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}

// Must not run while a write into the folder is under way: its temporary matches the pattern too
// and would be gone before the rename.
std::size_t AtomicFile::sweepTemporaries(const std::filesystem::path& folder) {
  const std::size_t removed = removeLeftovers(folder, isTemporaryName);
  if (removed > 0) logInfo(kTag, "removed " + std::to_string(removed) + " unfinished writes in " + folder.string());
  return removed;
}

std::filesystem::path AtomicFile::moveAside(const std::filesystem::path& path) {
  const std::time_t t = static_cast<std::time_t>(currentClock().now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  const std::string base = path.string() + ".damaged-" + stamp;
  std::filesystem::path target = base;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is missing still counts as a
  // taken name. The first try has no number, the next ones end in "-1", "-2" and so on.
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(target, ec)) && n < 1000; ++n) {
    target = base + "-" + std::to_string(n);
  }
  std::filesystem::rename(path, target, ec);
  if (ec) return {};
  return target;
}

}  // namespace zuvo::platform
