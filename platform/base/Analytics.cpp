/*
 * Hands each logged event to two optional receivers: the newest live recorder and a text file with
 * one JSON object per line. A process-wide mutex guards the path, the recorder pointer and the
 * session flag, and stays held while an event is recorded and written, so lines from different
 * threads do not mix. Recorders link to the one before them and must end in reverse order of
 * creation.
 */
#include "platform/base/Analytics.h"

#include <cstdio>

#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"

namespace zuvo::platform {
namespace {
std::mutex gMutex;
std::string gPath;
AnalyticsRecorder* gRecorder = nullptr;
bool gSessionStarted = false;
}  // namespace

void Analytics::startSession(const std::string& apiKey, bool reportOnPause) {
  std::lock_guard l(gMutex);
  if (gSessionStarted) return;
  gSessionStarted = true;
  logInfo("Analytics", std::string("session started") + (apiKey.empty() ? " without a key" : "") +
                           (reportOnPause ? ", reports on pause" : ""));
}

bool Analytics::sessionStarted() {
  std::lock_guard l(gMutex);
  return gSessionStarted;
}

void Analytics::setEventFile(std::string path) {
  std::lock_guard l(gMutex);
  gPath = std::move(path);
}

void Analytics::logEvent(std::string_view name) { logEvent(name, {}); }

void Analytics::logEvent(std::string_view name, const ValueDict& params) {
  Event ev{std::string(name), params};
  std::lock_guard l(gMutex);
  // The recorder's own mutex is taken while gMutex is held, so code under a recorder's lock must
  // not call logEvent. Recording happens even when no file is set.
  if (gRecorder) gRecorder->record(ev);
  if (gPath.empty()) return;
  ValueDict line{{"time", Value(currentClock().now())}, {"event", Value(ev.name)}};
  if (!params.empty()) line.emplace("params", Value(params));
  const std::string text = toJsonText(Value(std::move(line))) + "\n";
  // Opening and closing for each event hands the line to the system at once and lets a new path
  // apply from the next event.
  if (FILE* f = std::fopen(gPath.c_str(), "a")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  } else {
    logWarning("Analytics", "cannot append to the events file");
  }
}

AnalyticsRecorder::AnalyticsRecorder() {
  std::lock_guard l(gMutex);
  previous_ = gRecorder;
  gRecorder = this;
}

AnalyticsRecorder::~AnalyticsRecorder() {
  std::lock_guard l(gMutex);
  gRecorder = previous_;
}

void AnalyticsRecorder::record(const Analytics::Event& event) {
  std::lock_guard l(mutex_);
  events_.push_back(event);
}

std::vector<Analytics::Event> AnalyticsRecorder::events() const {
  std::lock_guard l(mutex_);
  return events_;
}

std::vector<std::string> AnalyticsRecorder::names() const {
  std::lock_guard l(mutex_);
  std::vector<std::string> out;
  for (auto& e : events_) out.push_back(e.name);
  return out;
}

size_t AnalyticsRecorder::count(std::string_view name) const {
  std::lock_guard l(mutex_);
  size_t n = 0;
  for (auto& e : events_) n += (e.name == name);
  return n;
}

}  // namespace zuvo::platform
