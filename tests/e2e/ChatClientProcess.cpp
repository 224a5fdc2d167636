/*
 * Runs a client program as a child process and talks to it in lines over two pipes. Nothing is
 * read in the background: output moves from the pipe into the line list only while a wait or the
 * quit loop runs on the caller's thread. Lines are kept for good, so callers note the list's size
 * before a command to tell its answer from older output. The process id doubles as the state: it
 * is positive while there is a child to end and reap.
 */
#include "tests/e2e/ChatClientProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace zuvo::testing {

ChatClientProcess::ChatClientProcess(const std::string& binary, const std::filesystem::path& home,
                                     const std::string& control, const std::string& number,
                                     const std::filesystem::path& log) {
  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps these ends out of other clients started later. A copy held there would
  // keep a pipe open after its owner closed it. The dup2 copies in the child don't inherit the
  // flag.
  if (pipe2(toChild, O_CLOEXEC) != 0) return;
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return;
  }
  // Built before the fork, so the child allocates nothing between fork and exec. `argv` points
  // into these strings, which must stay unchanged until then.
  std::vector<std::string> args = {binary, "--home", home.string(), "--control", control, "--number", number};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string logPath = log.string();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    const int err = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    execv(argv[0], argv.data());
    // Leaves without running the exit handlers or flushing the stream buffers copied from the
    // parent.
    _exit(127);
  }
  // The parent must drop the child's ends; while it held the write end of the output pipe, a read
  // would never report the end.
  close(toChild[0]);
  close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
  if (pid_ < 0) {
    close(in_);
    close(out_);
    in_ = out_ = -1;
  }
}

ChatClientProcess::~ChatClientProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

void ChatClientProcess::send(const std::string& command) {
  if (in_ < 0) return;
  const std::string line = command + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(in_, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

bool ChatClientProcess::readSome(int millis) {
  if (out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  // A quiet interval returns true as well: only the end of the output stops a waiting caller
  // early.
  if (poll(&p, 1, millis) <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(out_, buffer, sizeof buffer);
  if (n <= 0) return false;
  partial_.append(buffer, static_cast<size_t>(n));
  // Reads needn't end at a line break: "ab\ncd" yields the line "ab" and keeps "cd" for the next
  // read.
  for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
    lines_.push_back(partial_.substr(0, end));
    partial_.erase(0, end + 1);
  }
  return true;
}

bool ChatClientProcess::waitFor(const std::function<bool(const std::string&)>& match, double seconds, size_t from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (size_t checked = from;;) {
    for (; checked < lines_.size(); ++checked) {
      if (match(lines_[checked])) return true;
    }
    // Tested after the scan, so a line already read matches even with a wait of 0 seconds.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!readSome(20)) {
      return std::any_of(lines_.begin() + static_cast<std::ptrdiff_t>(std::min(checked, lines_.size())), lines_.end(),
                         match);
    }
  }
}

std::vector<std::string> ChatClientProcess::list(double seconds) {
  const size_t from = lines_.size();
  send("list");
  const bool ended = waitFor([](const std::string& l) { return l == "end-list"; }, seconds, from);
  std::vector<std::string> out;
  if (!ended) return out;
  const auto end = std::find(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end(), "end-list");
  for (auto it = lines_.begin() + static_cast<std::ptrdiff_t>(from); it != end; ++it) {
    if (it->rfind("message ", 0) == 0) out.push_back(*it);
  }
  return out;
}

int ChatClientProcess::quit(double seconds) {
  if (pid_ <= 0) return -1;
  send("quit");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // Keeps emptying the pipe, since a child blocked on a full one could not exit.
    readSome(10);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // A signal death maps above 128, such as 134 for signal 6, so it can't pass for exit status
      // 0.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

}  // namespace zuvo::testing
