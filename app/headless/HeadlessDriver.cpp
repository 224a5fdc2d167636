/*
 * Bytes reach feed() either from readInput() or directly from a caller, and are cut there into
 * lines. takeLine() parses each line and only queues it; runPending() then starts the queued
 * commands one after another through execute(). Notifications take a separate path, from the
 * notification center straight to the output. Callbacks left on the loop hold a shared flag and
 * check it before they touch the driver, because they can run after it is destroyed.
 */
#include "app/headless/HeadlessDriver.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/base/ValueJson.h"
#include "platform/foundation/NotificationCenter.h"

namespace zuvo {

namespace {

constexpr std::size_t kReadBytes = 4096;

}  // namespace

// start() registers one observer per name in this list, so a name added here gets its event line
// without further code.
const std::vector<std::string>& HeadlessDriver::observedNotifications() {
  static const std::vector<std::string> names = {
      // control channel
      "Connecting",
      "Connected",
      "ContactsNotOnZuvo",
      // voice session and voice notes
      "SESSION_DID_START",
      "SESSION_DID_END",
      "SIMUL_TALK_DETECTED",
      "DID_FINISH_PLAYING_AUDIO_FILE_NOTIFICATION",
      // chat manager
      "DID_RECEIVE_CHAT_NOTIFICATION",
      "DID_DELIVER_CHAT_NOTIFICATION",
      "DID_FAIL_TO_CONFIRM_CHAT_DELIVERY_NOTIFICATION",
      // contacts store
      "DID_FINISH_CONTACT_UPDATE_NOTIFICATION",
  };
  return names;
}

std::string HeadlessDriver::describeUserInfo(const platform::ValueDict& userInfo) {
  std::string out;
  for (const auto& [key, value] : userInfo) {
    std::string text = platform::toJsonText(value);
    // The limit applies to the JSON text, quotes included: 350 bytes come out as the first 300
    // plus three dots.
    if (text.size() > kMaxValueChars) text = text.substr(0, kMaxValueChars) + "...";
    if (!out.empty()) out += ' ';
    out += key + "=" + text;
  }
  return out;
}

HeadlessDriver::HeadlessDriver(platform::RunLoop& loop, std::shared_ptr<HeadlessDriverOutput> output,
                               std::shared_ptr<HeadlessDriverPress> press, std::function<void()> quit)
    : loop_(loop), output_(std::move(output)), press_(std::move(press)), quit_(std::move(quit)) {}

// Clearing the flag turns reads still queued on the loop, and a late wait callback, into no-ops.
HeadlessDriver::~HeadlessDriver() {
  stop();
  *alive_ = false;
}

void HeadlessDriver::start(int fd) {
  if (started_) return;
  started_ = true;
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const auto& name : observedNotifications()) {
    // Captures the output and not the driver; `this` serves only as the key by which stop()
    // removes the observers.
    center.addObserver(this, name, nullptr, [output = output_](const platform::Notification& n) {
      output->event(n.name, describeUserInfo(n.userInfo));
    });
  }
  observing_ = true;
  fd_ = fd;
  if (fd_ >= 0) {
    // A background process reading its terminal would be stopped; it gets an error instead.
    if (::isatty(fd_)) std::signal(SIGTTIN, SIG_IGN);
    source_ = loop_.addFdSource(fd_, platform::kFdReadable, [this](unsigned) { readInput(); });
    if (!source_->isAttached()) {
      // Not pollable: a regular file or a device like /dev/null, whose reads do not block.
      source_.reset();
      loop_.perform([this, alive = alive_] {
        if (*alive) readInput();
      });
    }
  }
  output_->event("ready", HeadlessDriverCommand::usage());
}

void HeadlessDriver::readInput() {
  if (inputClosed_ || fd_ < 0) return;
  char buffer[kReadBytes];
  const ssize_t n = ::read(fd_, buffer, sizeof buffer);
  // These errors mean no data at the moment, not the end. Other errors end the input just as a
  // zero-byte read does, among them the EIO a background process gets from its terminal once
  // SIGTTIN is ignored.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    endOfInput();
    return;
  }
  feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  // Without a source nothing announces more data, so each read queues the next one and other loop
  // work gets its turn in between.
  if (!source_ && !inputClosed_) {
    loop_.perform([this, alive = alive_] {
      if (*alive) readInput();
    });
  }
}

void HeadlessDriver::feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    // Pieces of a refused line are dropped up to and including its newline; the line after it is
    // read normally.
    if (skippingLong_) {
      if (end != std::string_view::npos) skippingLong_ = false;
    } else if (partial_.size() + piece.size() > kMaxLineBytes) {
      output_->event("refused:", "line longer than " + std::to_string(kMaxLineBytes) + " bytes; ignored");
      partial_.clear();
      // With 4000 bytes held, a piece of 97 makes 4097 and is refused. If that piece ended in a
      // newline the line is already over, and there is nothing left to skip.
      skippingLong_ = end == std::string_view::npos;
    } else {
      partial_.append(piece);
      if (end != std::string_view::npos) {
        const std::string line = std::move(partial_);
        // A moved-from string has no specified content, so it is emptied explicitly before the
        // next line is collected.
        partial_.clear();
        takeLine(line);
      }
    }
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  // Commands start only after all the bytes are split, so a command that turns the loop and brings
  // in more input finds partial_ consistent.
  runPending();
}

void HeadlessDriver::endOfInput() {
  if (inputClosed_) return;
  // A last line without a newline still counts as a command.
  if (!partial_.empty() && !skippingLong_) {
    const std::string line = std::move(partial_);
    partial_.clear();
    takeLine(line);
  }
  inputClosed_ = true;
  if (source_) {
    source_->remove();
    source_.reset();
  }
  output_->event("input-closed", "the client runs on until quit or a termination signal");
  runPending();
}

void HeadlessDriver::takeLine(std::string_view line) {
  auto parsed = HeadlessDriverCommand::parse(line);
  if (!parsed.error.empty()) {
    output_->event("error", parsed.error);
    return;
  }
  if (!parsed.command) return;
  if (pending_.size() >= kMaxPendingCommands) {
    output_->event("error", "too many commands waiting; ignored");
    return;
  }
  // parse() strips the carriage return from its own view only; here it is removed from the text
  // echoed when the command starts.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pending_.push_back({std::move(*parsed.command), std::string(line)});
}

// Called after new input and when a wait ends. A call from inside a running command returns at
// once, and the outer loop picks up whatever was queued meanwhile.
void HeadlessDriver::runPending() {
  if (executing_) return;
  while (!quitting_ && !waitTimer_ && !pending_.empty()) {
    // Taken out of the queue before it runs, since the command may turn the loop and let the queue
    // change.
    Pending next = std::move(pending_.front());
    pending_.pop_front();
    executing_ = true;
    execute(next.command, next.line);
    executing_ = false;
  }
}

void HeadlessDriver::execute(const HeadlessDriverCommand& command, const std::string& line) {
  output_->event("command", line);
  if (command.isScreenCommand()) {
    if (screen_) {
      screen_->run(command);
    } else {
      output_->event("refused:", "this client shows no screens");
    }
    return;
  }
  using Kind = HeadlessDriverCommand::Kind;
  switch (command.kind) {
    case Kind::Talk: press_->talk(command.numbers); break;
    case Kind::Press: press_->press(); break;
    case Kind::Release: press_->release(); break;
    case Kind::End: press_->endSession(); break;
    case Kind::Help: output_->event("help", HeadlessDriverCommand::usage()); break;
    case Kind::Wait:
      waitTimer_ = loop_.addTimer(command.seconds, false, [this, alive = alive_](platform::Timer&) {
        if (!*alive) return;
        // A set timer is what holds the queue back, so it must be cleared before runPending() or
        // nothing would start.
        waitTimer_.reset();
        runPending();
      });
      break;
    case Kind::Quit:
      quitting_ = true;
      output_->event("quit");
      if (quit_) quit_();
      break;
    default: break;
  }
}

// Input and the wait timer go first, so neither starts further commands. The observers go last, so
// that notifications posted while the session ends still become event lines. Each of the two waits
// has its own time limit.
void HeadlessDriver::stop() {
  if (!started_) return;
  started_ = false;
  if (source_) {
    source_->remove();
    source_.reset();
  }
  if (waitTimer_) {
    waitTimer_->invalidate();
    waitTimer_.reset();
  }
  press_->waitIdle(kStopWaitSeconds);
  press_->endSessionAndWait(kStopWaitSeconds);
  if (observing_) {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    observing_ = false;
  }
}

}  // namespace zuvo
