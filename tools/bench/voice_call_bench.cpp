// A push-to-talk call through the media relay between two `zuvo --headless` processes on loopback:
// client A holds the talk button for the whole call with a train of tone bursts at its microphone,
// client B listens. Counters:
//   cpu_per_s_A, cpu_per_s_B   CPU seconds each client process uses per second of call
//   cpu_per_s_relay            the same for the relay's thread (this process)
//   rss_A_MB, rss_B_MB         resident memory of each client at the end of the call (peak alike)
//   m2e_median_ms, m2e_p95_ms  mouth to ear: capture of a burst's onset at A to its playback at B
//   budget_ms                  what the design allows: a 0.1 s slice plus 5 playback buffers of 20 ms
// The call lasts ZUVO_BENCH_CALL_SECONDS (default 15).

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/audio/WavFile.h"
#include "services/MediaRelayStandIn.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

namespace {

using zuvo::tools::HeadlessClientProcess;

constexpr double kBurstEverySeconds = 0.5;
constexpr double kBurstSeconds = 0.08;
constexpr double kBudgetSeconds = 0.1 + 5 * 0.02;

double callSeconds() {
  const char* env = std::getenv("ZUVO_BENCH_CALL_SECONDS");
  const double s = env ? std::atof(env) : 15.0;
  return s >= 2 && s <= 600 ? s : 15.0;
}

// 1 kHz bursts every half second, silence between.
zuvo::platform::WavData bursts(double seconds) {
  zuvo::platform::WavData wav;
  wav.sampleRate = 8000;
  wav.channels = 1;
  wav.samples.resize(static_cast<std::size_t>(seconds * 8000));
  for (std::size_t i = 0; i < wav.samples.size(); ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    if (std::fmod(t, kBurstEverySeconds) < kBurstSeconds)
      wav.samples[i] = static_cast<std::int16_t>(10000 * std::sin(2 * std::numbers::pi * 1000 * t));
  }
  return wav;
}

// CPU seconds of this process's thread with that name (0 when none).
double threadCpuSeconds(const std::string& name) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return 0;
  double total = 0;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::ifstream comm(task + "/comm");
    std::string n;
    std::getline(comm, n);
    if (n != name) continue;
    std::ifstream stat(task + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string f;
    unsigned long long ticks = 0;
    for (int i = 3; fields >> f && i <= 15; ++i) {
      if (i == 14 || i == 15) ticks += std::strtoull(f.c_str(), nullptr, 10);
    }
    total += static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  closedir(dir);
  return total;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double pos = q * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const auto hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

void VoiceCallThroughRelay(benchmark::State& state) {
  const double call = callSeconds();
  const auto work = std::filesystem::temp_directory_path() / ("zuvo-voice-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  zuvo::platform::writeWavFile(work / "bursts.wav", bursts(call + 5));

  for (auto _ : state) {
    zuvo::tools::VoiceStandIns standIns;
    std::string error;
    if (!standIns.start(error)) {
      state.SkipWithError(("stand-ins: " + error).c_str());
      break;
    }
    standIns.writeClientHome(work / "a", "5550001");
    standIns.writeClientHome(work / "b", "5550002");
    HeadlessClientProcess a(ZUVO_BIN, work / "a", {"--mic", (work / "bursts.wav").string(), "--marks"}, work / "a.log");
    HeadlessClientProcess b(ZUVO_BIN, work / "b", {"--speaker", (work / "b.wav").string(), "--marks"}, work / "b.log");
    if (!standIns.control().waitForRegistration("us#5550001", 15) ||
        !standIns.control().waitForRegistration("us#5550002", 15)) {
      state.SkipWithError("the clients did not register");
      break;
    }
    a.send("talk 5550002");
    if (!a.waitFor("SESSION_DID_START", 15) || !b.waitFor("SESSION_DID_START", 15) || !a.waitFor("mic-onset", 5)) {
      state.SkipWithError(("no call: " + a.transcript()).c_str());
      break;
    }
    const double a0 = HeadlessClientProcess::cpuSeconds(a.pid());
    const double b0 = HeadlessClientProcess::cpuSeconds(b.pid());
    const double r0 = threadCpuSeconds(zuvo::services::MediaRelayStandIn::kThreadName);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(call));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double a1 = HeadlessClientProcess::cpuSeconds(a.pid());
    const double b1 = HeadlessClientProcess::cpuSeconds(b.pid());
    const double r1 = threadCpuSeconds(zuvo::services::MediaRelayStandIn::kThreadName);
    const double rssA = static_cast<double>(HeadlessClientProcess::residentBytes(a.pid()));
    const double rssB = static_cast<double>(HeadlessClientProcess::residentBytes(b.pid()));
    const double peakB = static_cast<double>(HeadlessClientProcess::peakResidentBytes(b.pid()));
    a.send("release");
    b.waitFor("sound", 3, "singlebeep");
    a.quit(10);
    b.quit(10);

    // Each onset at A's microphone, paired with the first onset at B's loudspeaker after it.
    std::vector<double> latencies;
    const auto spoken = a.events("mic-onset");
    const auto heard = b.events("speaker-onset");
    for (const auto& s : spoken) {
      auto h = std::find_if(heard.begin(), heard.end(), [&](const auto& l) { return l.time > s.time; });
      if (h != heard.end() && h->time - s.time < kBurstEverySeconds) latencies.push_back(h->time - s.time);
    }
    state.counters["cpu_per_s_A"] = (a1 - a0) / seconds;
    state.counters["cpu_per_s_B"] = (b1 - b0) / seconds;
    state.counters["cpu_per_s_relay"] = (r1 - r0) / seconds;
    state.counters["rss_A_MB"] = rssA / 1e6;
    state.counters["rss_B_MB"] = rssB / 1e6;
    state.counters["rss_B_peak_MB"] = peakB / 1e6;
    state.counters["m2e_median_ms"] = 1000 * quantile(latencies, 0.5);
    state.counters["m2e_p95_ms"] = 1000 * quantile(latencies, 0.95);
    state.counters["m2e_min_ms"] = latencies.empty() ? 0 : 1000 * *std::min_element(latencies.begin(), latencies.end());
    if (std::getenv("ZUVO_BENCH_VERBOSE")) {
      for (std::size_t i = 0; i < latencies.size(); ++i)
        std::fprintf(stderr, "m2e %zu %.1f ms\n", i, 1000 * latencies[i]);
    }
    state.counters["m2e_max_ms"] = latencies.empty() ? 0 : 1000 * *std::max_element(latencies.begin(), latencies.end());
    state.counters["budget_ms"] = 1000 * kBudgetSeconds;
    state.counters["onsets_sent"] = static_cast<double>(spoken.size());
    state.counters["onsets_heard"] = static_cast<double>(latencies.size());
    state.counters["call_s"] = seconds;
  }
  std::filesystem::remove_all(work);
}
BENCHMARK(VoiceCallThroughRelay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
