/*
 * Takes and drops an exclusive flock() on a file in the home folder. acquire() opens the file,
 * tries the lock without waiting and records this process's id; when the lock is taken, it reads
 * the other id into holder_ instead. fd_ is set only while the lock is held, so release() may be
 * called repeatedly.
 */
#include "platform/foundation/HomeLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/base/Log.h"

namespace zuvo::platform {
namespace {

constexpr std::string_view kTag = "HomeLock";

pid_t readPid(int fd) {
  char text[32] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  long value = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // The limit keeps the number within pid_t; a larger one counts as unknown.
    if (value > 1'000'000'000L) return 0;
  }
  return static_cast<pid_t>(value);
}

}  // namespace

HomeLock::~HomeLock() { release(); }

HomeLock::Result HomeLock::acquire(const std::filesystem::path& root) {
  // A lock still held by this object would make the flock() below fail, since it belongs to a
  // separate open of the file.
  release();
  holder_ = 0;
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  const auto path = root / kFileName;
  // Opened without O_TRUNC, as the file may hold the id of a running holder. O_CLOEXEC keeps
  // programs started by exec from inheriting the descriptor, and the lock with it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    logError(kTag, "cannot open " + path.string() + ": " + std::strerror(errno));
    return Result::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) {
      holder_ = readPid(fd);
      ::close(fd);
      return Result::InUse;
    }
    logError(kTag, "cannot lock " + path.string() + ": " + std::strerror(err));
    ::close(fd);
    return Result::Failed;
  }
  // Ours now: the file says who holds it (a dead holder's number is simply overwritten).
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    logWarning(kTag, "cannot write the process id into " + path.string());
  }
  fd_ = fd;
  return Result::Held;
}

void HomeLock::release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the only descriptor lets go of the lock
  fd_ = -1;
}

}  // namespace zuvo::platform
