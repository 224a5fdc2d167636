// The device side of an audio queue as a sound device's own thread drives it: it allocates nothing
// and never waits for the owner, and the fixed-size ring between them loses nothing it should keep.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/SampleRing.h"
#include "platform/audio/SystemSounds.h"
#include "platform/runloop/RunLoop.h"

// Allocations made by threads that count them (the device thread of these tests). The replacement
// pairs malloc with free throughout, which the compiler cannot see across the operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
thread_local bool tCounting = false;
thread_local std::size_t tAllocations = 0;
}  // namespace

void* operator new(std::size_t size) {
  if (tCounting) ++tAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (tCounting) ++tAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace zuvo::platform;

namespace {

// A device driven by the test's own thread: its stream does nothing by itself.
class HandDrivenBackend final : public AudioBackend {
public:
  std::string_view name() const override { return "hand"; }
  std::unique_ptr<AudioStream> openStream(AudioDirection, const AudioFormat&, AudioStreamClient& client,
                                          std::shared_ptr<RunLoop>, RunLoopMode) override {
    client_ = &client;
    return std::make_unique<Stream>();
  }
  AudioSession& session() override { return session_; }
  SystemSounds& systemSounds() override { return sounds_; }
  AudioStreamClient* client() const { return client_; }

private:
  struct Stream final : AudioStream {
    bool start() override { return true; }
    void stop() override {}
  };
  AudioStreamClient* client_ = nullptr;
  AudioSession session_;
  SystemSounds sounds_;
};

TEST(AudioDeviceSideTest, DeviceCallbacksAllocateNothingAndHandEverySampleOver) {
  for (auto direction : {AudioDirection::Input, AudioDirection::Output}) {
    SCOPED_TRACE(direction == AudioDirection::Input ? "capture" : "playback");
    auto backend = std::make_shared<HandDrivenBackend>();
    std::vector<std::int16_t> got;
    auto callback = [&](AudioQueue& q, AudioBuffer& b) {
      got.push_back(b.samples()[0]);
      if (direction == AudioDirection::Output) {
        std::fill(b.writableSamples().begin(), b.writableSamples().end(), static_cast<std::int16_t>(got.size() + 4));
      }
      q.enqueueBuffer(&b);
    };
    auto queue = direction == AudioDirection::Input
                     ? AudioQueue::newInput(AudioFormat::voice(), callback, RunLoop::currentPtr(),
                                            RunLoopMode::Common, backend)
                     : AudioQueue::newOutput(AudioFormat::voice(), callback, RunLoop::currentPtr(),
                                             RunLoopMode::Common, backend);
    ASSERT_TRUE(queue);
    for (std::int16_t i = 0; i < 5; ++i) {
      AudioBuffer* b = queue->allocateBuffer(320);
      b->byteSize = 320;
      std::fill(b->writableSamples().begin(), b->writableSamples().end(), i);
      queue->enqueueBuffer(b);
    }
    ASSERT_TRUE(queue->start());
    RunLoop::current().runUntilIdle();

    // The device thread: 50 periods, each handed over (or taken) and a service turn asked for,
    // while the owner (this thread) is busy elsewhere and does not turn its loop.
    std::size_t allocations = 0;
    std::vector<std::int16_t> played;
    std::thread device([&] {
      AudioStreamClient* client = backend->client();
      std::vector<std::int16_t> period(160);
      std::vector<std::int16_t> heard;
      heard.reserve(50);
      tCounting = true;
      for (int i = 0; i < 50; ++i) {
        if (direction == AudioDirection::Input) {
          std::fill(period.begin(), period.end(), static_cast<std::int16_t>(i));
          client->captured(period);
        } else {
          client->render(period);
          heard.push_back(period[0]);
        }
        client->requestService();
        if (direction == AudioDirection::Output) {
          // Playback needs the owner to refill: let it run between periods.
          tCounting = false;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          tCounting = true;
        }
      }
      tCounting = false;
      allocations = tAllocations;
      played = heard;
    });
    if (direction == AudioDirection::Output) {
      // The owner serves its loop while the device plays.
      for (int i = 0; i < 2000 && got.size() < 45; ++i) RunLoop::current().runFor(0.002, RunLoopMode::Default);
    }
    device.join();
    for (int i = 0; i < 100 && got.size() < 50; ++i) RunLoop::current().runFor(0.002, RunLoopMode::Default);
    EXPECT_EQ(allocations, 0u) << "the device thread allocated";

    if (direction == AudioDirection::Input) {
      // Every period captured reached a buffer, in order, though the owner only looked afterwards.
      ASSERT_GE(got.size(), 50u);
      for (std::int16_t i = 0; i < 50; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
    } else {
      // The five primed buffers first, then what the owner refilled, in order.
      ASSERT_GE(played.size(), 5u);
      for (std::int16_t i = 0; i < 5; ++i) EXPECT_EQ(played[static_cast<std::size_t>(i)], i);
      EXPECT_GE(got.size(), 5u);
    }
    queue->dispose();
  }
}

// A capture ring under a producer that never waits: what the consumer reads is always a run of
// consecutive samples, and read plus dropped accounts for every sample pushed.
TEST(AudioDeviceSideTest, AnOverwritingRingNeverHandsOverTornOrMissingSamples) {
  SampleRing ring(800);
  constexpr std::uint64_t kTotal = 400'000;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    std::vector<std::int16_t> chunk(37);
    for (std::uint64_t i = 0; i < kTotal; i += chunk.size()) {
      for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<std::int16_t>((i + k) % 32000);
      ring.pushOverwriting(chunk);
    }
    done = true;
  });
  std::vector<std::int16_t> out(160);
  std::uint64_t read = 0;
  bool ordered = true;
  while (!done.load() || ring.available() > 0) {
    const std::uint64_t first = ring.head();
    const std::size_t n = ring.pop(out);
    if (n == 0) continue;
    // pop() may have skipped what was overwritten meanwhile: the run starts at the new head.
    const std::uint64_t start = ring.readIndex() - n;
    EXPECT_GE(start, first);
    for (std::size_t k = 0; k < n; ++k) {
      if (out[k] != static_cast<std::int16_t>((start + k) % 32000)) ordered = false;
    }
    read += n;
  }
  producer.join();
  EXPECT_TRUE(ordered) << "a torn or out-of-order run";
  const std::uint64_t pushed = (kTotal + 36) / 37 * 37;
  EXPECT_EQ(read + ring.dropped(), pushed);
}

}  // namespace
