/*
 * Carries out the screen commands on the running user interface and lists what the key window
 * shows. run passes a command to execute and writes the answer. execute first lets queued work
 * finish, handles the commands that need no window, then looks up the target among the visible
 * views and has ui::Driver act on it. Targets are looked up anew for each command; only the view
 * pressed by `hold` is remembered, in held_, until `lift`. The lookups and the listing of describe
 * share one walk over the view tree.
 */
#include "app/headless/HeadlessDriverScreen.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/base/ValueJson.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Driver.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/Popup.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Window.h"

namespace zuvo {

namespace ui = platform::ui;

namespace {

// Visits the visible views of the key window in tree order, leaving out popups (alerts and action
// sheets are read from the popup queue). `visit` answers whether to go into the view's subviews.
void walkVisible(ui::View& view, const std::function<bool(ui::View&)>& visit) {
  // A hidden or nearly transparent view is skipped with everything below it, so nothing inside a
  // faded-out parent is found. The position in the window is not tested.
  if (view.isHidden() || view.alpha() <= 0.01) return;
  if (dynamic_cast<ui::Popup*>(&view)) return;
  if (!visit(view)) return;
  // Asked for after the visit, so that subviews which the visit lays out are included.
  auto subviews = view.subviews();
  for (auto& s : subviews) walkVisible(*s, visit);
}

bool insideOf(const ui::View& view, bool (*test)(const ui::View&)) {
  // The search starts at the superview, so the view itself is not tested.
  for (const ui::View* p = view.superview(); p; p = p->superview()) {
    if (test(*p)) return true;
  }
  return false;
}

bool isButton(const ui::View& v) { return dynamic_cast<const ui::Button*>(&v) != nullptr; }
bool isCell(const ui::View& v) { return dynamic_cast<const ui::TableViewCell*>(&v) != nullptr; }

ui::Point windowOrigin(ui::View& v) { return v.convertPointTo({0, 0}, nullptr); }

// Visible text inputs, from the top of the screen down (then left to right).
std::vector<ui::TextInput*> visibleTextInputs(ui::Window& window) {
  std::vector<ui::TextInput*> inputs;
  walkVisible(window, [&](ui::View& v) {
    if (auto* t = dynamic_cast<ui::TextInput*>(&v)) {
      inputs.push_back(t);
      // Views inside a text input are not searched for further inputs.
      return false;
    }
    return true;
  });
  // This order gives the fields their numbers, both for `focus N` and for the "field N" lines of
  // the listing. Fields at (10,80), (200,40) and (10,40) get the numbers 3, 2 and 1. Fields with
  // the same origin stay in tree order.
  std::stable_sort(inputs.begin(), inputs.end(), [](ui::TextInput* a, ui::TextInput* b) {
    const auto pa = windowOrigin(*a);
    const auto pb = windowOrigin(*b);
    return pa.y != pb.y ? pa.y < pb.y : pa.x < pb.x;
  });
  return inputs;
}

std::vector<ui::TableView*> visibleTables(ui::Window& window) {
  std::vector<ui::TableView*> tables;
  walkVisible(window, [&](ui::View& v) {
    if (auto* t = dynamic_cast<ui::TableView*>(&v)) tables.push_back(t);
    // The walk goes on into the table, so a table nested in another is found as well and comes
    // after it.
    return true;
  });
  return tables;
}

std::string cellText(ui::TableViewCell& cell) { return cell.textLabel().text(); }

std::string cellDetail(ui::TableViewCell& cell) {
  auto* detail = cell.detailTextLabel();
  // A cell may have no detail label; it then counts as an empty text.
  return detail ? detail->text() : std::string();
}

// The label texts of a cell: its text and detail labels, or the labels of its own layout.
std::vector<std::string> cellTexts(ui::TableViewCell& cell) {
  std::vector<std::string> texts;
  walkVisible(cell, [&](ui::View& v) {
    if (auto* l = dynamic_cast<ui::Label*>(&v); l && !l->text().empty()) texts.push_back(l->text());
    return true;
  });
  return texts;
}

// The pictures a cell shows, in tree order: a picture of the bundle or a file by its name, any other
// by its size ("64x64"). A bubble shows its side, its kind and its delivery mark this way.
std::vector<std::string> cellPictures(ui::TableViewCell& cell) {
  std::vector<std::string> pictures;
  walkVisible(cell, [&](ui::View& v) {
    // An image view with no image, or with a null one, adds nothing.
    if (auto* iv = dynamic_cast<ui::ImageView*>(&v); iv && iv->image() && !iv->image()->isNull()) {
      const auto& image = *iv->image();
      pictures.push_back(!image.sourceName().empty()
                             ? image.sourceName()
                             : std::to_string(image.width()) + "x" + std::to_string(image.height()));
    }
    return true;
  });
  return pictures;
}

struct FoundRow {
  ui::TableView* table = nullptr;
  ui::IndexPath indexPath;
};

// The shown rows of the visible tables, top to bottom.
std::vector<FoundRow> visibleRows(ui::Window& window) {
  std::vector<FoundRow> rows;
  for (auto* table : visibleTables(window)) {
    // Pending layout could change which rows are shown, so it is done before the table is asked
    // for them.
    table->layoutIfNeeded();
    for (const auto& ip : table->indexPathsForVisibleRows()) {
      auto* cell = table->cellForRowAtIndexPath(ip);
      // The place in this list is the N of `rowat N`. Counting runs on from one table to the next:
      // after a table with 5 shown rows, row 6 is the first of the second table.
      if (cell && !cell->isHidden()) rows.push_back(FoundRow{table, ip});
    }
  }
  return rows;
}

// The visible row one of whose labels shows `text`.
std::optional<FoundRow> findRow(ui::Window& window, const std::string& text) {
  for (auto* table : visibleTables(window)) {
    table->layoutIfNeeded();
    for (const auto& ip : table->indexPathsForVisibleRows()) {
      auto* cell = table->cellForRowAtIndexPath(ip);
      if (!cell || cell->isHidden()) continue;
      const auto texts = cellTexts(*cell);
      // The text must equal one whole label. A row with the labels "Anna" and "Mobile" is found by
      // either word, but not by "Anna | Mobile", the way the listing joins them.
      if (std::find(texts.begin(), texts.end(), text) != texts.end()) return FoundRow{table, ip};
    }
  }
  return std::nullopt;
}

ui::View* findButton(ui::Window& window, const std::string& text) {
  ui::View* found = nullptr;
  walkVisible(window, [&](ui::View& v) {
    // Returning false stops only the descent and siblings are still visited, so this test is what
    // keeps the first match in tree order.
    if (found) return false;
    // A button by its title, or by its name when it shows only a picture ("settingsButton").
    if (auto* b = dynamic_cast<ui::Button*>(&v); b && (b->currentTitle() == text || b->name() == text)) found = b;
    return !found;
  });
  return found;
}

ui::View* findLabel(ui::Window& window, const std::string& text) {
  ui::View* found = nullptr;
  walkVisible(window, [&](ui::View& v) {
    if (found) return false;
    // As with buttons, the text must match exactly and the first label in tree order wins.
    if (auto* l = dynamic_cast<ui::Label*>(&v); l && l->text() == text) found = l;
    return !found;
  });
  return found;
}

// The switch in the row showing `text`, or in the same superview as a label showing it.
ui::Switch* findSwitch(ui::Window& window, const std::string& text) {
  std::vector<ui::Switch*> switches;
  walkVisible(window, [&](ui::View& v) {
    if (auto* s = dynamic_cast<ui::Switch*>(&v)) switches.push_back(s);
    return true;
  });
  for (auto* s : switches) {
    // Widens the search step by step, from the switch's superview outwards, until some ancestor
    // contains a visible label with the text.
    for (ui::View* p = s->superview(); p; p = p->superview()) {
      bool match = false;
      walkVisible(*p, [&](ui::View& v) {
        if (auto* l = dynamic_cast<ui::Label*>(&v); l && l->text() == text) match = true;
        return !match;
      });
      if (match) return s;
      // The climb ends at the cell, so a switch in one row cannot be matched by a label in
      // another.
      if (isCell(*p)) break;
    }
  }
  return nullptr;
}

ui::SegmentedControl* findSegmented(ui::Window& window) {
  ui::SegmentedControl* found = nullptr;
  walkVisible(window, [&](ui::View& v) {
    // The first control in tree order is taken; further ones on the screen are not reached.
    if (!found) found = dynamic_cast<ui::SegmentedControl*>(&v);
    return !found;
  });
  return found;
}

ui::TextInput* focusedInput(ui::Window& window) {
  // Null both when nothing has the focus and when the first responder is not a text input.
  return dynamic_cast<ui::TextInput*>(window.firstResponder());
}

std::string buttonsOf(int count, const std::function<std::string(int)>& title) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? ", " : "") + title(i);
  return out;
}

}  // namespace

HeadlessDriverScreen::HeadlessDriverScreen(std::shared_ptr<HeadlessDriverOutput> output)
    : output_(std::move(output)) {}

// Returns one line for each thing shown, its kind first and then a blank and the text. The stack,
// modal and title lines come first, then the views in tree order, and an alert or action sheet
// last.
std::vector<std::string> HeadlessDriverScreen::describe(ui::Application& app) {
  std::vector<std::string> lines;
  ui::Driver driver(app);
  ui::Window* window = app.keyWindow();
  if (!window) {
    lines.emplace_back("stack (no window)");
    return lines;
  }
  window->layoutIfNeeded();
  std::string stack;
  for (auto* vc : driver.navigationStack()) stack += (stack.empty() ? "" : " > ") + std::string(vc->className());
  // Without a navigation stack the root controller's class name stands alone.
  if (stack.empty() && window->rootViewController()) stack = window->rootViewController()->className();
  lines.push_back("stack " + stack);
  if (auto* modal = driver.presentedModal()) {
    std::string name = modal->className();
    // For a presented navigation controller the name of its top controller is added, so that the
    // line tells which screen is shown and not just its container.
    if (auto* nav = dynamic_cast<ui::NavigationController*>(modal); nav && nav->topViewController()) {
      name += " > " + std::string(nav->topViewController()->className());
    }
    lines.push_back("modal " + name);
  }
  // The top screen's title: of the presented navigation controller, else of the root stack.
  ui::ViewController* top = nullptr;
  if (auto* modal = driver.presentedModal()) {
    auto* nav = dynamic_cast<ui::NavigationController*>(modal);
    top = nav ? nav->topViewController() : modal;
  } else if (auto* nav = driver.rootNavigationController()) {
    top = nav->topViewController();
  }
  // The navigation item's title goes before the controller's own; when both are empty there is no
  // title line.
  if (top && !top->navigationItem().title().empty()) {
    lines.push_back("title " + top->navigationItem().title());
  } else if (top && !top->title().empty()) {
    lines.push_back("title " + top->title());
  }

  // Collected before the walk, because the numbers follow the position on screen while the walk
  // meets the fields in tree order.
  const auto inputs = visibleTextInputs(*window);
  std::vector<std::string> rows;
  walkVisible(*window, [&](ui::View& v) {
    if (auto* b = dynamic_cast<ui::Button*>(&v)) {
      // A button showing only a picture gets no line, although `tap` can find it by its name.
      if (!b->currentTitle().empty() && !insideOf(v, isCell)) {
        lines.push_back("button " + b->currentTitle() + (b->isEnabled() ? "" : " (disabled)"));
      }
      // Not descending keeps a label inside the button from being listed a second time as a label.
      return false;
    }
    if (auto* s = dynamic_cast<ui::SegmentedControl*>(&v)) {
      for (int i = 0; i < s->numberOfSegments(); ++i) {
        // The number counts from 0 and is the N that `segment N` takes.
        lines.push_back("segment " + std::to_string(i) + " " + s->titleForSegment(i) +
                        (i == s->selectedSegmentIndex() ? " (selected)" : ""));
      }
      return false;
    }
    if (auto* t = dynamic_cast<ui::TableView*>(&v)) {
      t->layoutIfNeeded();
      for (const auto& ip : t->indexPathsForVisibleRows()) {
        auto* cell = t->cellForRowAtIndexPath(ip);
        if (!cell) continue;
        std::string text = cellText(*cell);
        const std::string detail = cellDetail(*cell);
        // A cell with its own layout may leave both standard labels empty. Its visible labels are
        // then joined, so "Anna" and "Today" give "row Anna | Today".
        if (text.empty() && detail.empty()) {
          const auto texts = cellTexts(*cell);
          for (const auto& piece : texts) text += (text.empty() ? "" : " | ") + piece;
        } else if (!detail.empty()) {
          text += " | " + detail;
        }
        lines.push_back("row " + text);
        if (const auto pictures = cellPictures(*cell); !pictures.empty()) {
          std::string names;
          for (const auto& p : pictures) names += (names.empty() ? "" : ", ") + p;
          // Written right after the line of its row; that order is what ties the two together.
          lines.push_back("pictures " + names);
        }
        walkVisible(*cell, [&](ui::View& inner) {
          if (auto* sw = dynamic_cast<ui::Switch*>(&inner)) {
            lines.push_back("switch " + cellText(*cell) + (sw->isOn() ? " on" : " off"));
          }
          return true;
        });
      }
      // Headers, footers and other views of the table.
      for (auto& sub : t->subviews()) {
        // The cells have been listed above, so they are passed over here.
        if (isCell(*sub)) continue;
        walkVisible(*sub, [&](ui::View& inner) {
          // A label inside a button is left out, as it is for buttons outside tables.
          if (auto* l = dynamic_cast<ui::Label*>(&inner); l && !l->text().empty() && !insideOf(inner, isButton)) {
            lines.push_back("label " + l->text());
          }
          return true;
        });
      }
      // The table has been listed in full; going into it again would repeat the labels of its
      // cells.
      return false;
    }
    if (auto* sw = dynamic_cast<ui::Switch*>(&v)) {
      std::string name;
      if (auto* parent = sw->superview()) {
        for (auto& sibling : parent->subviews()) {
          if (auto* l = dynamic_cast<ui::Label*>(sibling.get()); l && !l->isHidden() && !l->text().empty()) {
            // With several labels beside the switch, the last one in subview order gives the name.
            name = l->text();
          }
        }
      }
      lines.push_back("switch " + name + (sw->isOn() ? " on" : " off"));
      return false;
    }
    if (auto* input = dynamic_cast<ui::TextInput*>(&v)) {
      const auto at = std::find(inputs.begin(), inputs.end(), input);
      // The number is the field's place in the sorted inputs plus one, so these lines need not
      // come in numeric order.
      std::string line = "field " + std::to_string(at - inputs.begin() + 1) + " " + input->text();
      if (input->text().empty()) {
        if (auto* field = dynamic_cast<ui::TextField*>(input); field && !field->placeholder().empty()) {
          // Shown only while the field is empty: an empty first field with the placeholder "Name"
          // gives "field 1 (placeholder Name)".
          line += "(placeholder " + field->placeholder() + ")";
        }
      }
      if (input->isFirstResponder()) line += " (focused)";
      lines.push_back(line);
      return false;
    }
    if (auto* l = dynamic_cast<ui::Label*>(&v); l && !l->text().empty()) lines.push_back("label " + l->text());
    return true;
  });

  // The walk leaves popups out, so these come from the driver. An alert goes before an action
  // sheet when both are there.
  if (auto* alert = driver.frontAlert()) {
    lines.push_back("alert " + alert->title() + " | " + alert->message() + " | " +
                    buttonsOf(alert->numberOfButtons(), [&](int i) { return alert->buttonTitleAtIndex(i); }));
  } else if (auto* sheet = driver.frontActionSheet()) {
    lines.push_back("sheet " + sheet->title() + " | " +
                    buttonsOf(sheet->numberOfButtons(), [&](int i) { return sheet->buttonTitleAtIndex(i); }));
  }
  return lines;
}

void HeadlessDriverScreen::run(const HeadlessDriverCommand& command) {
  const auto refusal = execute(command);
  if (refusal) {
    output_->event("refused:", *refusal);
  } else {
    // For `screen` the listing and its "end" line are already written by execute, so "ok" follows
    // them.
    output_->event("ok");
  }
}

// Returns nothing when the command was carried out, else the reason for the refusal.
std::optional<std::string> HeadlessDriverScreen::execute(const HeadlessDriverCommand& command) {
  using Kind = HeadlessDriverCommand::Kind;
  // Asked before shared() is used, since everything below works on the current application.
  if (!ui::Application::hasCurrent()) return "no application";
  ui::Application& app = ui::Application::shared();
  ui::Driver driver(app);
  auto refused = [&](const std::string& fallback) -> std::optional<std::string> {
    // The driver's own reason is preferred; the fallback serves when it gave none. The driver is
    // made anew for each command, so no reason is left over from an earlier one.
    return driver.lastRefusal().empty() ? fallback : driver.lastRefusal();
  };
  // Work that the last command queued (transitions, alerts) is done before the next one looks.
  driver.settle();

  // These three commands work without a key window, so they are handled before the test for one.
  switch (command.kind) {
    case Kind::State: {
      // Any word other than "active" and "inactive" counts as background here.
      const auto state = command.text == "active"     ? ui::ApplicationState::Active
                         : command.text == "inactive" ? ui::ApplicationState::Inactive
                                                      : ui::ApplicationState::Background;
      driver.setAppState(state);
      driver.settle();
      return std::nullopt;
    }
    case Kind::Push: {
      const auto value = platform::parseJsonValue(command.text);
      // Text that is no JSON at all and valid JSON of another kind, such as [1], are refused
      // alike.
      if (!value || !value->isDict()) return "the payload is not a JSON object";
      driver.deliverRemote(*value->asDict());
      driver.settle();
      return std::nullopt;
    }
    case Kind::Notification: {
      // The command counts from 1 and the driver from 0, so `notification 1` opens index 0.
      if (!driver.openLocalNotification(static_cast<std::size_t>(command.index - 1))) {
        return "no delivered notification " + std::to_string(command.index) + " (" +
               std::to_string(app.deliveredLocalNotifications().size()) + " delivered)";
      }
      driver.settle();
      return std::nullopt;
    }
    default: break;
  }

  ui::Window* window = app.keyWindow();
  if (!window) return "no window";
  // Brings the views up to date before a target is looked up among them.
  window->layoutIfNeeded();
  std::optional<std::string> result;
  switch (command.kind) {
    case Kind::Screen: {
      for (const auto& line : describe(app)) {
        const auto blank = line.find(' ');
        // The first blank splits the line: "row Anna Berg" becomes the event "row" with the detail
        // "Anna Berg". A line without a blank has an empty detail.
        output_->event(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
      }
      output_->event("end");
      break;
    }
    case Kind::Tap: {
      // The order matters. findLabel would also find a label inside a row, so the row is tried
      // before it and gets selected. Once one kind matches, a refusal by the driver is final and
      // the next kind is not tried.
      if (auto* button = findButton(*window, command.text)) {
        if (!driver.tap(*button)) result = refused("the button cannot be tapped");
      } else if (auto row = findRow(*window, command.text)) {
        if (!driver.selectRow(*row->table, row->indexPath)) result = refused("the row cannot be selected");
      } else if (auto* label = findLabel(*window, command.text)) {
        if (!driver.tap(*label)) result = refused("the label cannot be tapped");
      } else {
        result = "nothing on screen shows " + command.text;
      }
      break;
    }
    case Kind::Hold: {
      // held_ does not keep the view alive. When the held view is gone, it has expired and a new
      // `hold` is accepted without a `lift`.
      if (!held_.expired()) {
        result = "something is held already (lift first)";
        break;
      }
      ui::View* target = findButton(*window, command.text);
      if (!target) target = findLabel(*window, command.text);
      if (!target) {
        result = "nothing on screen shows " + command.text;
      } else if (!driver.press(*target)) {
        result = refused("it cannot be pressed");
      } else {
        // Remembered only after the press succeeded, so a refused `hold` leaves nothing to lift.
        held_ = target->shared_from_this();
      }
      break;
    }
    case Kind::Lift: {
      auto held = held_.lock();
      // Cleared whatever the release answers, so that a failed `lift` does not block the next
      // `hold`.
      held_.reset();
      if (!held) {
        result = "nothing is held";
      } else if (!driver.release(*held)) {
        result = refused("nothing is pressed");
      }
      break;
    }
    case Kind::Focus: {
      const auto inputs = visibleTextInputs(*window);
      // With two fields on screen, `focus 3` is answered "no text field 3 (2 on screen)".
      if (command.index > static_cast<int>(inputs.size())) {
        result = "no text field " + std::to_string(command.index) + " (" + std::to_string(inputs.size()) +
                 " on screen)";
      } else {
        ui::TextInput* input = inputs[static_cast<std::size_t>(command.index - 1)];
        // A field that already has the focus is left as it is, and the answer is ok.
        if (!input->isFirstResponder()) {
          // A field that cannot be tapped is not focused behind the user interface's back either.
          // The field's own refusal to begin editing has a separate reason.
          if (!driver.canTap(*input)) {
            result = refused("the field cannot be reached");
          } else if (!input->becomeFirstResponder()) {
            result = "the field refused to begin editing";
          }
        }
      }
      break;
    }
    case Kind::Type: {
      auto* input = focusedInput(*window);
      if (!input) {
        result = "no field is focused (focus N first)";
      } else {
        // The text is kept for comparison, because the driver may accept the typing while the
        // field's content stays the same; that is reported as a refusal too.
        const std::string before = input->text();
        if (!driver.type(*input, command.text)) {
          result = refused("the field takes no typing");
        } else if (input->text() == before) {
          result = "the field took none of the text";
        }
      }
      break;
    }
    case Kind::Return: {
      auto* input = focusedInput(*window);
      if (!input) {
        result = "no field is focused";
      } else {
        // No result is looked at here: with a focused field the command answers ok.
        driver.returnKey(*input);
      }
      break;
    }
    case Kind::Back:
      if (!driver.tapBarItem(ui::Driver::BarItem::Back)) result = refused("no back button");
      break;
    case Kind::Alert:
      if (!driver.answerAlert(std::string_view(command.text))) result = refused("no alert is showing");
      break;
    case Kind::Sheet:
      if (!driver.chooseActionSheet(std::string_view(command.text))) result = refused("no action sheet is showing");
      break;
    case Kind::Row:
    case Kind::Delete: {
      auto row = findRow(*window, command.text);
      if (!row) {
        // `row` and `delete` share the search and the refusals, and differ only in what the driver
        // is asked to do with the row.
        result = "no visible row shows " + command.text;
      } else if (command.kind == Kind::Row ? !driver.selectRow(*row->table, row->indexPath)
                                           : !driver.commitDelete(*row->table, row->indexPath)) {
        result = refused("the row refused");
      }
      break;
    }
    case Kind::RowAt: {
      const auto rows = visibleRows(*window);
      const auto position = static_cast<std::size_t>(command.index);
      // A negative index becomes a huge number in the conversion to size_t, so the upper limit
      // catches it; 0 is caught by the lower one.
      if (position < 1 || position > rows.size()) {
        result = "no visible row " + std::to_string(command.index) + " (" + std::to_string(rows.size()) + " on screen)";
      } else if (const FoundRow& row = rows[position - 1]; !driver.selectRow(*row.table, row.indexPath)) {
        result = refused("the row refused");
      }
      break;
    }
    case Kind::Segment: {
      auto* control = findSegmented(*window);
      if (!control) {
        result = "no segmented control on screen";
      } else if (command.index >= control->numberOfSegments()) {
        result = "no segment " + std::to_string(command.index);
      } else if (!driver.selectSegment(*control, command.index)) {
        result = refused("the segment cannot be selected");
      }
      break;
    }
    case Kind::Switch: {
      auto* control = findSwitch(*window, command.text);
      if (!control) {
        result = "no switch for " + command.text;
      } else if (!driver.toggleSwitch(*control)) {
        result = refused("the switch cannot be toggled");
      }
      break;
    }
    case Kind::Pick: {
      // The photo and movie picker takes a file: a movie by its extension, anything else as a photo.
      std::string ext = std::filesystem::path(command.text).extension().string();
      // Lower case makes ".MOV" match ".mov". The character passes as unsigned char, because
      // std::tolower is undefined for other negative values than EOF.
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      const bool movie = ext == ".mov" || ext == ".mp4" || ext == ".m4v" || ext == ".3gp";
      if (!(movie ? driver.pickMovie(command.text) : driver.pickImage(command.text))) result = refused("the picker refused the file");
      break;
    }
    case Kind::Snapshot:
      if (!ui::PngRenderer::writePng(*window, command.text)) result = "cannot write " + command.text;
      break;
    default: result = "not a screen command"; break;
  }
  // Transitions and alerts set off by the command are finished before the answer is written. This
  // runs after a refusal in this second switch as well.
  driver.settle();
  return result;
}

}  // namespace zuvo
