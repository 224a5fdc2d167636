#pragma once
// Drives the view tree as a user would, for tests, the headless mode and the desktop window: taps
// and presses (only on views that are visible, enabled, not covered, and whose every ancestor takes
// touches), typing character by character through the text delegates, table rows, switches,
// segments, bar items, alerts, action sheets, pickers and application events; and reads the screen
// back (views by outlet name, tag or title, label texts, visible rows, the navigation stack, the
// presented screen, queued alerts, opened URLs).
//
// Every action returns false when a user could not have done it. After each action the optional
// snapshot recorder writes the screen when it changed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Value.h"
#include "platform/ui/Application.h"
#include "platform/ui/IndexPath.h"

namespace zuvo::platform::ui {

class ActionSheet;
class AlertView;
class BarButtonItem;
class NavigationController;
class Popup;
class SegmentedControl;
class SnapshotRecorder;
class Switch;
class TableView;
class TextInput;
class View;
class ViewController;
class Window;

class Driver {
public:
  enum class BarItem { Left, Right, Back };

  explicit Driver(Application& app = Application::shared()) : app_(app) {}

  void setSnapshotRecorder(SnapshotRecorder* recorder) { recorder_ = recorder; }
  Window* window() const;

  // Why the last refused action was refused (for test messages).
  const std::string& lastRefusal() const { return refusal_; }
  // Whether a user could tap the view now.
  bool canTap(View& view);

  bool tap(View& view);
  bool press(View& view);
  bool release(View& view, bool inside = true);

  // Typing makes the field first responder first (like tapping it).
  bool type(TextInput& field, std::string_view text);
  bool paste(TextInput& field, std::string_view text);
  bool deleteBackward(TextInput& field);
  bool returnKey(TextInput& field);

  bool selectRow(TableView& table, const IndexPath& indexPath);
  bool commitDelete(TableView& table, const IndexPath& indexPath);
  bool tapIndexTitle(TableView& table, const std::string& title);
  bool selectSegment(SegmentedControl& control, int index);
  bool toggleSwitch(Switch& control);

  // A bar item of the visible navigation controller's bar.
  bool tapBarItem(BarItem which);
  // Any bar item shown in a navigation bar or a toolbar of the key window.
  bool tapBarButtonItem(const BarButtonItem& item);

  bool answerAlert(int buttonIndex);
  bool answerAlert(std::string_view buttonTitle);
  bool chooseActionSheet(int buttonIndex);
  bool chooseActionSheet(std::string_view buttonTitle);
  bool dismissActionSheet();  // without a button: index -1

  bool pickImage(const std::filesystem::path& file);
  bool pickMovie(const std::filesystem::path& file);
  bool cancelPicker();
  bool choosePerson(std::int32_t recordId);
  bool choosePersonEntry(int identifier);
  bool cancelPeoplePicker();
  bool sendComposedText();
  bool cancelComposer();

  void setAppState(ApplicationState state);
  void deliverRemote(const ValueDict& payload);
  bool openLocalNotification(std::size_t index);

  // Reading.
  View* find(std::string_view name);
  View* findTag(int tag);
  // A visible button, label or text field showing exactly `title`.
  View* findTitle(std::string_view title);
  std::vector<std::string> labelTexts();
  std::vector<IndexPath> visibleRows(TableView& table);
  NavigationController* rootNavigationController() const;
  std::vector<ViewController*> navigationStack() const;
  // The screen presented last (on top of every other), or nullptr.
  ViewController* presentedModal() const;
  std::vector<Popup*> queuedAlerts() const;
  AlertView* frontAlert() const;
  ActionSheet* frontActionSheet() const;
  const std::vector<std::string>& openedURLs() const { return app_.openedURLs(); }

  // Runs the main run loop until nothing is left to do now.
  int settle();
  // A readable dump of the key window's tree.
  std::string describe();

private:
  bool refuse(std::string why);
  bool done(bool result);
  bool focus(TextInput& field);
  NavigationController* visibleNavigationController() const;

  Application& app_;
  SnapshotRecorder* recorder_ = nullptr;
  std::string refusal_;
};

}  // namespace zuvo::platform::ui
