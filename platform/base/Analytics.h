#pragma once
// Usage events: logEvent(name[, params]) appends one JSON line {"time", "event", "params"} to the
// events file (named in the settings). Tests read events back through AnalyticsRecorder.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Value.h"

namespace zuvo::platform {

class Analytics {
public:
  struct Event {
    std::string name;
    ValueDict params;
  };

  // Starts the session of the usage-analytics client with its API key (a setting; never logged),
  // with session reports on pause or not. Later calls change nothing.
  static void startSession(const std::string& apiKey, bool reportOnPause);
  static bool sessionStarted();

  // Sets the file events are appended to; empty stops file output.
  static void setEventFile(std::string path);
  static void logEvent(std::string_view name);
  static void logEvent(std::string_view name, const ValueDict& params);
};

// Records every event logged while it lives (in addition to the file).
class AnalyticsRecorder {
public:
  AnalyticsRecorder();
  ~AnalyticsRecorder();
  AnalyticsRecorder(const AnalyticsRecorder&) = delete;
  AnalyticsRecorder& operator=(const AnalyticsRecorder&) = delete;

  std::vector<Analytics::Event> events() const;
  std::vector<std::string> names() const;
  size_t count(std::string_view name) const;
  void record(const Analytics::Event& event);

private:
  mutable std::mutex mutex_;
  std::vector<Analytics::Event> events_;
  AnalyticsRecorder* previous_;
};

}  // namespace zuvo::platform
