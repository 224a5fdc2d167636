/*
 * Checks each line against an atomic minimum level, then passes it to the installed sink or to
 * stderr under one mutex. LogCapture borrows the same sink slot to gather lines and puts the
 * earlier sink and level back when it ends.
 */
#include "platform/base/Log.h"

#include <atomic>
#include <cstdio>

namespace zuvo::platform {
namespace {

std::mutex& sinkMutex() {
  static std::mutex m;
  return m;
}

LogSink& sinkSlot() {
  static LogSink sink;
  return sink;
}

std::atomic<int> gMinLevel{static_cast<int>(LogLevel::Info)};

}  // namespace

const char* logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

void logMessage(LogLevel level, std::string_view tag, std::string_view text) {
  // Checked before locking, so a dropped line never waits for the mutex.
  if (static_cast<int>(level) < gMinLevel.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(sinkMutex());
  if (sinkSlot()) {
    // The sink runs with the non-recursive mutex held, so it must not log or install a sink
    // itself.
    sinkSlot()(level, tag, text);
    return;
  }
  // A string_view need not end in a zero, so each length is passed as the precision.
  std::fprintf(stderr, "[%s] %.*s: %.*s\n", logLevelName(level), static_cast<int>(tag.size()), tag.data(),
               static_cast<int>(text.size()), text.data());
}

void setLogSink(LogSink sink) {
  std::lock_guard lock(sinkMutex());
  sinkSlot() = std::move(sink);
}

void setMinLogLevel(LogLevel level) { gMinLevel.store(static_cast<int>(level)); }

LogLevel minLogLevel() { return static_cast<LogLevel>(gMinLevel.load()); }

// Nested captures must end in reverse order, since each one restores the sink it found.
LogCapture::LogCapture() : previousLevel_(minLogLevel()) {
  {
    std::lock_guard lock(sinkMutex());
    previousSink_ = sinkSlot();
    // Lines arrive holding the sink mutex and then take mutex_; the readers take mutex_ alone, so
    // the lock order cannot reverse.
    sinkSlot() = [this](LogLevel level, std::string_view tag, std::string_view text) {
      std::lock_guard l(mutex_);
      entries_.push_back({level, std::string(tag), std::string(text)});
    };
  }
  setMinLogLevel(LogLevel::Debug);
}

LogCapture::~LogCapture() {
  setMinLogLevel(previousLevel_);
  std::lock_guard lock(sinkMutex());
  sinkSlot() = std::move(previousSink_);
}

std::vector<LogCapture::Entry> LogCapture::entries() const {
  std::lock_guard l(mutex_);
  return entries_;
}

bool LogCapture::contains(std::string_view fragment) const {
  std::lock_guard l(mutex_);
  for (const auto& e : entries_) {
    if (e.text.find(fragment) != std::string::npos || e.tag.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void LogCapture::clear() {
  std::lock_guard l(mutex_);
  entries_.clear();
}

}  // namespace zuvo::platform
