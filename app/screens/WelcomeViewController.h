#pragma once
// The first screen of a new user: the welcome text and "Next", which writes the settings' defaults
// where they are absent and leads on to the profile screen.

#include "platform/ui/ViewController.h"

namespace zuvo {

class WelcomeViewController : public platform::ui::ViewController {
public:
  // Loads from the interface file "WelcomeViewController".
  WelcomeViewController();
  const char* className() const override { return "WelcomeViewController"; }

  // Registers the interface file (idempotent; the constructor calls it).
  static void registerInterfaces();

  void viewDidLoad() override;
  void continueTapped();
};

}  // namespace zuvo
