// An idle, connected `zuvo --headless` client: how often its threads wake up, how much CPU it uses
// and how much memory is its own, while nothing happens.
//
// Each run starts the stand-ins (discovery, control, media relay, push and SMS, storage) in this
// process on loopback ephemeral ports, a client with a fresh home, waits for its registration, lets
// it settle and then measures it for the window, twice: with the push stand-in as its push service
// (the client holds a request there), and as the floor with its push service on a closed port (no
// push requests at all). For each:
//   wakeups_per_s   voluntary and involuntary context switches of all its threads
//                   (/proc/PID/task/*/status) per second
//   cpu_ms_per_s    user and system CPU per second
//   private_MB      Private_Clean + Private_Dirty of /proc/PID/smaps_rollup at the end
//   shared_MB       Shared_Clean + Shared_Dirty, the same (library pages count as shared only while
//                   another process maps them too, so private and shared trade places between runs;
//                   priv_dirty_MB, the memory written by the client itself, and pss_MB do not)
// and prints min/median/max over the runs, with the wake-ups of each thread name (median), and the
// wake-ups with the push service against the floor of the same runs (goal: at most 1 a second).
//
//   idle_bench [--runs N] [--seconds S] [--zuvo PATH] [--settle S] [-- extra client arguments]
// Defaults: 5 runs of 30 s, the zuvo binary of this build, 2 s settle.
// Also: `cmake --build --preset default --target bench_idle`.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/bench/BenchStats.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

namespace {

using zuvo::tools::HeadlessClientProcess;

struct ThreadSample {
  std::string name;
  long long switches = 0;  // voluntary and involuntary
};

// Voluntary context switches of every thread of `pid`, by thread id.
std::map<int, ThreadSample> threadSwitches(pid_t pid) {
  std::map<int, ThreadSample> out;
  const std::string dirName = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(dirName.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream status(dirName + "/" + e->d_name + "/status");
    ThreadSample s;
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) {
        s.name = line.substr(5);
        s.name.erase(0, s.name.find_first_not_of(" \t"));
      } else if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        s.switches += std::atoll(line.c_str() + 24);
      } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        s.switches += std::atoll(line.c_str() + 27);
      }
    }
    out[std::atoi(e->d_name)] = s;
  }
  closedir(dir);
  return out;
}

// kB fields of /proc/PID/smaps_rollup.
std::map<std::string, long long> memoryRollup(pid_t pid) {
  std::map<std::string, long long> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream value(line.substr(colon + 1));
    long long kb = 0;
    if (value >> kb) out[line.substr(0, colon)] = kb;
  }
  return out;
}

struct RunResult {
  double wakeupsPerSecond = 0;
  double cpuMsPerSecond = 0;
  double privateMB = 0;
  double privateDirtyMB = 0;
  double sharedMB = 0;
  double pssMB = 0;
  std::map<std::string, double> perThread;  // wake-ups per second by thread name
};

using zuvo::tools::Stats;
using zuvo::tools::stats;

bool runOnce(const std::filesystem::path& zuvo, const std::filesystem::path& work, double seconds, double settle,
             const std::vector<std::string>& extra, bool withPush, RunResult& result, std::string& error) {
  zuvo::tools::VoiceStandIns standIns;
  if (!standIns.start(error)) return false;
  std::filesystem::remove_all(work);
  standIns.writeClientHome(work / "home", "5550001");
  // The push service: the stand-in's, or a closed port for the floor.
  const int pushPort = withPush ? standIns.messaging().port() : 9;
  std::ofstream(work / "home" / "settings.json", std::ios::trunc)
      << "{\"discoveryHost\": \"127.0.0.1:" << standIns.discovery().port()
      << "\", \"lookupHost\": \"127.0.0.1:9\", \"pushHost\": \"127.0.0.1:" << pushPort << "\"}\n";
  HeadlessClientProcess client(zuvo, work / "home", extra, work / "client.log");
  if (!client.started()) {
    error = "cannot start " + zuvo.string();
    return false;
  }
  if (!standIns.control().waitForRegistration("us#5550001", 20)) {
    error = "the client did not register; see " + (work / "client.log").string();
    return false;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(settle));

  const auto before = threadSwitches(client.pid());
  const double cpu0 = HeadlessClientProcess::cpuSeconds(client.pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto after = threadSwitches(client.pid());
  const double cpu1 = HeadlessClientProcess::cpuSeconds(client.pid());
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto memory = memoryRollup(client.pid());

  long long total = 0;
  std::map<std::string, long long> byName;
  for (const auto& [tid, s] : after) {
    auto it = before.find(tid);
    const long long d = s.switches - (it == before.end() ? 0 : it->second.switches);
    total += d;
    byName[s.name] += d;
  }
  result.wakeupsPerSecond = static_cast<double>(total) / elapsed;
  result.cpuMsPerSecond = (cpu1 - cpu0) * 1000.0 / elapsed;
  auto kb = [&](const char* key) {
    auto it = memory.find(key);
    return it == memory.end() ? 0LL : it->second;
  };
  result.privateMB = static_cast<double>(kb("Private_Clean") + kb("Private_Dirty")) / 1024.0;
  result.sharedMB = static_cast<double>(kb("Shared_Clean") + kb("Shared_Dirty")) / 1024.0;
  result.privateDirtyMB = static_cast<double>(kb("Private_Dirty")) / 1024.0;
  result.pssMB = static_cast<double>(kb("Pss")) / 1024.0;
  for (const auto& [name, d] : byName) result.perThread[name] = static_cast<double>(d) / elapsed;
  client.quit(5);
  standIns.stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  double seconds = 30;
  double settle = 2;
  std::filesystem::path zuvo = ZUVO_BIN;
  std::vector<std::string> extra;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--runs") {
      runs = std::max(1, std::atoi(value().c_str()));
    } else if (a == "--seconds") {
      seconds = std::max(1.0, std::atof(value().c_str()));
    } else if (a == "--settle") {
      settle = std::max(0.0, std::atof(value().c_str()));
    } else if (a == "--zuvo") {
      zuvo = value();
    } else if (a == "--") {
      for (++i; i < argc; ++i) extra.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr, "usage: idle_bench [--runs N] [--seconds S] [--settle S] [--zuvo PATH] [-- args]\n");
      return 2;
    }
  }

  const std::filesystem::path work =
      std::filesystem::temp_directory_path() / ("zuvo-idle-bench-" + std::to_string(getpid()));
  std::vector<RunResult> results;  // with the push service
  std::vector<RunResult> floors;   // without one
  for (int r = 0; r < runs; ++r) {
    for (bool withPush : {true, false}) {
      RunResult result;
      std::string error;
      if (!runOnce(zuvo, work, seconds, settle, extra, withPush, result, error)) {
        std::fprintf(stderr, "run %d failed: %s\n", r + 1, error.c_str());
        return 1;
      }
      std::printf("run %d %-9s: %.2f wake-ups/s, %.3f ms CPU/s, private %.2f MB, shared %.2f MB\n", r + 1,
                  withPush ? "push" : "floor", result.wakeupsPerSecond, result.cpuMsPerSecond, result.privateMB,
                  result.sharedMB);
      std::fflush(stdout);
      (withPush ? results : floors).push_back(std::move(result));
    }
  }
  std::filesystem::remove_all(work);

  auto column = [&](auto field) {
    std::vector<double> v;
    for (const auto& r : results) v.push_back(field(r));
    return stats(v);
  };
  auto print = [](const char* name, Stats s, const char* unit) {
    std::printf("%-14s min %8.3f  median %8.3f  max %8.3f  %s\n", name, s.min, s.median, s.max, unit);
  };
  std::printf("idle connected headless client with the push stand-in, %d runs of %.0f s\n", runs, seconds);
  const Stats wakeups = column([](const RunResult& r) { return r.wakeupsPerSecond; });
  std::vector<double> floorValues;
  for (const auto& r : floors) floorValues.push_back(r.wakeupsPerSecond);
  const Stats floor = stats(floorValues);
  print("wakeups_per_s", wakeups, "/s");
  print("floor_wakeups", floor, "/s (no push service)");
  const std::string ratio = floor.median > 0 ? std::to_string(wakeups.median / floor.median) : "n/a (floor 0)";
  std::printf("%-14s %.3f /s over the floor (median), ratio %s; goal: at most 1 wake-up a second: %s\n", "push_cost",
              wakeups.median - floor.median, ratio.c_str(), wakeups.median <= 1.0 ? "met" : "NOT met");
  print("cpu_ms_per_s", column([](const RunResult& r) { return r.cpuMsPerSecond; }), "ms/s");
  print("private_MB", column([](const RunResult& r) { return r.privateMB; }), "MB");
  print("shared_MB", column([](const RunResult& r) { return r.sharedMB; }), "MB");
  print("priv_dirty_MB", column([](const RunResult& r) { return r.privateDirtyMB; }), "MB");
  print("pss_MB", column([](const RunResult& r) { return r.pssMB; }), "MB");
  std::set<std::string> names;
  for (const auto& r : results)
    for (const auto& [n, v] : r.perThread) names.insert(n);
  std::printf("wake-ups per second by thread (median over runs):\n");
  for (const auto& n : names) {
    const Stats s = column([&](const RunResult& r) {
      auto it = r.perThread.find(n);
      return it == r.perThread.end() ? 0.0 : it->second;
    });
    std::printf("  %-16s %8.3f\n", n.c_str(), s.median);
  }
  return 0;
}
