#include "tests/support/ThreadQuiet.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace zuvo::testing {
namespace {

// True when no thread but the caller is running or runnable ("R" in its task status).
bool othersBlocked() {
  const std::string self = std::to_string(static_cast<long>(::syscall(SYS_gettid)));
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    const std::string tid = entry.path().filename().string();
    if (tid == self) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // the thread ended meanwhile
    // "tid (name) S ...": the state follows the last ')' (a name may hold blanks and parentheses).
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    if (line[close + 2] == 'R') return false;
  }
  return !ec;
}

}  // namespace

bool waitForOtherThreadsToBlock(int maxMillis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMillis);
  int quietInARow = 0;
  while (std::chrono::steady_clock::now() < end) {
    quietInARow = othersBlocked() ? quietInARow + 1 : 0;
    if (quietInARow == 2) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

}  // namespace zuvo::testing
