// chat_load_bench: how long the real client takes to load its saved chats at start, and what memory
// they cost. Starts `zuvo --headless` on a home filled with N chats of M messages (made with
// chat_fixture) and on an empty home, in turn, and for each start measures the time from the
// process start to its "loaded N chats" log line and its memory at that moment (resident, and
// private and shared apart, from /proc). Prints min/median/max of each figure and of the
// differences full - empty taken pair by pair.
//
//   chat_load_bench [--chats N] [--messages M] [--runs R] [--keep DIR]
//
// Each start is ended (SIGTERM, then SIGKILL) by this tool; waits are bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Memory {
  double rssMb = 0;
  double privateMb = 0;
  double sharedMb = 0;
};

struct Start {
  double seconds = 0;
  Memory memory;
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// kB figures of /proc/PID/smaps_rollup (and VmRSS of status).
Memory memoryOf(pid_t pid) {
  Memory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double kb = 0;
  std::string unit;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (!(fields >> key >> kb)) continue;
    if (key == "Rss:") m.rssMb = kb / 1024;
    if (key == "Private_Clean:" || key == "Private_Dirty:") m.privateMb += kb / 1024;
    if (key == "Shared_Clean:" || key == "Shared_Dirty:") m.sharedMb += kb / 1024;
  }
  return m;
}

// Runs one start and ends it; nullopt when the line did not come within `timeout` seconds.
std::optional<Start> runOnce(const fs::path& zuvo, const fs::path& home, const std::string& expected,
                             double timeout) {
  int err[2];
  int in[2];
  if (pipe2(err, O_CLOEXEC) != 0) return std::nullopt;
  if (pipe2(in, O_CLOEXEC) != 0) {
    close(err[0]);
    close(err[1]);
    return std::nullopt;
  }
  const double t0 = now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(err[1], 2);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 1);
    execl(zuvo.c_str(), zuvo.c_str(), "--headless", "--home", home.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  close(in[0]);
  std::optional<Start> result;
  std::string buffer;
  char chunk[4096];
  while (pid > 0 && now() - t0 < timeout) {
    pollfd p{err[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = read(err[0], chunk, sizeof chunk);
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    if (buffer.find(expected) != std::string::npos) {
      Start s;
      s.seconds = now() - t0;
      s.memory = memoryOf(pid);
      result = s;
      break;
    }
  }
  if (pid > 0) {
    kill(pid, SIGTERM);
    // Keep the pipe drained while it stops; at most 5 s, then it is killed.
    bool reaped = false;
    for (int i = 0; i < 50 && !reaped; ++i) {
      pollfd p{err[0], POLLIN, 0};
      if (poll(&p, 1, 100) > 0 && read(err[0], chunk, sizeof chunk) <= 0) {
        // output closed
      }
      reaped = waitpid(pid, nullptr, WNOHANG) == pid;
    }
    if (!reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  close(err[0]);
  close(in[1]);
  if (!result) std::fprintf(stderr, "chat_load_bench: no \"%s\" within %.0f s\n", expected.c_str(), timeout);
  return result;
}

struct Figure {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  std::string text(const char* format) const {
    if (values.empty()) return "-";
    std::vector<double> v = values;
    std::sort(v.begin(), v.end());
    char out[160];
    const double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    std::string f = std::string(format) + " / " + format + " / " + format;
    std::snprintf(out, sizeof out, f.c_str(), v.front(), median, v.back());
    return out;
  }
};

int usage() {
  std::fputs("usage: chat_load_bench [--chats N] [--messages M] [--runs R] [--keep DIR]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long chats = 1000;
  long messages = 100;
  int runs = 5;
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--chats") {
      chats = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--messages") {
      messages = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--runs") {
      runs = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    } else if (arg == "--keep") {
      keep = argv[++i];
    } else {
      return usage();
    }
  }
  if (chats < 0 || messages < 0 || runs < 1 || runs > 50) return usage();

  std::string templ = (fs::temp_directory_path() / "zuvo-chat-load-XXXXXX").string();
  if (!mkdtemp(templ.data())) return 1;
  const fs::path root = templ;
  const fs::path full = keep.empty() ? root / "full" : fs::path(keep);
  const fs::path empty = root / "empty";
  fs::create_directories(empty);

  int rc = 0;
  if (!fs::exists(full / "Documents" / "chats")) {
    const std::string fill = std::string(ZUVO_CHAT_FIXTURE) + " --home '" + full.string() + "' --chats " +
                             std::to_string(chats) + " --messages " + std::to_string(messages) + " >/dev/null";
    if (std::system(fill.c_str()) != 0) {
      std::fprintf(stderr, "chat_load_bench: the fixture failed\n");
      rc = 1;
    }
  }
  std::uintmax_t archiveBytes = 0;
  std::error_code ec;
  for (fs::directory_iterator it(full / "Documents" / "chats", ec), end; !ec && it != end; it.increment(ec))
    archiveBytes += it->file_size(ec);

  // The empty home gets the same own identity, so both starts take the same road.
  fs::create_directories(empty);
  fs::copy_file(full / "preferences.json", empty / "preferences.json", fs::copy_options::overwrite_existing, ec);

  Figure fullTime, emptyTime, deltaTime, fullRss, emptyRss, deltaRss, fullPrivate, emptyPrivate, deltaPrivate,
      fullShared, emptyShared, deltaShared;
  const std::string fullLine = "loaded " + std::to_string(chats) + " chats";
  for (int r = 0; r < runs && rc == 0; ++r) {
    auto e = runOnce(ZUVO_BIN, empty, "loaded 0 chats", 60);
    auto f = runOnce(ZUVO_BIN, full, fullLine, 60);
    if (!e || !f) {
      rc = 1;
      break;
    }
    emptyTime.add(e->seconds);
    fullTime.add(f->seconds);
    deltaTime.add(f->seconds - e->seconds);
    emptyRss.add(e->memory.rssMb);
    fullRss.add(f->memory.rssMb);
    deltaRss.add(f->memory.rssMb - e->memory.rssMb);
    emptyPrivate.add(e->memory.privateMb);
    fullPrivate.add(f->memory.privateMb);
    deltaPrivate.add(f->memory.privateMb - e->memory.privateMb);
    emptyShared.add(e->memory.sharedMb);
    fullShared.add(f->memory.sharedMb);
    deltaShared.add(f->memory.sharedMb - e->memory.sharedMb);
  }
  if (rc == 0) {
    std::printf("%ld chats x %ld messages, %.1f MB of archives, %d runs (min / median / max)\n", chats, messages,
                static_cast<double>(archiveBytes) / (1 << 20), runs);
    std::printf("%-22s %-28s %-28s %-28s\n", "", "empty home", "full home", "full - empty (pairwise)");
    std::printf("%-22s %-28s %-28s %-28s\n", "start to line, s", emptyTime.text("%.3f").c_str(),
                fullTime.text("%.3f").c_str(), deltaTime.text("%.3f").c_str());
    std::printf("%-22s %-28s %-28s %-28s\n", "resident, MB", emptyRss.text("%.1f").c_str(),
                fullRss.text("%.1f").c_str(), deltaRss.text("%.1f").c_str());
    std::printf("%-22s %-28s %-28s %-28s\n", "private, MB", emptyPrivate.text("%.1f").c_str(),
                fullPrivate.text("%.1f").c_str(), deltaPrivate.text("%.1f").c_str());
    std::printf("%-22s %-28s %-28s %-28s\n", "shared, MB", emptyShared.text("%.1f").c_str(),
                fullShared.text("%.1f").c_str(), deltaShared.text("%.1f").c_str());
  }
  fs::remove_all(root, ec);
  return rc;
}
