#pragma once
// One `zuvo --headless` child process driven through pipes: commands go to its standard input, its
// event lines are read by a thread of this object as they come and kept, and its diagnostics go to
// a log file. Waits are bounded in real time. The destructor ends the process it started (and no
// other). Also reads a process's CPU time and resident memory from /proc.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zuvo::tools {

class HeadlessClientProcess {
public:
  // One event line: "<time> <event>[ <detail>]".
  struct Line {
    double time = 0;
    std::string event;
    std::string detail;
  };

  // Runs `binary --headless --home HOME` with `extraArgs` after it.
  HeadlessClientProcess(const std::filesystem::path& binary, const std::filesystem::path& home,
                        const std::vector<std::string>& extraArgs, const std::filesystem::path& log);
  ~HeadlessClientProcess();
  HeadlessClientProcess(const HeadlessClientProcess&) = delete;
  HeadlessClientProcess& operator=(const HeadlessClientProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  void send(const std::string& command);

  // The first line from index `from` on whose event is `event` (and whose detail begins with
  // `detail`), waiting up to `seconds`; nullopt when none came.
  std::optional<Line> waitFor(std::string_view event, double seconds, std::string_view detail = {},
                              std::size_t from = 0);
  std::vector<Line> lines() const;
  std::vector<Line> events(std::string_view event) const;
  std::size_t lineCount() const;
  std::string transcript() const;

  // "quit" and the wait for the exit: the exit status, or -1 when it had to be killed.
  int quit(double seconds);
  // The wait for an exit of the process's own (no "quit" sent): the exit status (128 + the signal
  // for a process ended by one), or -1 when it had to be killed at the end of the wait.
  int waitExit(double seconds);

  // Of any process: CPU seconds (user and system) so far; resident memory now and its peak, bytes.
  static double cpuSeconds(pid_t pid);
  static std::size_t residentBytes(pid_t pid);
  static std::size_t peakResidentBytes(pid_t pid);

private:
  void readLoop();

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Line> lines_;
  bool ended_ = false;  // the output reached its end
  int exitStatus_ = -1;
  bool reaped_ = false;
};

}  // namespace zuvo::tools
