// The desktop window under a virtual X server: it opens, shows the sample screen, and a synthetic
// click (through the X server when xdotool is there, else an SDL event) reaches the button; typing
// reaches the focused field; Tab focuses the field, the on-screen keyboard is drawn with its letters
// and a click on its keys types. Skips when Xvfb is not installed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/KeyboardPanel.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "platform/ui/sdl/WindowApp.h"
#include "tests/support/TempDir.h"
#include "tools/ui-sample/SampleViewController.h"

extern char** environ;

// The window library loads the display libraries at run time and unloads them when it closes, so
// what those libraries keep until exit cannot be told apart from a leak any more. Leak checking of
// the toolkit runs in platform_ui_tests; here it is off.
extern "C" const char* __lsan_default_options() { return "detect_leaks=0"; }

namespace zuvo::platform::ui {
namespace {

std::optional<std::string> findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Starts a program that ends with this process (it gets SIGTERM when the test dies); `closeFd`, when
// not -1, is closed in the child.
pid_t spawn(const std::vector<std::string>& args, int closeFd = -1) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    if (closeFd >= 0) close(closeFd);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  return pid;
}

// Ends a child: SIGTERM, then SIGKILL after up to two seconds of polling.
void endProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 2000; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A virtual X server on a free display number, chosen by the server itself (-displayfd).
class Xvfb {
public:
  ~Xvfb() { endProcess(pid_); }

  bool start(const std::string& program) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = spawn(
        {program, "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x1000x24", "-nolisten", "tcp", "-noreset"},
        fds[0]);
    close(fds[1]);
    std::string number;
    // The server writes its display number and a line end once it is ready (up to 10 s).
    for (int i = 0; i < 100 && pid_ > 0; ++i) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
        if (number.find('\n') != std::string::npos) break;
      }
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) return false;
    display_ = ":" + number;
    return true;
  }
  const std::string& display() const { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
};

std::string at(Point p) { return std::to_string(static_cast<int>(p.x)) + " " + std::to_string(static_cast<int>(p.y)); }

// The sample application launched on a virtual X server of its own (skipped without Xvfb).
class WindowXvfbTest : public ::testing::Test {
protected:
  void SetUp() override {
    auto xvfb = findProgram("Xvfb");
    if (!xvfb) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    ASSERT_TRUE(server.start(*xvfb)) << "Xvfb did not start";
    setenv("DISPLAY", server.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    ASSERT_TRUE(sdl::displayAvailable());
    app.emplace();
    app->setDelegate(delegate);
    ASSERT_TRUE(app->launch());
    screen = delegate->screen;
    window = app->keyWindow();
    window->layoutIfNeeded();
  }

  // Real X input: runs `steps` with $W set to the window titled `title` once it shows.
  pid_t xdotoolOn(const std::string& title, const std::string& steps) {
    const std::string script = "W=$(timeout 10 " + *xdotool + " search --sync --onlyvisible --name '" + title +
                               "' | head -n 1) && [ -n \"$W\" ] && " + steps;
    return spawn({"/bin/sh", "-c", script});
  }

  Xvfb server;
  std::optional<Application> app;  // made once the display is set; closed before the server ends
  std::shared_ptr<zuvo::tools::SampleAppDelegate> delegate = std::make_shared<zuvo::tools::SampleAppDelegate>();
  std::shared_ptr<zuvo::tools::SampleViewController> screen;
  Window* window = nullptr;
  const std::optional<std::string> xdotool = findProgram("xdotool");
  zuvo::testing::TempDir dir;
};

TEST_F(WindowXvfbTest, WindowShowsTheSampleScreenAndAClickReachesTheButton) {
  Point field = screen->nameField->convertPointTo(screen->nameField->bounds().center(), nullptr);
  Point button = screen->helloButton->convertPointTo(screen->helloButton->bounds().center(), nullptr);

  const std::string title = "ZuVO window test";
  pid_t helper = -1;
  bool sentInput = false;
  bool shot = false;
  double deadline = currentClock().monotonic() + 20.0;

  sdl::WindowOptions options;
  options.title = title;
  options.afterFrame = [&](sdl::WindowHost& host) {
    if (!sentInput) {
      sentInput = true;
      if (xdotool) {
        // The pointer moves over the window, clicks the field, types, clicks the button.
        const std::string x = *xdotool;
        helper = xdotoolOn(title, x + " mousemove --window $W " + at(field) + " click 1 && sleep 0.3 && " + x +
                                      " type --delay 30 Bo && sleep 0.3 && " + x + " mousemove --window $W " +
                                      at(button) + " click 1");
      } else {
        host.pushClick(field);
        host.pushText("Bo");
        host.pushClick(button);
      }
    }
    if (screen->helloCount() > 0) shot = host.saveScreenshot(dir / "window.png");
  };
  options.keepRunning = [&] {
    if (screen->helloCount() > 0 && shot) return false;
    return currentClock().monotonic() < deadline;
  };
  int rc = sdl::runWindowApp(*app, options);
  endProcess(helper);
  ASSERT_EQ(rc, 0);

  EXPECT_EQ(screen->helloCount(), 1) << "the click reached the button";
  EXPECT_EQ(screen->greetingLabel->text(), "Hello, Bo!") << "typing reached the field";
  auto img = Image::fromFile(dir / "window.png");
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->size(), (Size{320, 480}));
  std::size_t white = 0;
  for (int y = 0; y < img->height(); ++y) {
    for (int x = 0; x < img->width(); ++x) white += img->pixelAt(x, y) == 0xFFFFFFFFu;
  }
  EXPECT_LT(white, static_cast<std::size_t>(img->width() * img->height() * 0.9)) << "the window shows the screen";
  if (const char* keep = std::getenv("ZUVO_KEEP_WINDOW_SHOT"))
    std::filesystem::copy_file(dir / "window.png", keep, std::filesystem::copy_options::overwrite_existing);
}

// Pixels dark enough to be a label's ink inside `r` (keys are white or light grey).
int inkIn(const Image& image, const Rect& r) {
  int ink = 0;
  for (int y = static_cast<int>(r.y()) + 2; y < static_cast<int>(r.maxY()) - 2; ++y) {
    for (int x = static_cast<int>(r.x()) + 2; x < static_cast<int>(r.maxX()) - 2; ++x) {
      std::uint32_t px = image.pixelAt(x, y);
      ink += ((px >> 16) & 0xFF) < 100 && ((px >> 8) & 0xFF) < 100 && (px & 0xFF) < 100;
    }
  }
  return ink;
}

TEST_F(WindowXvfbTest, TabFocusesTheFieldAndClicksOnTheDrawnKeysType) {
  auto& keyboard = static_cast<KeyboardPanel&>(window->keyboardView());
  keyboard.setFrame(window->keyboardFrame());
  auto keyAt = [&](const char* label) { return keyboard.convertPointTo(keyboard.frameOfKey(label).center(), nullptr); };
  const Point shift = keyAt("\u21e7"), h = keyAt("h"), i = keyAt("i");
  const Rect q = keyboard.convertRectTo(keyboard.frameOfKey("q"), nullptr);
  const Point button = screen->helloButton->convertPointTo(screen->helloButton->bounds().center(), nullptr);

  const std::string title = "ZuVO keyboard test";
  std::vector<pid_t> helpers;
  int phase = 0;
  bool shot = false;
  double deadline = currentClock().monotonic() + 20.0;
  auto xdo = [&](const std::string& steps) { helpers.push_back(xdotoolOn(title, steps)); };

  sdl::WindowOptions options;
  options.title = title;
  options.afterFrame = [&](sdl::WindowHost& host) {
    if (phase == 0) {
      phase = 1;
      // Tab into the field, then Shift, h, i on the on-screen keyboard.
      if (xdotool) {
        const std::string x = *xdotool;
        xdo(x + " mousemove --window $W 5 5 && sleep 0.2 && " + x + " key Tab && sleep 0.4 && " + x +
            " mousemove --window $W " + at(shift) + " click 1 && sleep 0.2 && " + x + " mousemove --window $W " +
            at(h) + " click 1 && sleep 0.2 && " + x + " mousemove --window $W " + at(i) + " click 1");
      } else {
        host.pushKey(sdl::WindowHost::Key::Tab);
        host.pushClick(shift);
        host.pushClick(h);
        host.pushClick(i);
      }
    }
    if (phase == 1 && screen->nameField->text() == "Hi" && window->isKeyboardShown()) {
      shot = host.saveScreenshot(dir / "keyboard.png");
      phase = 2;
      // Return puts the keyboard away; the button greets with the typed name.
      if (xdotool) {
        const std::string x = *xdotool;
        xdo(x + " key Return && sleep 0.3 && " + x + " mousemove --window $W " + at(button) + " click 1");
      } else {
        host.pushKey(sdl::WindowHost::Key::Return);
        host.pushClick(button);
      }
    }
  };
  options.keepRunning = [&] {
    if (screen->helloCount() > 0) return false;
    return currentClock().monotonic() < deadline;
  };
  int rc = sdl::runWindowApp(*app, options);
  for (pid_t helper : helpers) endProcess(helper);
  ASSERT_EQ(rc, 0);

  EXPECT_EQ(screen->nameField->text(), "Hi") << "Tab focused the field and the keys typed";
  EXPECT_EQ(screen->greetingLabel->text(), "Hello, Hi!");
  EXPECT_FALSE(window->isKeyboardShown()) << "Return put the keyboard away";
  ASSERT_TRUE(shot) << "the keyboard never showed the typed text";
  auto img = Image::fromFile(dir / "keyboard.png");
  ASSERT_TRUE(img.has_value());
  EXPECT_GT(inkIn(*img, q), 6) << "the key shows its letter in the window";
  if (const char* keep = std::getenv("ZUVO_KEEP_KEYBOARD_SHOT"))
    std::filesystem::copy_file(dir / "keyboard.png", keep, std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace zuvo::platform::ui
