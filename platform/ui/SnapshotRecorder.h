#pragma once
// Writes the key window to a PNG file after each change of the view tree: DIR/screen-0001.png,
// DIR/screen-0002.png, ... and DIR/current.png (always the latest). Used by the headless mode of the
// application and by tests.

#include <filesystem>
#include <memory>
#include <optional>

namespace zuvo::platform {
class Timer;
}

namespace zuvo::platform::ui {

class SnapshotRecorder {
public:
  explicit SnapshotRecorder(std::filesystem::path directory, double scale = 1);
  ~SnapshotRecorder();
  SnapshotRecorder(const SnapshotRecorder&) = delete;
  SnapshotRecorder& operator=(const SnapshotRecorder&) = delete;

  // Writes a snapshot when the tree changed since the last one; the file written, or nullopt.
  std::optional<std::filesystem::path> snapshotIfChanged();
  // Checks every `interval` seconds on the main run loop.
  void start(double interval = 0.25);
  void stop();
  int count() const { return count_; }
  const std::filesystem::path& directory() const { return dir_; }

private:
  std::filesystem::path dir_;
  double scale_;
  std::uint64_t lastGeneration_ = 0;
  int count_ = 0;
  std::shared_ptr<Timer> timer_;
};

}  // namespace zuvo::platform::ui
