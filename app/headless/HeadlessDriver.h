#pragma once
// The headless driver: `zuvo --headless` reads commands from standard input, one a line (see
// HeadlessDriverCommand), and writes event lines to standard output (see HeadlessDriverOutput), so
// that tests, the demo and a person can drive a real client process.
//
// Input is an fd source on the main run loop, read only when readable, so the loop never blocks on
// it; input that cannot be watched (a regular file, /dev/null) is read a piece per loop turn. Lines
// are taken up to kMaxLineBytes; a longer one is refused whole ("refused: line longer than ..."). Commands run in order on the main
// loop; "wait" holds back the ones behind it. The end of the input stops the reading only: the
// client runs on until "quit" or a termination signal.
//
// Every notification the client posts (see observedNotifications) becomes a line with its name and
// its user info as key=JSON pairs. Own lines: "ready", "command LINE" as each command starts,
// "error TEXT" for a malformed line, "input-closed", "quit", the answers and screen lines of
// HeadlessDriverScreen, and the press lines of
// HeadlessDriverPress ("alert", "toast", "talk-result", "talk-busy").

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless/HeadlessDriverCommand.h"
#include "app/headless/HeadlessDriverOutput.h"
#include "app/headless/HeadlessDriverPress.h"
#include "app/headless/HeadlessDriverScreen.h"
#include "platform/base/Value.h"
#include "platform/runloop/RunLoop.h"

namespace zuvo {

class HeadlessDriver {
public:
  static constexpr std::size_t kMaxLineBytes = 4096;
  static constexpr std::size_t kMaxPendingCommands = 10000;
  static constexpr std::size_t kMaxValueChars = 300;
  // How long stop() waits for a press processing (a session request takes up to 10 s) and for the
  // session thread to end.
  static constexpr double kStopWaitSeconds = 11;

  static const std::vector<std::string>& observedNotifications();
  // "key=JSON" for each user-info entry, blank-separated; long values are cut.
  static std::string describeUserInfo(const platform::ValueDict& userInfo);

  // `quit` is called on the loop's thread when a "quit" command runs.
  HeadlessDriver(platform::RunLoop& loop, std::shared_ptr<HeadlessDriverOutput> output,
                 std::shared_ptr<HeadlessDriverPress> press, std::function<void()> quit);
  ~HeadlessDriver();
  HeadlessDriver(const HeadlessDriver&) = delete;
  HeadlessDriver& operator=(const HeadlessDriver&) = delete;

  // Runs the screen commands (without it they are refused).
  void setScreen(std::shared_ptr<HeadlessDriverScreen> screen) { screen_ = std::move(screen); }

  // Observes the notifications and reads commands from `fd` (not owned, never closed); a negative fd
  // reads nothing (commands come through feed()).
  void start(int fd);
  // Stops reading, ends a running session (waiting for it) and stops observing.
  void stop();

  // Bytes as they come from the input, and its end (loop thread).
  void feed(std::string_view bytes);
  void endOfInput();

  bool inputClosed() const { return inputClosed_; }
  std::size_t pendingCommands() const { return pending_.size(); }

private:
  void readInput();
  void takeLine(std::string_view line);
  void runPending();
  void execute(const HeadlessDriverCommand& command, const std::string& line);

  platform::RunLoop& loop_;
  const std::shared_ptr<HeadlessDriverOutput> output_;
  const std::shared_ptr<HeadlessDriverPress> press_;
  const std::function<void()> quit_;
  std::shared_ptr<HeadlessDriverScreen> screen_;
  // Tells work queued on the loop whether the driver still exists.
  const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  int fd_ = -1;
  std::shared_ptr<platform::FdSource> source_;
  bool started_ = false;
  bool inputClosed_ = false;
  bool quitting_ = false;
  bool observing_ = false;
  bool executing_ = false;  // a command runs (it may turn the loop: no command starts inside it)
  std::string partial_;        // the line being read
  bool skippingLong_ = false;  // the rest of a line that was too long
  struct Pending {
    HeadlessDriverCommand command;
    std::string line;
  };
  std::deque<Pending> pending_;
  std::shared_ptr<platform::Timer> waitTimer_;
};

}  // namespace zuvo
