#include "platform/runloop/EventFdWaker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/base/Log.h"

namespace zuvo::platform {

EventFdWaker::EventFdWaker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) logError("RunLoop", std::string("eventfd failed: ") + std::strerror(errno));
}

EventFdWaker::~EventFdWaker() {
  if (fd_ >= 0) ::close(fd_);
}

void EventFdWaker::wake() {
  if (fd_ < 0) return;
  const std::uint64_t one = 1;
  // A full counter (EAGAIN) still leaves the fd readable, which is all a wake needs.
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void EventFdWaker::drain() {
  if (fd_ < 0) return;
  std::uint64_t value;
  [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

}  // namespace zuvo::platform
