// The device side of the live audio queues, as a sound device's own thread drives them: how long one
// device callback takes (hand over one 20-ms period of samples, or take one, and ask the owner's run
// loop for a service turn) while the owner thread works on the buffers it gets back. A device thread
// that waits (a lock the owner holds, an allocation) misses its deadline and glitches.
// Counters (microseconds, per callback): in_min_us, in_median_us, in_p99_us, in_max_us for capture,
// out_* for playback; callbacks per run in `callbacks`. ZUVO_BENCH_CALLBACKS sets the count (default
// 20000, one every 250 microseconds).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/audio/AudioBackend.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/SystemSounds.h"
#include "platform/runloop/Thread.h"

namespace {

using namespace zuvo::platform;
using Clock = std::chrono::steady_clock;

// A device that the benchmark drives by hand: its stream does nothing by itself.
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

std::size_t callbackCount() {
  const char* env = std::getenv("ZUVO_BENCH_CALLBACKS");
  const long n = env ? std::atol(env) : 20000;
  return n >= 100 && n <= 10'000'000 ? static_cast<std::size_t>(n) : 20000;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// The owner's work per buffer: about what coding one 20-ms frame costs.
void ownerWork() {
  const auto until = Clock::now() + std::chrono::microseconds(100);
  while (Clock::now() < until) {
  }
}

void DeviceCallback(benchmark::State& state, AudioDirection direction, const char* prefix) {
  const std::size_t count = callbackCount();
  std::vector<double> micros;
  for (auto _ : state) {
    auto backend = std::make_shared<HandDrivenBackend>();
    std::shared_ptr<AudioQueue> queue;
    std::atomic<bool> ownerReady{false};
    auto owner = Thread::start("bench-owner", [&] {
      auto callback = [direction](AudioQueue& q, AudioBuffer& b) {
        ownerWork();
        if (direction == AudioDirection::Output) b.byteSize = 320;
        q.enqueueBuffer(&b);
      };
      queue = direction == AudioDirection::Input
                  ? AudioQueue::newInput(AudioFormat::voice(), callback, RunLoop::currentPtr(), RunLoopMode::Common, backend)
                  : AudioQueue::newOutput(AudioFormat::voice(), callback, RunLoop::currentPtr(), RunLoopMode::Common, backend);
      for (int i = 0; i < 5; ++i) {
        AudioBuffer* b = queue->allocateBuffer(320);
        b->byteSize = 320;
        queue->enqueueBuffer(b);
      }
      queue->start();
      ownerReady = true;
      while (!Thread::currentIsCancelled()) RunLoop::current().runFor(0.05, RunLoopMode::Default);
      queue->dispose();
      queue.reset();
    });
    while (!ownerReady) std::this_thread::yield();
    AudioStreamClient* device = backend->client();
    std::vector<std::int16_t> period(160, 1000);
    micros.clear();
    micros.reserve(count);
    auto next = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      next += std::chrono::microseconds(250);
      std::this_thread::sleep_until(next);
      const auto t0 = Clock::now();
      if (direction == AudioDirection::Input) {
        device->captured(period);
      } else {
        device->render(period);
      }
      device->requestService();
      const auto t1 = Clock::now();
      micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    owner->cancel();
    owner->join();
  }
  const std::string p(prefix);
  state.counters[p + "_min_us"] = *std::min_element(micros.begin(), micros.end());
  state.counters[p + "_median_us"] = quantile(micros, 0.5);
  state.counters[p + "_p99_us"] = quantile(micros, 0.99);
  state.counters[p + "_max_us"] = *std::max_element(micros.begin(), micros.end());
  state.counters["callbacks"] = static_cast<double>(count);
}

void CaptureCallback(benchmark::State& state) { DeviceCallback(state, AudioDirection::Input, "in"); }
void PlaybackCallback(benchmark::State& state) { DeviceCallback(state, AudioDirection::Output, "out"); }

}  // namespace

BENCHMARK(CaptureCallback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlaybackCallback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
