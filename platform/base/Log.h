#pragma once
// One logger for the whole client. Lines go to stderr unless a sink is installed
// (tests install one to read what was logged). Callers never pass secrets here.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

const char* logLevelName(LogLevel level);

using LogSink = std::function<void(LogLevel level, std::string_view tag, std::string_view text)>;

// Writes one line: "[level] tag: text". Lines below the minimum level are dropped.
void logMessage(LogLevel level, std::string_view tag, std::string_view text);

inline void logDebug(std::string_view tag, std::string_view text) { logMessage(LogLevel::Debug, tag, text); }
inline void logInfo(std::string_view tag, std::string_view text) { logMessage(LogLevel::Info, tag, text); }
inline void logWarning(std::string_view tag, std::string_view text) { logMessage(LogLevel::Warning, tag, text); }
inline void logError(std::string_view tag, std::string_view text) { logMessage(LogLevel::Error, tag, text); }

// Installs a sink in place of stderr; an empty sink restores stderr.
void setLogSink(LogSink sink);
void setMinLogLevel(LogLevel level);
LogLevel minLogLevel();

// Collects every line logged while it lives (all levels), then restores the previous sink.
class LogCapture {
public:
  struct Entry {
    LogLevel level;
    std::string tag;
    std::string text;
  };

  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Entry> entries() const;
  // True when any captured line (tag or text) contains the fragment.
  bool contains(std::string_view fragment) const;
  void clear();

private:
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  LogSink previousSink_;
  LogLevel previousLevel_;
};

}  // namespace zuvo::platform
