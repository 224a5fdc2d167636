/*
 * Drives audio queues against a test backend under a manual clock, so audio is due exactly as far
 * as a test moves time. Moving the clock just makes periods due; callbacks run when the owner's
 * loop is turned, which is why the tests run it after an advance. Capture fills the enqueued
 * buffers from a ramp that shows their place in the stream, and playback takes them in order. In
 * the voice format a 320-byte buffer holds 160 samples, or 20 ms, at 8000 samples a second.
 */
#include "platform/audio/AudioQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/audio/FileAudioBackend.h"
#include "platform/audio/ScopedAudioBackend.h"
#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "tests/support/RunLoopPump.h"

using namespace zuvo::platform;

namespace {

// Sample i of the microphone is i (mod 30000), so a buffer shows where in the stream it came from.
std::int16_t ramp(std::uint64_t i) { return static_cast<std::int16_t>(i % 30000); }

// Values are copied out inside the callback, because a buffer is filled again once it has been
// enqueued.
struct Delivered {
  std::size_t bytes;
  std::int16_t firstSample;
  double startTime;
};

class AudioQueueTest : public ::testing::Test {
protected:
  AudioQueueTest() { audio->setMicrophone(CaptureSource::generator(ramp)); }

  // An input queue with `count` 320-byte buffers whose callback records and re-enqueues them.
  std::shared_ptr<AudioQueue> makeInput(std::size_t count = 5, bool reenqueue = true) {
    auto q = AudioQueue::newInput(
        AudioFormat::voice(),
        [this, reenqueue](AudioQueue& queue, AudioBuffer& b) {
          // An empty buffer has no first sample to read, so -1 marks it; the ramp itself never
          // goes below 0.
          delivered.push_back({b.byteSize, b.byteSize ? b.samples()[0] : std::int16_t{-1}, b.startTime});
          if (reenqueue) queue.enqueueBuffer(&b);
        },
        RunLoop::mainPtr());
    // Creation can fail and leave q null, as the test with injected faults makes it do; then no
    // buffer is allocated.
    for (std::size_t i = 0; q && i < count; ++i) q->enqueueBuffer(q->allocateBuffer(320));
    return q;
  }

  void run() { RunLoop::main().runUntilIdle(); }

  // Members are built in this order and destroyed in reverse, so the manual clock is in place
  // before the backend exists and goes away after it.
  ScopedManualClock clock;
  ScopedAudioBackend audio;
  std::vector<Delivered> delivered;
};

TEST_F(AudioQueueTest, CaptureIsPacedByTheClockHoweverTheLoopIsDriven) {
  for (bool stepTimers : {false, true}) {
    SCOPED_TRACE(stepTimers ? "stepping to each timer" : "one jump, then run");
    delivered.clear();
    // The microphone is set anew because the second pass expects the ramp to begin at sample 0
    // again.
    audio->setMicrophone(CaptureSource::generator(ramp));
    auto q = makeInput();
    const double t0 = clock->monotonic();
    ASSERT_TRUE(q->start());
    if (stepTimers) {
      zuvo::testing::advanceAndRun(*clock, 0.1);
    } else {
      clock->advance(0.1);
      run();
    }
    ASSERT_EQ(delivered.size(), 5u);
    for (std::size_t i = 0; i < delivered.size(); ++i) {
      EXPECT_EQ(delivered[i].bytes, 320u);
      EXPECT_EQ(delivered[i].firstSample, static_cast<std::int16_t>(160 * i));  // contiguous, none lost
      // startTime tells when a buffer's first sample was captured, not when it was delivered.
      // After a single jump all five arrive at 0.1 s, yet they carry 0, 0.02 and so on up to 0.08.
      EXPECT_NEAR(delivered[i].startTime - t0, 0.02 * static_cast<double>(i), 1e-9);
    }
    // Not a period early: 19 ms more gives nothing, the 20th ms the sixth buffer.
    clock->advance(0.019);
    run();
    EXPECT_EQ(delivered.size(), 5u);
    clock->advance(0.001);
    run();
    EXPECT_EQ(delivered.size(), 6u);
    q->dispose();
  }
}

TEST_F(AudioQueueTest, DrainingStopDeliversWhatWasCapturedThenDropsRunning) {
  auto q = makeInput();
  std::vector<bool> runningSeen;
  q->addRunningListener([&](AudioQueue& queue) { runningSeen.push_back(queue.isRunning()); });
  ASSERT_TRUE(q->start());
  run();
  ASSERT_EQ(runningSeen, std::vector<bool>{true});

  clock->advance(0.11);  // 5.5 periods captured while the loop did not turn
  q->stop(false);
  EXPECT_TRUE(q->isRunning());  // still draining
  EXPECT_TRUE(delivered.empty());
  run();
  // Six deliveries from five buffers work because the callback enqueues each one again while the
  // queue is still draining.
  ASSERT_EQ(delivered.size(), 6u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(delivered[i].bytes, 320u);
  // 0.11 s are 880 samples. Five full buffers take 800, which leaves 80 samples, or 160 bytes,
  // starting at sample 800.
  EXPECT_EQ(delivered[5].bytes, 160u);  // the last half period, as a short buffer
  EXPECT_EQ(delivered[5].firstSample, 800);
  EXPECT_FALSE(q->isRunning());
  EXPECT_EQ((std::vector<bool>{true, false}), runningSeen);

  // Nothing more comes after the drain.
  clock->advance(1.0);
  run();
  EXPECT_EQ(delivered.size(), 6u);
}

TEST_F(AudioQueueTest, DrainingStopFromInsideACallbackDeliversUpToNow) {
  std::shared_ptr<AudioQueue> q;
  q = AudioQueue::newInput(
      AudioFormat::voice(),
      [&](AudioQueue& queue, AudioBuffer& b) {
        delivered.push_back({b.byteSize, b.samples()[0], b.startTime});
        queue.enqueueBuffer(&b);
        if (delivered.size() == 2) queue.stop(false);
      },
      RunLoop::mainPtr());
  for (int i = 0; i < 5; ++i) q->enqueueBuffer(q->allocateBuffer(320));
  ASSERT_TRUE(q->start());
  clock->advance(0.2);  // ten periods due in one catch-up; the stop comes at the second
  run();
  // The stop takes in everything up to the clock's present time, which is already 0.2 s. That is
  // ten periods of 20 ms, so eight more buffers arrive after the callback asked for the stop.
  ASSERT_EQ(delivered.size(), 10u);
  for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i].firstSample, 160 * i);
  EXPECT_FALSE(q->isRunning());
}

TEST_F(AudioQueueTest, ImmediateStopCancelsWhatWasDueAndReturnsTheBuffers) {
  auto q = makeInput();
  int listenerCalls = 0;
  q->addRunningListener([&](AudioQueue& queue) {
    ++listenerCalls;
    EXPECT_FALSE(queue.isRunning());
  });
  ASSERT_TRUE(q->start());
  clock->advance(0.1);  // five buffers due, not yet delivered
  q->stop(true);
  // Unlike the draining stop, this one takes effect before the loop turns, and the buffers leave
  // the queue without a callback.
  EXPECT_FALSE(q->isRunning());
  EXPECT_EQ(q->enqueuedCount(), 0u);
  run();
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(listenerCalls, 1);  // the start's call was superseded by the stop's

  // A stop from inside a callback ends a catch-up of several periods at once.
  delivered.clear();
  auto q2 = AudioQueue::newInput(
      AudioFormat::voice(),
      [&](AudioQueue& queue, AudioBuffer& b) {
        delivered.push_back({b.byteSize, 0, 0});
        queue.enqueueBuffer(&b);
        if (delivered.size() == 2) queue.stop(true);
      },
      RunLoop::mainPtr());
  for (int i = 0; i < 5; ++i) q2->enqueueBuffer(q2->allocateBuffer(320));
  ASSERT_TRUE(q2->start());
  clock->advance(0.2);
  run();
  // Ten periods were due and every buffer was enqueued again, so just the stop can have held this
  // at 2.
  EXPECT_EQ(delivered.size(), 2u);
}

TEST_F(AudioQueueTest, CaptureWithoutBuffersKeepsOnlyTheLatestSecond) {
  auto q = makeInput(0, /*reenqueue=*/false);
  ASSERT_TRUE(q->start());
  clock->advance(2.0);
  run();
  EXPECT_TRUE(delivered.empty());
  // Two seconds are 16000 samples; the newest 8000 stay and the oldest 8000 are dropped.
  EXPECT_EQ(q->droppedSamples(), 8000u);  // the ring holds one second
  q->enqueueBuffer(q->allocateBuffer(320));
  clock->advance(0.02);
  run();
  // The ring now holds the second before the last period: 8160 to 16159.
  ASSERT_EQ(delivered.size(), 1u);
  // The buffer was enqueued before the new period came in but is filled after it. The 160 new
  // samples first pushed out 8000 to 8159, which also brings the dropped count to 8160.
  EXPECT_EQ(delivered[0].firstSample, 8160);
  EXPECT_EQ(q->droppedSamples(), 8160u);
}

TEST_F(AudioQueueTest, OutputPlaysBuffersInOrderAndFillsUnderrunsWithSilence) {
  std::vector<std::int16_t> returned;
  // This callback doesn't enqueue the buffer again, so playback runs dry after the third one.
  auto q = AudioQueue::newOutput(
      AudioFormat::voice(), [&](AudioQueue&, AudioBuffer& b) { returned.push_back(b.samples()[0]); },
      RunLoop::mainPtr());
  ASSERT_TRUE(q);
  std::vector<AudioBuffer*> buffers;
  for (std::int16_t value : {1000, 2000, 3000}) {
    AudioBuffer* b = q->allocateBuffer(320);
    // The number of bytes to play has to be set by hand after filling; a buffer left at 0 is
    // refused, as the end of this test shows.
    b->byteSize = 320;
    std::fill(b->writableSamples().begin(), b->writableSamples().end(), value);
    ASSERT_TRUE(q->enqueueBuffer(b));
    buffers.push_back(b);
  }
  // A buffer can't be enqueued twice at a time. Once its callback has run it may go in again, as
  // buffers[1] does further down.
  EXPECT_FALSE(q->enqueueBuffer(buffers[0]));  // already enqueued
  ASSERT_TRUE(q->start());
  clock->advance(0.1);
  run();

  auto periods = audio->speaker().periods();
  ASSERT_EQ(periods.size(), 5u);
  const std::int16_t expected[] = {1000, 2000, 3000, 0, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(periods[i].samples.size(), 160u);
    EXPECT_TRUE(std::all_of(periods[i].samples.begin(), periods[i].samples.end(),
                            [&](std::int16_t s) { return s == expected[i]; }))
        << "period " << i;
    EXPECT_EQ(periods[i].underrun(), i >= 3);
  }
  EXPECT_EQ(returned, (std::vector<std::int16_t>{1000, 2000, 3000}));
  EXPECT_TRUE(q->isRunning());  // an underrun does not stop the queue

  // A buffer enqueued later plays at the next period.
  std::fill(buffers[1]->writableSamples().begin(), buffers[1]->writableSamples().end(), std::int16_t{4000});
  ASSERT_TRUE(q->enqueueBuffer(buffers[1]));
  clock->advance(0.02);
  run();
  periods = audio->speaker().periods();
  ASSERT_EQ(periods.size(), 6u);
  EXPECT_EQ(periods[5].samples[0], 4000);
  EXPECT_FALSE(periods[5].underrun());

  // A buffer with nothing to play is refused.
  buffers[2]->byteSize = 0;
  EXPECT_FALSE(q->enqueueBuffer(buffers[2]));
}

TEST_F(AudioQueueTest, InjectedFaultsCreateStartAndALostDevice) {
  audio->failNextCreate(AudioDirection::Input);
  // An injected fault hits one call and is then used up, so the next makeInput succeeds, and so
  // does the second start below.
  EXPECT_EQ(makeInput(), nullptr);
  auto q = makeInput();
  ASSERT_TRUE(q);

  int listenerCalls = 0;
  q->addRunningListener([&](AudioQueue&) { ++listenerCalls; });
  audio->failNextStart(AudioDirection::Input);
  EXPECT_FALSE(q->start());
  EXPECT_FALSE(q->isRunning());
  run();
  // A failed start never changed the running state, so there is nothing to tell the listener.
  EXPECT_EQ(listenerCalls, 0);

  ASSERT_TRUE(q->start());
  run();
  EXPECT_EQ(listenerCalls, 1);
  EXPECT_EQ(audio->runningQueues(AudioDirection::Input), 1u);
  audio->stopRunningQueues(AudioDirection::Input);
  run();
  EXPECT_FALSE(q->isRunning());
  EXPECT_EQ(listenerCalls, 2);
  EXPECT_EQ(audio->runningQueues(AudioDirection::Input), 0u);
  clock->advance(0.1);
  run();
  // The clock stood still while the queue was running, and time that passes after the device is
  // lost must bring no audio.
  EXPECT_TRUE(delivered.empty());
}

TEST_F(AudioQueueTest, ADisposedQueueCallsNothingAndRefusesWork) {
  auto q = makeInput();
  int listenerCalls = 0;
  q->addRunningListener([&](AudioQueue&) { ++listenerCalls; });
  ASSERT_TRUE(q->start());
  clock->advance(0.1);
  // The listener call for the start and five captured periods are still waiting for the loop here,
  // and dispose has to cancel them all.
  q->dispose();
  run();
  EXPECT_TRUE(delivered.empty());
  EXPECT_EQ(listenerCalls, 0);
  EXPECT_FALSE(q->isRunning());
  EXPECT_EQ(q->allocateBuffer(320), nullptr);
  EXPECT_FALSE(q->start());
}

TEST_F(AudioQueueTest, CallbacksRunOnTheOwnersLoopThread) {
  std::atomic<int> callbacks{0};
  std::atomic<bool> onOwner{true};
  std::atomic<bool> done{false};
  std::thread::id ownerId;
  std::mutex idMutex;
  auto thread = Thread::start("audio-owner", [&] {
    {
      // ownerId is a plain variable, so the write here and the reads in the callback share
      // idMutex.
      std::lock_guard l(idMutex);
      ownerId = std::this_thread::get_id();
    }
    auto q = AudioQueue::newInput(
        AudioFormat::voice(),
        [&](AudioQueue& queue, AudioBuffer& b) {
          std::lock_guard l(idMutex);
          if (std::this_thread::get_id() != ownerId) onOwner = false;
          ++callbacks;
          queue.enqueueBuffer(&b);
        },
        RunLoop::currentPtr());
    for (int i = 0; i < 5; ++i) q->enqueueBuffer(q->allocateBuffer(320));
    q->start();
    // Slices of 0.1 s, as a session thread turns its loop.
    for (int i = 0; i < 5; ++i) RunLoop::current().runFor(0.1);
    q->dispose();
    done = true;
  });
  // This thread moves the clock that the owner's loop waits on, 20 ms at a time, and gives up
  // after 2000 steps, or 40 s of clock time.
  for (int i = 0; i < 2000 && !done; ++i) {
    clock->advance(0.02);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(done);
  thread->join();
  EXPECT_GE(callbacks.load(), 20);
  EXPECT_TRUE(onOwner);
}

}  // namespace
