#pragma once
// One client per home folder: the lock file "zuvo.lock" in the home, held with flock() for as long as
// the client runs. The kernel lets go of it when the process ends in any way (a kill included), so
// a lock left by a dead client never blocks the next start. The holder's process id is written in
// the file, for the message of a client that finds the home taken.

#include <sys/types.h>

#include <filesystem>

namespace zuvo::platform {

class HomeLock {
public:
  enum class Result {
    Held,    // this process holds the home now
    InUse,   // another process holds it; see holder()
    Failed,  // the home or its lock file cannot be made (logged)
  };

  static constexpr const char* kFileName = "zuvo.lock";

  HomeLock() = default;
  ~HomeLock();
  HomeLock(const HomeLock&) = delete;
  HomeLock& operator=(const HomeLock&) = delete;

  // Takes the lock of the home at `root`, making the folder when it is missing. Never waits.
  Result acquire(const std::filesystem::path& root);
  // The process id written by the holder when acquire() found the home in use; 0 when unknown.
  pid_t holder() const { return holder_; }
  bool held() const { return fd_ >= 0; }
  // Lets go of the lock (also done by the destructor and by the end of the process).
  void release();

private:
  int fd_ = -1;
  pid_t holder_ = 0;
};

}  // namespace zuvo::platform
