/*
 * Checks how a run loop turns descriptor readiness into FdSource callbacks, using non-blocking
 * pipes and a socket pair. Most tests turn the main loop by hand with runUntilIdle(), where 0
 * means that nothing was ready. Readiness is a lasting state and not an event, so a callback must
 * drain its descriptor, or the test must limit the run to one turn, or the source would be served
 * again and again. The last test leaves the turning to a worker thread and removes the source from
 * outside.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "tests/platform/runloop/LoopTestUtil.h"

using namespace zuvo::platform;
using zuvo::testing::eventually;

namespace {

// A non-blocking pipe closed with the test.
struct Pipe {
  // Non-blocking mode is essential: the tests read until the pipe is empty and write until it is
  // full, and a blocking call would hang there.
  Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
  ~Pipe() {
    closeWrite();
    if (fds[0] >= 0) close(fds[0]);
  }
  void closeWrite() {
    if (fds[1] >= 0) close(fds[1]);
    // Makes a second call harmless. The destructor calls this again, and by then the old number
    // could belong to another descriptor.
    fds[1] = -1;
  }
  int readFd() const { return fds[0]; }
  int writeFd() const { return fds[1]; }
  void put() const { EXPECT_EQ(write(fds[1], "x", 1), 1); }
  int fds[2] = {-1, -1};
};

class RunLoopFdSourceTest : public ::testing::Test {
protected:
  ScopedManualClock clk_;
  RunLoop& loop_ = RunLoop::main();
};

}  // namespace

TEST_F(RunLoopFdSourceTest, ReadReadinessFollowsThePipe) {
  Pipe p;
  std::vector<unsigned> events;
  // Declared before it is assigned so that the callback can capture it by reference and remove its
  // own source.
  std::shared_ptr<FdSource> source;
  source = loop_.addFdSource(p.readFd(), kFdReadable, [&](unsigned ev) {
    events.push_back(ev);
    char c;
    // Stops at -1 when the pipe is empty and at 0 once the write end is closed.
    while (read(p.readFd(), &c, 1) == 1) {
    }
    // A hangup never clears, so an attached source would stay ready at every later turn.
    if (ev & kFdHangup) source->remove();
  });
  ASSERT_TRUE(source->isAttached());
  EXPECT_EQ(loop_.runUntilIdle(), 0);
  p.put();
  p.put();
  EXPECT_EQ(loop_.runUntilIdle(), 1);  // drained in the callback: no second call
  EXPECT_EQ(events, (std::vector<unsigned>{kFdReadable}));
  p.closeWrite();
  EXPECT_EQ(loop_.runUntilIdle(), 1);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(events[1] & kFdHangup);
  EXPECT_FALSE(source->isAttached());
}

TEST_F(RunLoopFdSourceTest, WriteReadinessFollowsSetEventsAndAFullPipe) {
  Pipe p;
  std::vector<unsigned> events;
  auto source = loop_.addFdSource(p.writeFd(), kFdWritable, [&](unsigned ev) { events.push_back(ev); });
  // An empty pipe is always writable, hence the limit of one turn.
  EXPECT_EQ(loop_.runUntilIdle(RunLoopMode::Default, 1), 1);
  EXPECT_EQ(events, (std::vector<unsigned>{kFdWritable}));
  // Silences the source without detaching it; the later setEvents() call revives the same object.
  source->setEvents(kFdNone);
  EXPECT_EQ(loop_.runUntilIdle(), 0);
  source->setEvents(kFdWritable);
  EXPECT_EQ(loop_.runUntilIdle(RunLoopMode::Default, 1), 1);
  char block[4096] = {};
  while (write(p.writeFd(), block, sizeof block) > 0) {
  }
  EXPECT_EQ(loop_.runUntilIdle(), 0);  // full: not writable
  source->remove();
}

TEST_F(RunLoopFdSourceTest, TwoSourcesOnOneFdEachGetTheirOwnEvents) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv), 0);
  std::vector<unsigned> readEvents, writeEvents;
  // Both sources watch sv[0], which is readable through the byte from sv[1] and writable because
  // its send buffer has room. One turn therefore serves both, and each must see its own bit alone.
  auto reader = loop_.addFdSource(sv[0], kFdReadable, [&](unsigned ev) { readEvents.push_back(ev); });
  auto writer = loop_.addFdSource(sv[0], kFdWritable, [&](unsigned ev) { writeEvents.push_back(ev); });
  ASSERT_TRUE(reader->isAttached());
  ASSERT_TRUE(writer->isAttached());
  ASSERT_EQ(write(sv[1], "x", 1), 1);
  loop_.runUntilIdle(RunLoopMode::Default, 1);
  EXPECT_EQ(readEvents, (std::vector<unsigned>{kFdReadable}));
  EXPECT_EQ(writeEvents, (std::vector<unsigned>{kFdWritable}));
  // The byte is never read, so sv[0] stays readable and only the removal can keep readEvents at 1.
  reader->remove();  // the other source on the fd keeps working
  loop_.runUntilIdle(RunLoopMode::Default, 1);
  EXPECT_EQ(readEvents.size(), 1u);
  EXPECT_EQ(writeEvents.size(), 2u);
  writer->remove();
  close(sv[0]);
  close(sv[1]);
}

TEST_F(RunLoopFdSourceTest, SourceIsServedOnlyByRunsOfItsMode) {
  struct Case {
    RunLoopMode sourceMode;
    bool inDefault;
    bool inTracking;
  };
  const Case cases[] = {
      {RunLoopMode::Default, true, false},
      {RunLoopMode::Tracking, false, true},
      {RunLoopMode::Common, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.sourceMode));
    Pipe p;
    p.put();  // stays readable
    int calls = 0;
    auto source = loop_.addFdSource(
        p.readFd(), kFdReadable, [&](unsigned) { ++calls; }, c.sourceMode);
    // For a Tracking source this run returns 1, the Default run returns 0 and calls ends at 1; a
    // Common source is served by both and ends at 2.
    EXPECT_EQ(loop_.runUntilIdle(RunLoopMode::Tracking, 1), c.inTracking ? 1 : 0);
    EXPECT_EQ(loop_.runUntilIdle(RunLoopMode::Default, 1), c.inDefault ? 1 : 0);
    EXPECT_EQ(calls, (c.inTracking ? 1 : 0) + (c.inDefault ? 1 : 0));
    // Must come before p closes its descriptor at the end of the pass, because the next Pipe may
    // be given the same number.
    source->remove();
  }
}

TEST_F(RunLoopFdSourceTest, CallbacksMayRemoveThemselvesAndOthers) {
  Pipe a, b;
  a.put();
  b.put();
  int calls = 0;
  // Each callback holds both sources (a reference cycle that removal must break).
  struct Both {
    std::shared_ptr<FdSource> first, second;
  };
  auto both = std::make_shared<Both>();
  // Takes the pointer by value, so each callback owns the pair that owns its source. After
  // both.reset() this cycle keeps the pair alive until the removals.
  auto removeBoth = [&calls](std::shared_ptr<Both> held) {
    return [&calls, held](unsigned) {
      ++calls;
      held->first->remove();
      held->second->remove();
    };
  };
  both->first = loop_.addFdSource(a.readFd(), kFdReadable, removeBoth(both));
  both->second = loop_.addFdSource(b.readFd(), kFdReadable, removeBoth(both));
  std::weak_ptr<FdSource> first = both->first, second = both->second;
  both.reset();
  // Both pipes are ready in the same turn, yet whichever callback runs first removes the other
  // source, so the second call must be dropped even though its descriptor was ready.
  EXPECT_EQ(loop_.runUntilIdle(), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(loop_.runUntilIdle(), 0);
  EXPECT_TRUE(first.expired());  // nothing holds them once removed
  EXPECT_TRUE(second.expired());
}

TEST_F(RunLoopFdSourceTest, RemovalFromAnotherThreadEndsCallbacksByTheNextTurn) {
  zuvo::testing::LoopThread worker;
  Pipe p;
  p.put();  // never read: the source is ready at every turn
  std::atomic<int> calls{0};
  auto source = worker.loop().addFdSource(p.readFd(), kFdReadable, [&](unsigned) { calls++; });
  ASSERT_TRUE(eventually([&] { return calls.load() > 3; }));
  source->remove();
  EXPECT_FALSE(source->isAttached());
  // A callback may still be running on the worker when remove() returns. Waiting for an empty work
  // item gets past it, so the count read next is final.
  worker.loop().performAndWait([] {});  // one turn after the removal
  const int settled = calls.load();
  // The pipe is still readable, so a source that was still served would raise the count during
  // these turns.
  for (int i = 0; i < 3; ++i) worker.loop().performAndWait([] {});
  EXPECT_EQ(calls.load(), settled);
}
