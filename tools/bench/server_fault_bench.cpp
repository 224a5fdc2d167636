// A `zuvo --headless` client against servers that misbehave, one case at a time, each measured for
// a window of real time after the client has started:
//   closing-control  the control server answers every registration and then closes the connection:
//                    connections the client opens in the window (and its CPU)
//   empty-push       the push service answers every held request at once with an empty list:
//                    requests a second
//   flood-push       the push service's first answer carries 10,000 alert pushes: the client's
//                    resident memory before the answer, at the end of the window and its peak
//                    (a run is cut short when the client passes --rss-cap MB)
// Each prints min/median/max over the runs.
//
//   server_fault_bench [--case NAME|all] [--runs N] [--seconds S] [--zuvo PATH] [--rss-cap MB]
// Defaults: all cases, 3 runs, 15 s (flood-push: 30 s), the zuvo binary of this build, 3000 MB.

#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/bench/BenchStats.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

namespace {

using zuvo::tools::HeadlessClientProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* kNumber = "5550001";
constexpr const char* kUserKey = "us#5550001";

// A push service of this bench: registers any device, and answers the held requests as the case
// wants. Counts the held requests.
class FakePushService {
public:
  enum class Mode { EmptyAtOnce, FloodOnce };

  explicit FakePushService(Mode mode) : mode_(mode) {
    server_.Get("/push/register", [](const httplib::Request&, httplib::Response& rs) {
      rs.set_content("{\"token\": \"" + std::string(64, 'a') + "\"}", "application/json");
    });
    server_.Post("/push/register", [](const httplib::Request&, httplib::Response& rs) {
      rs.set_content("{\"token\": \"" + std::string(64, 'a') + "\"}", "application/json");
    });
    server_.Get("/push/pending",
                [](const httplib::Request&, httplib::Response& rs) { rs.set_content("[]", "application/json"); });
    server_.Get("/push/next", [this](const httplib::Request& rq, httplib::Response& rs) {
      const long n = ++requests_;
      if (mode_ == Mode::FloodOnce && n == 1) {
        floodAt_ = Clock::now();
        rs.set_content(flood(10000), "application/json");
        return;
      }
      if (mode_ == Mode::FloodOnce) {
        // Later requests are held as asked (bounded), released at stop.
        double wait = rq.has_param("wait") ? std::atof(rq.get_param_value("wait").c_str()) : 0;
        wait = std::clamp(wait, 0.0, 120.0);
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::duration<double>(wait), [this] { return stopping_; });
      }
      rs.set_content("[]", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 2000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakePushService() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    cv_.notify_all();
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  long requests() const { return requests_.load(); }
  bool flooded() const { return requests_.load() > 0; }

private:
  static std::string flood(int count) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
      if (i) out += ",";
      out += "{\"aps\":{\"alert\":{\"loc-key\":\"Missed ZuVO chat from %@\",\"loc-args\":[\"Peer " +
             std::to_string(i % 50) + "\"]}},\"MISSED_ZUVO_SRC\":\"55502" + std::to_string(10 + i % 50) +
             "\",\"MISSED_ZUVO_DESTS\":[\"" + kNumber + "\"],\"MISSED_ZUVO_TYPE\":1}";
    }
    return out + "]";
  }

  const Mode mode_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<long> requests_{0};
  Clock::time_point floodAt_{};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stopping_ = false;
};

void writeHome(const std::filesystem::path& home, zuvo::tools::VoiceStandIns& standIns, int pushPort) {
  standIns.writeClientHome(home, kNumber);
  std::ofstream(home / "settings.json", std::ios::trunc)
      << "{\"discoveryHost\": \"127.0.0.1:" << standIns.discovery().port()
      << "\", \"lookupHost\": \"127.0.0.1:9\", \"pushHost\": \"127.0.0.1:" << pushPort << "\"}\n";
}

using zuvo::tools::Stats;
using zuvo::tools::stats;

void print(const char* name, const std::vector<double>& values, const char* unit) {
  const Stats s = stats(values);
  std::printf("  %-22s min %10.2f  median %10.2f  max %10.2f  %s\n", name, s.min, s.median, s.max, unit);
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

struct Options {
  std::filesystem::path zuvo = ZUVO_BIN;
  std::filesystem::path work;
  int runs = 3;
  double seconds = 0;  // 0: the case's own
  double rssCapMB = 3000;
};

// A fresh home against the stand-ins (the push service at `pushPort`) and the client started on it.
std::unique_ptr<HeadlessClientProcess> startClient(const Options& o, zuvo::tools::VoiceStandIns& standIns, int pushPort,
                                                   std::string& error) {
  std::filesystem::remove_all(o.work);
  writeHome(o.work / "home", standIns, pushPort);
  auto client = std::make_unique<HeadlessClientProcess>(o.zuvo, o.work / "home", std::vector<std::string>{},
                                                        o.work / "client.log");
  if (client->started()) return client;
  error = "cannot start " + o.zuvo.string();
  return nullptr;
}

bool closingControl(const Options& o, std::vector<double>& connections, std::vector<double>& cpu, std::string& error) {
  zuvo::tools::VoiceStandIns standIns;
  if (!standIns.start(error)) return false;
  standIns.control().setCloseAfterRegistration(true);
  const auto c0 = standIns.control().counters().connectionsAccepted;
  const auto client = startClient(o, standIns, 9, error);
  if (!client) return false;
  // The window starts with the client's first connection.
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (standIns.control().counters().connectionsAccepted == c0 && Clock::now() < until) sleepFor(0.01);
  const double seconds = o.seconds > 0 ? o.seconds : 15;
  const auto c1 = standIns.control().counters().connectionsAccepted;
  const double cpu0 = HeadlessClientProcess::cpuSeconds(client->pid());
  sleepFor(seconds);
  const auto c2 = standIns.control().counters().connectionsAccepted;
  const double cpu1 = HeadlessClientProcess::cpuSeconds(client->pid());
  connections.push_back(static_cast<double>(c2 - c1 + 1));
  cpu.push_back((cpu1 - cpu0) * 100.0 / seconds);
  client->quit(10);
  standIns.stop();
  return true;
}

bool emptyPush(const Options& o, std::vector<double>& perSecond, std::vector<double>& cpu, std::string& error) {
  zuvo::tools::VoiceStandIns standIns;
  if (!standIns.start(error)) return false;
  FakePushService push(FakePushService::Mode::EmptyAtOnce);
  const auto client = startClient(o, standIns, push.port(), error);
  if (!client) return false;
  if (!standIns.control().waitForRegistration(kUserKey, 20)) {
    error = "the client did not register";
    return false;
  }
  const double seconds = o.seconds > 0 ? o.seconds : 15;
  const long r0 = push.requests();
  const double cpu0 = HeadlessClientProcess::cpuSeconds(client->pid());
  sleepFor(seconds);
  const long r1 = push.requests();
  const double cpu1 = HeadlessClientProcess::cpuSeconds(client->pid());
  perSecond.push_back(static_cast<double>(r1 - r0) / seconds);
  cpu.push_back((cpu1 - cpu0) * 100.0 / seconds);
  client->quit(10);
  standIns.stop();
  return true;
}

bool floodPush(const Options& o, std::vector<double>& before, std::vector<double>& after, std::vector<double>& peak,
               std::string& error) {
  zuvo::tools::VoiceStandIns standIns;
  if (!standIns.start(error)) return false;
  FakePushService push(FakePushService::Mode::FloodOnce);
  const auto client = startClient(o, standIns, push.port(), error);
  if (!client) return false;
  // The flood is the answer to the first held request, which follows the launch at once: the
  // memory before it is that of the launch (read as soon as the process is there).
  const auto until = Clock::now() + std::chrono::seconds(20);
  double rss0 = 0;
  while (!push.flooded() && Clock::now() < until) {
    rss0 = std::max(rss0, static_cast<double>(HeadlessClientProcess::residentBytes(client->pid())) / 1e6);
    sleepFor(0.005);
  }
  if (!push.flooded()) {
    error = "the client never asked for pushes";
    return false;
  }
  const double seconds = o.seconds > 0 ? o.seconds : 30;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  double rss = 0;
  while (Clock::now() < end) {
    rss = static_cast<double>(HeadlessClientProcess::residentBytes(client->pid())) / 1e6;
    if (rss > o.rssCapMB) {
      std::printf("  (run cut short: %.0f MB passed the %.0f MB cap)\n", rss, o.rssCapMB);
      break;
    }
    sleepFor(0.1);
  }
  before.push_back(rss0);
  after.push_back(rss);
  peak.push_back(static_cast<double>(HeadlessClientProcess::peakResidentBytes(client->pid())) / 1e6);
  if (client->quit(10) < 0) std::printf("  (the client had to be killed at quit)\n");
  standIns.stop();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string which = "all";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--case") {
      which = value();
    } else if (a == "--runs") {
      o.runs = std::max(1, std::atoi(value().c_str()));
    } else if (a == "--seconds") {
      o.seconds = std::max(1.0, std::atof(value().c_str()));
    } else if (a == "--zuvo") {
      o.zuvo = value();
    } else if (a == "--rss-cap") {
      o.rssCapMB = std::max(100.0, std::atof(value().c_str()));
    } else {
      std::fprintf(stderr,
                   "usage: server_fault_bench [--case closing-control|empty-push|flood-push|all] [--runs N] "
                   "[--seconds S] [--zuvo PATH] [--rss-cap MB]\n");
      return 2;
    }
  }
  o.work = std::filesystem::temp_directory_path() / ("zuvo-fault-bench-" + std::to_string(getpid()));
  std::string error;
  auto failed = [&](const char* name) {
    std::fprintf(stderr, "%s failed: %s\n", name, error.c_str());
    return 1;
  };
  if (which == "all" || which == "closing-control") {
    std::vector<double> connections, cpu;
    for (int r = 0; r < o.runs; ++r)
      if (!closingControl(o, connections, cpu, error)) return failed("closing-control");
    std::printf("closing-control: a control server that closes after answering each registration, %d runs of %.0f s\n",
                o.runs, o.seconds > 0 ? o.seconds : 15);
    print("connections", connections, "in the window");
    print("client_cpu", cpu, "% of a core");
  }
  if (which == "all" || which == "empty-push") {
    std::vector<double> perSecond, cpu;
    for (int r = 0; r < o.runs; ++r)
      if (!emptyPush(o, perSecond, cpu, error)) return failed("empty-push");
    std::printf("empty-push: a push service that answers every request at once with [], %d runs of %.0f s\n", o.runs,
                o.seconds > 0 ? o.seconds : 15);
    print("requests_per_s", perSecond, "/s");
    print("client_cpu", cpu, "% of a core");
  }
  if (which == "all" || which == "flood-push") {
    std::vector<double> before, after, peak;
    for (int r = 0; r < o.runs; ++r)
      if (!floodPush(o, before, after, peak, error)) return failed("flood-push");
    std::printf("flood-push: 10,000 alert pushes in one answer, %d runs of %.0f s\n", o.runs,
                o.seconds > 0 ? o.seconds : 30);
    print("rss_before_MB", before, "MB");
    print("rss_after_MB", after, "MB");
    print("rss_peak_MB", peak, "MB");
  }
  std::filesystem::remove_all(o.work);
  return 0;
}
