/*
 * Keeps one optional token for the process; get() returns a copy, so a later set() cannot change
 * it.
 */
#include "net/PushToken.h"

#include <mutex>

namespace zuvo {
namespace {

std::mutex gMutex;
// Callers hold gMutex while using the reference.
std::optional<std::string>& slot() {
  static std::optional<std::string> token;
  return token;
}

}  // namespace

void PushToken::set(std::optional<std::string> token) {
  std::lock_guard l(gMutex);
  slot() = std::move(token);
}

std::optional<std::string> PushToken::get() {
  std::lock_guard l(gMutex);
  return slot();
}

}  // namespace zuvo
