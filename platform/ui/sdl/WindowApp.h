#pragma once
// The desktop window: shows the application's key window (drawn by the cairo renderer into an SDL
// texture), turns the mouse into touches on the view under the pointer (down, drag, up; the wheel
// scrolls) and the keyboard into typing into the text view that holds the on-screen keyboard (text,
// Backspace, Return, Ctrl+V pastes, Escape puts the keyboard away, Tab moves to the next field). Minimising the window
// sends the application to the background; restoring it makes it active again.
//
// The SDL event pump and the main run loop take turns: each pass serves every pending SDL event, then
// runs the main run loop for up to 10 ms (so performed work and timers keep running), then redraws
// when the view tree changed. Runs on the main thread until the window is closed or keepRunning says
// stop.
//
// The application (app/) calls it after launching the application:
//   ui::Application app; ... app.launch();
//   if (!headless && ui::sdl::displayAvailable()) return ui::sdl::runWindowApp(app, {});

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/ui/Geometry.h"

namespace zuvo::platform::ui {
class Application;
}

namespace zuvo::platform::ui::sdl {

// What a frame callback can do with the running window.
class WindowHost {
public:
  virtual ~WindowHost() = default;
  virtual std::uint32_t sdlWindowId() const = 0;
  virtual int framesPresented() const = 0;
  // Writes the last presented frame as PNG.
  virtual bool saveScreenshot(const std::filesystem::path& path) const = 0;
  // Queues a left click at a point of the application's window (points).
  virtual void pushClick(Point point) = 0;
  // Queues typed text (as the keyboard would send it).
  virtual void pushText(const std::string& text) = 0;
  // Queues a press and release of one of the keys the window acts on.
  enum class Key { Tab, Return, Backspace, Escape };
  virtual void pushKey(Key key) = 0;
  // Asks the loop to end after this pass.
  virtual void quit() = 0;
};

struct WindowOptions {
  std::string title = "ZuVO";
  int scale = 1;                                // pixels per point
  std::function<bool()> keepRunning;            // asked every pass; empty runs until closed
  std::function<void(WindowHost&)> afterFrame;  // after each presented frame
};

// True when a display can be opened (it opens and closes the video subsystem once).
bool displayAvailable();

// 0 when the window was closed or stopped, 1 when it could not be opened.
int runWindowApp(Application& app, const WindowOptions& options = {});

}  // namespace zuvo::platform::ui::sdl
