// One client per home: the home's lock is held by one holder at a time, names its holder, and is
// free again once the holder lets go or dies.

#include "platform/foundation/HomeLock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempDir.h"

namespace zuvo::platform {
namespace {

using zuvo::testing::TempDir;

TEST(HomeLockTest, OneHolderAtATimeNamedByItsProcessId) {
  TempDir dir;
  const auto home = dir.path() / "home";
  HomeLock first;
  ASSERT_EQ(first.acquire(home), HomeLock::Result::Held) << "the missing folder is made";
  EXPECT_EQ(TempDir::readFile(home / HomeLock::kFileName), std::to_string(getpid()) + "\n");
  HomeLock second;
  // Both locks live in one process and are still refused to each other, so holders are told apart
  // by object, not by process id.
  EXPECT_EQ(second.acquire(home), HomeLock::Result::InUse);
  EXPECT_EQ(second.holder(), getpid());
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_EQ(second.acquire(home), HomeLock::Result::Held);
  // A plain file where the folder should be is reported as Failed, distinct from InUse.
  TempDir::writeFile(dir / "file", "not a folder");
  EXPECT_EQ(HomeLock().acquire(dir / "file"), HomeLock::Result::Failed);
}

TEST(HomeLockTest, ALockLeftByAKilledHolderDoesNotBlockTheNext) {
  TempDir dir;
  const auto home = dir.path() / "home";
  // The child writes to this pipe only after trying the lock, so the parent's read waits until the
  // outcome is known.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HomeLock lock;
    const char held = lock.acquire(home) == HomeLock::Result::Held ? 'y' : 'n';
    (void)!write(ready[1], &held, 1);
    for (int i = 0; i < 600; ++i) usleep(100'000);  // killed long before
    _exit(0);
  }
  // With the parent's write end closed, a child that dies before reporting makes the read return 0
  // instead of blocking forever.
  close(ready[1]);
  char held = 0;
  ASSERT_EQ(read(ready[0], &held, 1), 1);
  close(ready[0]);
  ASSERT_EQ(held, 'y');
  HomeLock next;
  EXPECT_EQ(next.acquire(home), HomeLock::Result::InUse);
  EXPECT_EQ(next.holder(), child);
  kill(child, SIGKILL);
  // A signal takes effect at its own time; waiting for the child makes sure that it has ended
  // before the lock is tried again.
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_EQ(next.acquire(home), HomeLock::Result::Held);
  EXPECT_EQ(TempDir::readFile(home / HomeLock::kFileName), std::to_string(getpid()) + "\n")
      << "the dead holder's number is replaced";
}

}  // namespace
}  // namespace zuvo::platform
