/*
 * Checks the global work queues: items run on started worker threads, drain() waits for queued and
 * running items, and two items can run at once. Items capture test locals by reference, so a test
 * drains the queue before those locals go away.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "platform/runloop/Thread.h"
#include "tests/platform/runloop/LoopTestUtil.h"

using namespace zuvo::platform;
using zuvo::testing::eventually;

TEST(WorkQueueTest, ItemsRunOnStartedWorkerThreadsAndDrainWaitsForAll) {
  for (auto priority : {WorkQueue::Priority::Default, WorkQueue::Priority::Background}) {
    SCOPED_TRACE(static_cast<int>(priority));
    WorkQueue& queue = WorkQueue::global(priority);
    std::atomic<int> count{0};
    std::atomic<bool> offStartedThread{false};
    std::mutex m;
    std::set<std::thread::id> ids;
    for (int i = 0; i < 200; ++i) {
      queue.async([&] {
        {
          std::lock_guard l(m);
          ids.insert(std::this_thread::get_id());
        }
        if (!Thread::current()) offStartedThread = true;
        count++;
      });
    }
    queue.drain();
    EXPECT_EQ(count.load(), 200);
    EXPECT_FALSE(offStartedThread.load());
    std::lock_guard l(m);
    // Neither async() nor drain() may run an item on the calling thread.
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
  }
  EXPECT_NE(&WorkQueue::global(WorkQueue::Priority::Default), &WorkQueue::global(WorkQueue::Priority::Background));
}

TEST(WorkQueueTest, DrainWaitsForAnItemStillRunning) {
  WorkQueue& queue = WorkQueue::global();
  std::atomic<bool> started{false}, release{false}, drained{false};
  queue.async([&] {
    started = true;
    eventually([&] { return release.load(); });
  });
  // Makes sure that drain() meets an item already running, not one still queued.
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  std::thread drainer([&] {
    queue.drain();
    drained = true;
  });
  // Gives drain() time to return too early, which the next check would catch.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(drained.load());
  release = true;
  EXPECT_TRUE(eventually([&] { return drained.load(); }));
  drainer.join();
}

TEST(WorkQueueTest, WorkersRunItemsSideBySide) {
  WorkQueue& queue = WorkQueue::global(WorkQueue::Priority::Background);
  std::atomic<int> running{0};
  std::atomic<int> metOther{0};
  for (int i = 0; i < 2; ++i) {
    queue.async([&] {
      running++;
      // With one worker the first item would time out at running == 1 and only the second would
      // see 2, leaving metOther at 1.
      if (eventually([&] { return running.load() == 2; })) metOther++;
    });
  }
  queue.drain();
  EXPECT_EQ(metOther.load(), 2);
}
