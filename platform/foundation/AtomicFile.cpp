#include "platform/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Returns an empty text on success, else what failed (for the log line).
std::string replaceFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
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
  if (failure.empty() && ::rename(tmp.c_str(), path.c_str()) != 0) {
    failure = std::string("rename failed: ") + std::strerror(errno);
  }
  if (!failure.empty()) {
    ::unlink(tmp.c_str());
    return failure;
  }
  if (!syncFolder(folder)) return std::string("folder fsync failed: ") + std::strerror(errno);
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
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > maxBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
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
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(target, ec)) && n < 1000; ++n) {
    target = base + "-" + std::to_string(n);
  }
  std::filesystem::rename(path, target, ec);
  if (ec) return {};
  return target;
}

}  // namespace zuvo::platform
