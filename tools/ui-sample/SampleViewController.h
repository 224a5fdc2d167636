#pragma once
// A small screen that exercises the toolkit: a greeting label, a name field, a button, a switch and a
// table. Its layout is the registered interface file "SampleViewController". Used by the toolkit's
// tests (headless, PNG, window) and by the zuvo-ui-sample program.

#include <memory>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/ApplicationDelegate.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {
class Button;
class Label;
class Switch;
class TextField;
}  // namespace zuvo::platform::ui

namespace zuvo::tools {

namespace ui = platform::ui;

// Registers "SampleViewController" (once; later calls do nothing).
void registerSampleInterfaces();

class SampleViewController : public ui::ViewController,
                             public ui::TableViewDataSource,
                             public ui::TableViewDelegate,
                             public ui::AlertViewDelegate,
                             public ui::TextFieldDelegate {
public:
  static constexpr int kRows = 12;

  SampleViewController();
  const char* className() const override { return "SampleViewController"; }

  // Outlets, set by the interface file.
  std::shared_ptr<ui::Label> greetingLabel;
  std::shared_ptr<ui::TextField> nameField;
  std::shared_ptr<ui::Button> helloButton;
  std::shared_ptr<ui::Switch> loudSwitch;
  std::shared_ptr<ui::TableView> table;

  // Actions.
  void helloTapped();
  void alertTapped();

  int helloCount() const { return helloCount_; }
  const std::string& lastChosenRow() const { return lastChosen_; }

  void viewDidLoad() override;

  int tableViewNumberOfRowsInSection(ui::TableView&, int) override { return kRows; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath&) override;
  void alertViewClickedButtonAtIndex(ui::AlertView&, int index) override;
  // Return puts the keyboard away.
  bool textFieldShouldReturn(ui::TextField& field) override;

private:
  int helloCount_ = 0;
  std::string lastChosen_;
};

// An application delegate whose launch shows the sample screen in a navigation controller.
class SampleAppDelegate : public ui::ApplicationDelegate {
public:
  bool applicationDidFinishLaunchingWithOptions(ui::Application&, const ui::LaunchOptions&) override;
  std::shared_ptr<SampleViewController> screen;
};

}  // namespace zuvo::tools
