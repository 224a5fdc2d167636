/*
 * Renders the key window to numbered PNG files whenever the view tree's change counter has moved.
 * The timer set by start calls snapshotIfChanged, which can also be called directly. The timer's
 * callback captures this, so the destructor stops it.
 */
#include "platform/ui/SnapshotRecorder.h"

#include <cstdio>

#include "platform/base/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/Window.h"

namespace zuvo::platform::ui {

SnapshotRecorder::SnapshotRecorder(std::filesystem::path directory, double scale)
    : dir_(std::move(directory)), scale_(scale) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) logError("ui", "cannot make the snapshot folder " + dir_.string());
}

SnapshotRecorder::~SnapshotRecorder() { stop(); }

std::optional<std::filesystem::path> SnapshotRecorder::snapshotIfChanged() {
  Window* window = Application::shared().keyWindow();
  if (!window) return std::nullopt;
  // Layout runs before the counter is read, so changes it makes belong to this snapshot.
  window->layoutIfNeeded();
  std::uint64_t gen = View::changeGeneration();
  if (gen == lastGeneration_) return std::nullopt;
  char name[32];
  std::snprintf(name, sizeof name, "screen-%04d.png", count_ + 1);
  auto path = dir_ / name;
  Image img = PngRenderer::render(*window, scale_);
  // Read again after rendering, so that changes made while drawing don't trigger another snapshot.
  lastGeneration_ = View::changeGeneration();
  if (!img.writePng(path) || !img.writePng(dir_ / "current.png")) {
    logError("ui", "cannot write snapshot " + path.string());
    return std::nullopt;
  }
  ++count_;
  return path;
}

void SnapshotRecorder::start(double interval) {
  // Ends an earlier timer first, so a second start doesn't leave two running.
  stop();
  timer_ = RunLoop::main().addTimer(
      interval, true, [this](Timer&) { snapshotIfChanged(); }, RunLoopMode::Common);
}

void SnapshotRecorder::stop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

}  // namespace zuvo::platform::ui
