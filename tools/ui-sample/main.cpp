// zuvo-ui-sample: the toolkit's sample screen in a desktop window, or headless with snapshots.
//   zuvo-ui-sample                          a window (needs a display)
//   zuvo-ui-sample --headless --snapshot D  no display: runs 2 seconds, writing D/screen-*.png
//   --scale N                               pixels per point in the window

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/SnapshotRecorder.h"
#include "platform/ui/sdl/WindowApp.h"
#include "tools/ui-sample/SampleViewController.h"

using namespace zuvo;
using namespace zuvo::platform;

int main(int argc, char** argv) {
  bool headless = false;
  std::string snapshotDir;
  int scale = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--headless") {
      headless = true;
    } else if (a == "--snapshot" && i + 1 < argc) {
      snapshotDir = argv[++i];
    } else if (a == "--scale" && i + 1 < argc) {
      scale = std::atoi(argv[++i]);
    } else {
      std::cerr << "usage: zuvo-ui-sample [--headless] [--snapshot DIR] [--scale N]\n";
      return 2;
    }
  }
  ui::Application app;
  auto delegate = std::make_shared<tools::SampleAppDelegate>();
  app.setDelegate(delegate);
  app.launch();
  std::unique_ptr<ui::SnapshotRecorder> recorder;
  if (!snapshotDir.empty()) {
    recorder = std::make_unique<ui::SnapshotRecorder>(snapshotDir);
    recorder->snapshotIfChanged();
    recorder->start();
  }
  if (!headless && ui::sdl::displayAvailable()) {
    ui::sdl::WindowOptions options;
    options.title = "ZuVO sample";
    options.scale = scale;
    return ui::sdl::runWindowApp(app, options);
  }
  RunLoop::main().runFor(2.0);
  if (recorder) recorder->snapshotIfChanged();
  return 0;
}
