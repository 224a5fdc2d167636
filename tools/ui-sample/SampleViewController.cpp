/*
 * Builds a one-screen demo in code: a greeting label, a name field, a button, a switch and a table
 * under a navigation bar. At launch the app delegate registers a builder under the controller's
 * name, then creates the controller and puts it in a window. The builder makes the views and
 * stores them in the controller's fields, which viewDidLoad and the event handlers use without
 * null checks, so it has to run before them. The button, the alert and row selection all report
 * through the greeting label.
 */
#include "tools/ui-sample/SampleViewController.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace zuvo::tools {

using namespace platform::ui;

void registerSampleInterfaces() {
  // A repeated call returns here, so the builder is registered once.
  if (InterfaceRegistry::hasInterface("SampleViewController")) return;
  InterfaceRegistry::registerInterface("SampleViewController", [](InterfaceOwner& owner) {
    // The cast is to a reference, so an owner of another type throws std::bad_cast.
    auto& screen = dynamic_cast<SampleViewController&>(owner);
    auto self = screen.sharedAs<SampleViewController>();
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::rgb(0.93, 0.94, 0.96));

    auto label = Label::create(Rect(20, 10, 280, 30), "Tap the button");
    label->setName("greetingLabel");
    label->setFont(Font::boldSystem(20));
    label->setTextAlignment(TextAlignment::Center);
    root->addSubview(label);

    auto field = TextField::create(Rect(20, 48, 280, 31));
    field->setName("nameField");
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setPlaceholder("Your name");
    root->addSubview(field);

    auto button = Button::create(ButtonType::RoundedRect, Rect(20, 88, 180, 44));
    button->setName("helloButton");
    button->setTitle("Say hello");
    button->addTarget(self, &SampleViewController::helloTapped, kTouchUpInside);
    root->addSubview(button);

    auto sw = Switch::create(Rect(221, 96, 0, 0));
    sw->setName("loudSwitch");
    root->addSubview(sw);

    // Fills the rest of the root view: 144 + 272 = 416, its full height.
    auto table = TableView::create(Rect(0, 144, 320, 272));
    table->setName("table");
    table->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    root->addSubview(table);

    screen.greetingLabel = label;
    screen.nameField = field;
    screen.helloButton = button;
    screen.loudSwitch = sw;
    screen.table = table;
    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

// This string has to equal the key used in registerSampleInterfaces.
SampleViewController::SampleViewController() : ViewController("SampleViewController") {}

void SampleViewController::viewDidLoad() {
  setTitle("Sample");
  table->setDataSource(weakAs<TableViewDataSource>());
  table->setDelegate(weakAs<TableViewDelegate>());
  nameField->setDelegate(weakAs<TextFieldDelegate>());
  auto item = BarButtonItem::titled("Alert");
  item->setTarget(sharedAs<SampleViewController>(), &SampleViewController::alertTapped);
  navigationItem().setRightBarButtonItem(item);
}

void SampleViewController::helloTapped() {
  ++helloCount_;
  // An empty field falls back to "world". Only the greeting word changes case: "Ann" with the
  // switch on gives "HELLO, Ann!".
  std::string name = nameField->text().empty() ? "world" : nameField->text();
  greetingLabel->setText((loudSwitch->isOn() ? "HELLO, " : "Hello, ") + name + "!");
}

void SampleViewController::alertTapped() {
  AlertView::create("Sample", "An alert over the sample screen.", weakAs<AlertViewDelegate>(), "Close", {"Greet"})
      ->show();
}

bool SampleViewController::textFieldShouldReturn(TextField& field) {
  field.resignFirstResponder();
  return true;
}

void SampleViewController::alertViewClickedButtonAtIndex(AlertView&, int index) {
  // Index 1 stands for "Greet", the title after "Close"; other indexes do nothing. The greeting
  // raises helloCount_ just as a button tap does.
  if (index == 1) helloTapped();
}

std::shared_ptr<TableViewCell> SampleViewController::tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) {
  // A reused cell may still show another row, so the texts and the accessory are set again on each
  // call.
  auto cell = t.dequeueReusableCell("sample_cell");
  if (!cell) cell = TableViewCell::create(TableViewCellStyle::Subtitle, "sample_cell");
  cell->textLabel().setText("Row " + std::to_string(ip.row + 1));
  cell->detailTextLabel()->setText(ip.row % 2 ? "odd" : "even");
  cell->setAccessoryType(CellAccessoryType::DisclosureIndicator);
  return cell;
}

void SampleViewController::tableViewDidSelectRowAtIndexPath(TableView& t, const IndexPath& ip) {
  t.deselectRow(ip, true);
  // Adds 1 as the cell text does, so row index 0 reads "Row 1" in both places.
  lastChosen_ = "Row " + std::to_string(ip.row + 1);
  greetingLabel->setText(lastChosen_ + " chosen");
}

bool SampleAppDelegate::applicationDidFinishLaunchingWithOptions(Application&, const LaunchOptions&) {
  // Comes first, so the builder is in place before a controller with that name exists.
  registerSampleInterfaces();
  auto window = Window::create();
  screen = std::make_shared<SampleViewController>();
  window->setRootViewController(NavigationController::create(screen));
  window->makeKeyAndVisible();
  return true;
}

}  // namespace zuvo::tools
