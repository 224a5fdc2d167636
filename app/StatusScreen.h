#pragma once
// The window's first screen until the application's own screens stand: the own number and the state
// of the control connection and of the push-to-talk session, as the control channel and the session
// announce them.

#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {
class Label;
}

namespace zuvo {

namespace ui = platform::ui;

class StatusViewController : public ui::ViewController {
public:
  StatusViewController();
  ~StatusViewController() override;
  const char* className() const override { return "StatusViewController"; }

  void viewDidLoad() override;

  std::shared_ptr<ui::Label> numberLabel;
  std::shared_ptr<ui::Label> connectionLabel;
  std::shared_ptr<ui::Label> sessionLabel;

private:
  void observe(const char* name, const char* connectionText, const char* sessionText);
};

// Shows the status screen in a navigation controller at launch.
class StatusAppDelegate : public ui::ApplicationDelegate {
public:
  bool applicationDidFinishLaunchingWithOptions(ui::Application&, const ui::LaunchOptions&) override;
  std::shared_ptr<StatusViewController> screen;
};

// Registers the "StatusViewController" interface (once).
void registerStatusInterface();

}  // namespace zuvo
