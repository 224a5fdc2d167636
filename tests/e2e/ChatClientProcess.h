#pragma once
// One chat_e2e_client child process driven through pipes: commands go to its stdin, its stdout is
// read line by line with bounded waits. Its diagnostics go to a log file. The destructor ends the
// process it started (and no other).

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zuvo::testing {

class ChatClientProcess {
public:
  ChatClientProcess(const std::string& binary, const std::filesystem::path& home, const std::string& control,
                    const std::string& number, const std::filesystem::path& log);
  ~ChatClientProcess();
  ChatClientProcess(const ChatClientProcess&) = delete;
  ChatClientProcess& operator=(const ChatClientProcess&) = delete;

  bool running() const { return pid_ > 0; }
  void send(const std::string& command);
  // Reads until a line from index `from` on (read before or new) satisfies `match`, for at most
  // `seconds` of real time.
  bool waitFor(const std::function<bool(const std::string&)>& match, double seconds, size_t from = 0);
  bool waitForLine(const std::string& line, double seconds) {
    return waitFor([&](const std::string& l) { return l == line; }, seconds);
  }
  // Every line read so far.
  const std::vector<std::string>& lines() const { return lines_; }
  // The lines between a "list" command and its "end-list".
  std::vector<std::string> list(double seconds);
  // "quit", then waits for the exit; the exit status, or -1 when it had to be killed.
  int quit(double seconds);

private:
  // Reads what is there within `millis`; false at the end of the output.
  bool readSome(int millis);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string partial_;
  std::vector<std::string> lines_;
};

}  // namespace zuvo::testing
