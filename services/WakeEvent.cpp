/*
 * Wraps a non-blocking eventfd counter: signals add one and a single read resets it to zero, so
 * several signals merge into one wake-up.
 */
#include "services/WakeEvent.h"

#include <sys/eventfd.h>

#include <cstdint>

namespace zuvo::services {

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void WakeEvent::signal() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto n = ::write(fd_.get(), &one, sizeof one);
}

void WakeEvent::drain() {
  std::uint64_t value = 0;
  [[maybe_unused]] const auto n = ::read(fd_.get(), &value, sizeof value);
}

}  // namespace zuvo::services
