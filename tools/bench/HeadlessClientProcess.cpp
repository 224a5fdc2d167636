/*
 * Spawns a child with its standard input and output on pipes, then lets a reader thread turn the
 * output into parsed lines that callers search or wait for. The lines and the end-of-output flag
 * are shared under one mutex, and a condition variable wakes waiters after each read. Sending and
 * the exit bookkeeping take no lock, so they belong on one controlling thread. When the pipes or
 * the spawn fail, the object stays inert: sends do nothing and the exit status is -1.
 */
#include "tools/bench/HeadlessClientProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zuvo::tools {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(double seconds) {
  return Clock::now() + std::chrono::microseconds(static_cast<long long>(seconds * 1e6));
}

// Splits at the first two blanks only, so the detail keeps its own: "1.5 chat hello there" gives
// time 1.5, event "chat" and detail "hello there". Text without a blank yields just a time, 0 if
// it is not a number.
HeadlessClientProcess::Line parseLine(const std::string& text) {
  HeadlessClientProcess::Line line;
  const std::size_t space = text.find(' ');
  line.time = std::strtod(text.substr(0, space).c_str(), nullptr);
  if (space == std::string::npos) return line;
  const std::size_t second = text.find(' ', space + 1);
  line.event = text.substr(space + 1, second == std::string::npos ? std::string::npos : second - space - 1);
  if (second != std::string::npos) line.detail = text.substr(second + 1);
  return line;
}

}  // namespace

HeadlessClientProcess::HeadlessClientProcess(const std::filesystem::path& binary, const std::filesystem::path& home,
                                             const std::vector<std::string>& extraArgs,
                                             const std::filesystem::path& log) {
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps the parent's pipe ends out of the child; the dup2 actions below make
  // copies without that flag, so only the standard streams survive the exec.
  if (pipe2(toChild, O_CLOEXEC) != 0) return;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  std::vector<std::string> args = {binary.string(), "--headless", "--home", home.string()};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the child's ends: while it held the write end of the output
  // pipe, the reader would never see end of file.
  close(toChild[0]);
  close(fromChild[1]);
  if (pid <= 0) {
    close(toChild[1]);
    close(fromChild[0]);
    return;
  }
  pid_ = pid;
  in_ = toChild[1];
  out_ = fromChild[0];
  // The thread starts last because readLoop() uses out_ at once.
  reader_ = std::thread([this] { readLoop(); });
}

HeadlessClientProcess::~HeadlessClientProcess() {
  // A reaped pid may already belong to another process, so it is signalled only while the child is
  // still unreaped. Killing comes before the join, since the reader blocks until the output
  // closes, and out_ is closed only once the reader has stopped using it.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  if (reader_.joinable()) reader_.join();  // the output ends with the process
  if (out_ >= 0) close(out_);
}

void HeadlessClientProcess::readLoop() {
  std::string partial;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buffer, static_cast<std::size_t>(n));
    // The lock is taken after the blocking read, so callers can look at the lines while the child
    // is silent. A read may end mid-line; the rest stays in partial until its newline arrives.
    std::lock_guard lock(mutex_);
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
      lines_.push_back(parseLine(partial.substr(0, end)));
      partial.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  // Lets waitFor() give up at once when the child's output ends instead of sitting out its
  // timeout.
  ended_ = true;
  changed_.notify_all();
}

void HeadlessClientProcess::send(const std::string& command) {
  if (in_ < 0) return;
  const std::string line = command + "\n";
  std::size_t done = 0;
  // A pipe may accept only part of the line, so writing resumes where it stopped. An error
  // abandons the rest without telling the caller.
  while (done < line.size()) {
    const ssize_t n = write(in_, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

std::optional<HeadlessClientProcess::Line> HeadlessClientProcess::waitFor(std::string_view event, double seconds,
                                                                          std::string_view detail, std::size_t from) {
  std::unique_lock lock(mutex_);
  std::size_t next = from;
  std::optional<Line> found;
  // The predicate runs under the lock, and next persists between wakeups, so each line is examined
  // once. An empty detail matches any line. The predicate is also true at the end of output, so
  // the result comes from found and not from the wait itself.
  changed_.wait_until(lock, deadlineIn(seconds), [&] {
    for (; next < lines_.size(); ++next) {
      const Line& l = lines_[next];
      if (l.event == event && l.detail.compare(0, detail.size(), detail) == 0) {
        found = l;
        return true;
      }
    }
    return ended_;
  });
  return found;
}

std::vector<HeadlessClientProcess::Line> HeadlessClientProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<HeadlessClientProcess::Line> HeadlessClientProcess::events(std::string_view event) const {
  std::vector<Line> out;
  std::lock_guard lock(mutex_);
  for (const auto& l : lines_) {
    if (l.event == event) out.push_back(l);
  }
  // Returns copies, so the caller can keep them while the reader goes on appending.
  return out;
}

std::size_t HeadlessClientProcess::lineCount() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::string HeadlessClientProcess::transcript() const {
  std::ostringstream out;
  std::lock_guard lock(mutex_);
  for (const auto& l : lines_) out << l.time << ' ' << l.event << (l.detail.empty() ? "" : " ") << l.detail << '\n';
  return out.str();
}

int HeadlessClientProcess::waitExit(double seconds) {
  if (pid_ <= 0) return -1;
  // The status can be collected from the kernel only once, so later calls return the remembered
  // one.
  if (reaped_) return exitStatus_;
  const auto deadline = deadlineIn(seconds);
  for (;;) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      // Death by a signal is reported as shells do: signal 11 gives 139.
      exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exitStatus_;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid_, SIGKILL);
  // After SIGKILL this blocking wait collects the child, so no zombie remains.
  waitpid(pid_, nullptr, 0);
  reaped_ = true;
  exitStatus_ = -1;
  return -1;
}

int HeadlessClientProcess::quit(double seconds) {
  send("quit");
  return waitExit(seconds);
}

double HeadlessClientProcess::cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold blanks), counted from field 3.
  const std::size_t close = text.rfind(')');
  // No text, as for a process that has gone, counts as 0 seconds.
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    // Fields 14 and 15 are user and system time in clock ticks: 250 and 50 ticks at 100 per second
    // make 3 seconds.
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

std::size_t statusKilobytes(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The match is anchored at the line start and includes the colon, so a longer key with the
    // same beginning does not match. The number parser skips the blanks before the value.
    if (line.rfind(key + ":", 0) == 0) return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return 0;
}

}  // namespace

// The kernel reports kB of 1024 bytes: 2048 becomes 2097152. A missing process or entry gives 0.
std::size_t HeadlessClientProcess::residentBytes(pid_t pid) { return statusKilobytes(pid, "VmRSS") * 1024; }

std::size_t HeadlessClientProcess::peakResidentBytes(pid_t pid) { return statusKilobytes(pid, "VmHWM") * 1024; }

}  // namespace zuvo::tools
