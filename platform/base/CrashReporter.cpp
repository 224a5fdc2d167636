/*
 * Prepares what a crash report needs while the process is healthy, then writes the report from a
 * signal handler. Enabling copies the report path and the identifier into static buffers before it
 * installs the handlers, because a handler can neither allocate memory nor take a lock. Ordinary
 * callers share the strings under one mutex; the handler reads only the buffers and atomics.
 */
#include "platform/base/CrashReporter.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>

#include "platform/base/Log.h"

namespace zuvo::platform {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kMaxPath = 4096;
constexpr std::size_t kMaxId = 128;
constexpr int kMaxFrames = 64;

// The handler must not take this lock: the crashed thread may already hold it.
std::mutex gMutex;
std::string gApplicationId;
std::filesystem::path gReportPath;
// Filled before the handlers go in, read only by the handler.
char gPathBuffer[kMaxPath];
// Two buffers for the identifier: a new one is written into the one the handler does not read.
char gIdBuffers[2][kMaxId];
std::atomic<const char*> gId{gIdBuffers[0]};
std::atomic<bool> gEnabled{false};
std::atomic<bool> gHandling{false};

// Room for the handler (the report and backtrace()) when the thread's own stack is used up.
constexpr std::size_t kAltStackBytes = 64 * 1024;

// The calling thread's alternate signal stack; the one it had before is put back at its end.
struct ThreadAltStack {
  ThreadAltStack() {
    stack_t current{};
    // A null first argument only queries the present stack. On this return memory stays null, so
    // the destructor leaves that stack alone.
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // has one
    memory = new (std::nothrow) char[kAltStackBytes];
    if (!memory) return;
    stack_t alt{};
    alt.ss_sp = memory;
    alt.ss_size = kAltStackBytes;
    if (::sigaltstack(&alt, &previous) != 0) {
      delete[] memory;
      memory = nullptr;
    }
  }
  ~ThreadAltStack() {
    // The earlier stack goes back before the memory is freed, or the kernel could still run a
    // handler on freed memory.
    if (!memory) return;
    ::sigaltstack(&previous, nullptr);
    delete[] memory;
  }
  char* memory = nullptr;
  stack_t previous{};
};

// Needs gMutex held, or two writers could pick the same spare buffer. The pointer switches only
// after the copy is complete, terminator included. A 200-byte identifier keeps its first 127
// bytes.
void setIdBuffer(const std::string& id) {
  char* next = gId.load() == gIdBuffers[0] ? gIdBuffers[1] : gIdBuffers[0];
  const std::string cut = id.substr(0, kMaxId - 1);
  memcpy(next, cut.c_str(), cut.size() + 1);
  gId.store(next);
}

void writeText(int fd, const char* text) {
  std::size_t left = strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(fd, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Fills the buffer from its end without allocating: for -15 the terminator is at index 23, '5' at
// 22, '1' at 21 and '-' at 20. The do-while makes 0 print one digit.
void writeNumber(int fd, long value) {
  char digits[24];
  int i = sizeof digits - 1;
  digits[i] = '\0';
  const bool negative = value < 0;
  unsigned long v = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
  do {
    digits[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && i > 1);
  if (negative) digits[--i] = '-';
  writeText(fd, digits + i);
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void onFatalSignal(int sig, siginfo_t*, void*) {
  if (!gHandling.exchange(true)) {
    // With O_EXCL an existing file is never overwritten; the open fails, no report is written, and
    // the signal still ends the process.
    const int fd = ::open(gPathBuffer, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      writeText(fd, "crash report\nsignal: ");
      writeNumber(fd, sig);
      writeText(fd, " (");
      writeText(fd, signalName(sig));
      writeText(fd, ")\napplication: ");
      writeText(fd, gId.load());
      writeText(fd, "\nprocess: ");
      writeNumber(fd, static_cast<long>(::getpid()));
      writeText(fd, "\nstack:\n");
      void* frames[kMaxFrames];
      const int count = ::backtrace(frames, kMaxFrames);
      ::backtrace_symbols_fd(frames, count, fd);
      ::fsync(fd);
      ::close(fd);
    }
  }
  // End as the signal would have ended the process.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

void CrashReporter::setApplicationId(std::string id) {
  std::lock_guard lock(gMutex);
  gApplicationId = std::move(id);
  setIdBuffer(gApplicationId);
}

// The object is built on a thread's first call and destroyed when that thread ends.
void CrashReporter::prepareThread() { thread_local ThreadAltStack stack; }

bool CrashReporter::enableAutomaticSubmission(const std::filesystem::path& logsDirectory) {
  std::lock_guard lock(gMutex);
  if (gEnabled.load()) return true;
  std::error_code ec;
  std::filesystem::create_directories(logsDirectory, ec);
  if (ec) {
    logWarning("crash", "cannot make the logs folder: " + ec.message());
    return false;
  }
  const auto stamp =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  gReportPath = logsDirectory / ("crash-" + std::to_string(stamp) + "-" + std::to_string(::getpid()) + ".txt");
  const std::string path = gReportPath.string();
  // A path of 4096 bytes would leave no room for the terminator, so 4095 is the longest accepted.
  if (path.size() >= kMaxPath) return false;
  memcpy(gPathBuffer, path.c_str(), path.size() + 1);
  setIdBuffer(gApplicationId);
  // The first call of backtrace() may load a library: do it now, not inside the handler.
  void* warm[1];
  (void)::backtrace(warm, 1);

  prepareThread();
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // Even with an empty mask the signal being handled stays blocked, so the one raised at the
  // handler's end is delivered when the handler returns.
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
  // Set last, so a call that failed earlier can be tried again.
  gEnabled = true;
  logInfo("crash", "crash reports go to the logs folder");
  return true;
}

bool CrashReporter::isEnabled() { return gEnabled.load(); }

std::filesystem::path CrashReporter::reportPath() {
  std::lock_guard lock(gMutex);
  return gReportPath;
}

}  // namespace zuvo::platform
