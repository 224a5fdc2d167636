#pragma once
// A fresh application with a visible key window, a manual clock driving the main run loop, and a
// driver, for each toolkit test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "tests/support/RunLoopPump.h"

namespace zuvo::platform::ui::testing {

class UiTest : public ::testing::Test {
protected:
  void SetUp() override {
    Animator::setAnimationsEnabled(true);
    Animator::clearHistory();
    window = Window::create();
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    Animator::finishAll();
    app.popups().clear();
    RunLoop::main().runUntilIdle();
  }
  void advance(double seconds) { zuvo::testing::advanceAndRun(*clock, seconds); }

  ScopedManualClock clock;
  Application app;
  std::shared_ptr<Window> window;
  Driver driver{app};
};

using Log = std::shared_ptr<std::vector<std::string>>;
inline Log makeLog() { return std::make_shared<std::vector<std::string>>(); }

// A screen that writes each life-cycle call to a shared log as "<name>.<call>".
class RecordingScreen : public ViewController {
public:
  RecordingScreen(std::string name, Log log, std::string file = {})
      : ViewController(std::move(file)), name_(std::move(name)), log_(std::move(log)) {}
  void viewDidLoad() override { note("viewDidLoad"); }
  void viewWillAppear(bool) override { note("viewWillAppear"); }
  void viewDidAppear(bool) override { note("viewDidAppear"); }
  void viewWillDisappear(bool) override { note("viewWillDisappear"); }
  void viewDidDisappear(bool) override { note("viewDidDisappear"); }
  void viewDidUnload() override { note("viewDidUnload"); }
  void note(const std::string& what) { log_->push_back(name_ + "." + what); }

private:
  std::string name_;
  Log log_;
};

}  // namespace zuvo::platform::ui::testing
