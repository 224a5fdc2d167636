/*
 * Operates the interface as a user would, from code, and reports whether each step was possible.
 * Most actions first check that their target can be reached, through canTap() or by finding the
 * popup or modal in front, then call the target's own input method and end in done(), which lets
 * the recorder take a snapshot. A step that cannot be done goes through refuse(), which stores a
 * reason and yields false. The lookup methods lay the window out first, so they see current views
 * and frames.
 */
#include "platform/ui/Driver.h"

#include <functional>
#include <sstream>

#include "platform/runloop/RunLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PeoplePickerNavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/SnapshotRecorder.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace zuvo::platform::ui {
namespace {

// Visits a view before its subviews. Returning false from visit skips that view's subtree but not
// its siblings, so a search that wants to stop must keep returning false.
void walk(View& v, const std::function<bool(View&)>& visit) {
  if (!visit(v)) return;
  // Iterates over a copy, so a visit that changes the subview list does not disturb the loop.
  auto subs = v.subviews();
  for (auto& s : subs) walk(*s, visit);
}

// Checks the view and its whole chain of superviews. Each alpha is judged alone, not multiplied:
// 0.1 inside 0.1 still counts as visible.
bool visibleInTree(const View& v) {
  for (const View* p = &v; p; p = p->superview()) {
    if (p->isHidden() || p->alpha() <= 0.01) return false;
  }
  return true;
}

}  // namespace

Window* Driver::window() const { return app_.keyWindow(); }

// Returns false so that a caller can refuse and return in one statement. The reason stays stored
// after later successes, so it says nothing about a call that returned true.
bool Driver::refuse(std::string why) {
  refusal_ = std::move(why);
  return false;
}

// Passes the result through unchanged; the snapshot is taken for a false result too. The recorder
// is optional.
bool Driver::done(bool result) {
  if (recorder_) recorder_->snapshotIfChanged();
  return result;
}

// Checks from the general to the specific, so the stored reason names the first obstacle: no
// window, wrong window, a hidden or untouchable ancestor, a disabled control, then something lying
// on top.
bool Driver::canTap(View& view) {
  Window* w = window();
  if (!w) return refuse("no key window");
  // Layout must be current before the frames are used for the hit test below.
  w->layoutIfNeeded();
  if (view.window() != w) return refuse(std::string(view.className()) + " is not in the key window");
  for (View* p = &view; p; p = p->superview()) {
    if (p->isHidden() || p->alpha() <= 0.01) return refuse(std::string(p->className()) + " is hidden");
    if (!p->isUserInteractionEnabled()) return refuse(std::string(p->className()) + " takes no touches");
  }
  if (auto* c = dynamic_cast<Control*>(&view); c && !c->isEnabled()) return refuse("the control is disabled");
  // Only the centre is tested, so a view covered just at its edges can still be tapped, and one
  // covered at its centre cannot.
  Point centre = view.convertPointTo({view.bounds().midX(), view.bounds().midY()}, nullptr);
  View* hit = w->hitTest(centre);
  // A hit on a view nested inside the target is accepted, such as a label within a row.
  if (!hit || !hit->isDescendantOf(&view)) {
    return refuse(std::string(view.className()) + " is covered by " + (hit ? hit->className() : "nothing"));
  }
  return true;
}

bool Driver::tap(View& view) {
  if (!canTap(view)) return false;
  // An action run by the tap may remove the view, so it is kept alive until the touch is over.
  auto keep = view.shared_from_this();
  Point centre = view.convertPointTo({view.bounds().midX(), view.bounds().midY()}, nullptr);
  Window* w = window();
  w->beginTouch(view, centre);
  w->pointerUp(centre);
  return done(true);
}

// Leaves the touch down, so highlight and tracking can be examined; release() ends it.
bool Driver::press(View& view) {
  if (!canTap(view)) return false;
  Point centre = view.convertPointTo({view.bounds().midX(), view.bounds().midY()}, nullptr);
  window()->beginTouch(view, centre);
  return done(true);
}

bool Driver::release(View& view, bool inside) {
  Window* w = window();
  if (!w || !w->isTracking()) return refuse("nothing is pressed");
  Point p = view.convertPointTo({view.bounds().midX(), view.bounds().midY()}, nullptr);
  // 200 points past the lower right corner is well beyond the 20 point margin of
  // Control::touchInside(), so the control sees a touch up outside. Bounds of 100x40 at the origin
  // give (300, 240).
  if (!inside) p = view.convertPointTo({view.bounds().maxX() + 200, view.bounds().maxY() + 200}, nullptr);
  // Moving first lets the control send its drag event and update its highlight before the touch
  // ends.
  w->pointerMoved(p);
  w->pointerUp(p);
  return done(true);
}

// A field that already has the keyboard is accepted at once, without the checks of canTap().
bool Driver::focus(TextInput& field) {
  if (field.isFirstResponder()) return true;
  if (!canTap(field)) return false;
  if (!field.becomeFirstResponder()) return refuse("the field refused to begin editing");
  return true;
}

bool Driver::type(TextInput& field, std::string_view text) {
  if (!focus(field)) return false;
  auto keep = field.shared_from_this();
  // Inserts one code point at a time, so the field handles the text as separate key presses;
  // paste() replaces the selection in a single step instead.
  for (auto& ch : splitCodePoints(text)) field.userInsert(ch);
  return done(true);
}

bool Driver::paste(TextInput& field, std::string_view text) {
  if (!focus(field)) return false;
  field.userReplace(field.selectedRange(), std::string(text));
  return done(true);
}

bool Driver::deleteBackward(TextInput& field) {
  if (!focus(field)) return false;
  field.userDeleteBackward();
  return done(true);
}

// Does not focus the field first, unlike type(): return needs a field that is already being
// edited.
bool Driver::returnKey(TextInput& field) {
  if (!field.isFirstResponder()) return refuse("the field does not hold the keyboard");
  auto keep = field.shared_from_this();
  return done(field.userReturn());
}

bool Driver::selectRow(TableView& table, const IndexPath& ip) {
  if (!canTap(table)) return false;
  table.layoutIfNeeded();
  // The section is checked first, so the row count is not asked for a section that does not exist.
  if (ip.section >= table.numberOfSections() || ip.row >= table.numberOfRowsInSection(ip.section)) {
    return refuse("no such row");
  }
  table.scrollToRow(ip, ScrollPosition::None, false);
  // refuse() runs only when the left side is false and itself returns false, so the result is
  // unchanged and the reason is stored. The same pattern is used below.
  return done(table.userSelectRow(ip) || refuse("the table refused the selection"));
}

bool Driver::commitDelete(TableView& table, const IndexPath& ip) {
  if (!canTap(table)) return false;
  return done(table.userCommitDelete(ip) || refuse("the row cannot be deleted"));
}

bool Driver::tapIndexTitle(TableView& table, const std::string& title) {
  if (!canTap(table)) return false;
  return done(table.userTapIndexTitle(title) || refuse("no such index title"));
}

bool Driver::selectSegment(SegmentedControl& control, int index) {
  if (!canTap(control)) return false;
  return done(control.userSelect(index) || refuse("no such segment"));
}

bool Driver::toggleSwitch(Switch& control) {
  if (!canTap(control)) return false;
  control.userToggle();
  return done(true);
}

NavigationController* Driver::rootNavigationController() const {
  Window* w = window();
  return w ? dynamic_cast<NavigationController*>(w->rootViewController()) : nullptr;
}

// Follows the chain of presented controllers to the front one. The last one decides: a navigation
// controller presented over the root replaces it, and a plain controller on top gives null, so the
// bar behind it is not used.
NavigationController* Driver::visibleNavigationController() const {
  Window* w = window();
  if (!w) return nullptr;
  ViewController* vc = w->rootViewController();
  NavigationController* nav = dynamic_cast<NavigationController*>(vc);
  while (vc && vc->presentedViewController()) {
    vc = vc->presentedViewController();
    if (auto* n = dynamic_cast<NavigationController*>(vc)) {
      nav = n;
    } else {
      nav = nullptr;
    }
  }
  return nav;
}

bool Driver::tapBarItem(BarItem which) {
  NavigationController* nav = visibleNavigationController();
  if (!nav) return refuse("no navigation controller on screen");
  // Brings the bar's item views up to date before they are read.
  nav->view().layoutIfNeeded();
  NavigationBar& bar = nav->navigationBar();
  View* target = nullptr;
  switch (which) {
    case BarItem::Left:
      // Left counts only when the top item has a left button item of its own; otherwise the target
      // stays null and the tap is refused.
      target = bar.topItem() && bar.topItem()->leftBarButtonItem() ? bar.leftItemView() : nullptr;
      break;
    case BarItem::Right: target = bar.rightItemView(); break;
    case BarItem::Back: target = bar.backButton(); break;
  }
  if (!target) return refuse("the bar shows no such item");
  return tap(*target);
}

bool Driver::tapBarButtonItem(const BarButtonItem& item) {
  Window* w = window();
  if (!w) return refuse("no key window");
  w->layoutIfNeeded();
  View* target = nullptr;
  walk(*w, [&](View& v) {
    // The walk cannot be broken off, so once a target is found the remaining visits just return
    // false.
    if (target) return false;
    if (auto* bar = dynamic_cast<NavigationBar*>(&v)) target = bar->viewForItem(&item);
    if (auto* bar = dynamic_cast<Toolbar*>(&v)) target = bar->viewForItem(&item);
    // A bar may hold a view for the item without being in this window; dropping it lets the search
    // go on to other bars.
    if (target && target->window() != w) target = nullptr;
    return true;
  });
  if (!target) return refuse("the item is not on screen");
  return tap(*target);
}

// Null both when no popup is in front and when the front one is of another kind, so an action
// sheet in front hides any alert behind it.
AlertView* Driver::frontAlert() const { return dynamic_cast<AlertView*>(app_.popups().front()); }
ActionSheet* Driver::frontActionSheet() const { return dynamic_cast<ActionSheet*>(app_.popups().front()); }

// Lists every popup in the queue, action sheets included. The pointers do not own them, so they
// are usable only while something else keeps the popups alive.
std::vector<Popup*> Driver::queuedAlerts() const {
  std::vector<Popup*> out;
  for (auto& p : app_.popups().all()) out.push_back(p.get());
  return out;
}

bool Driver::answerAlert(int index) {
  AlertView* a = frontAlert();
  if (!a) return refuse("no alert is showing");
  // Clicking a button may take the alert out of the queue, so it is kept alive during the call.
  auto keep = a->shared_from_this();
  return done(a->userClickButton(index) || refuse("no such alert button"));
}

bool Driver::answerAlert(std::string_view title) {
  AlertView* a = frontAlert();
  if (!a) return refuse("no alert is showing");
  for (int i = 0; i < a->numberOfButtons(); ++i) {
    // The title must match exactly, and the first match wins when titles repeat. The call by index
    // then does the click and the snapshot.
    if (a->buttonTitleAtIndex(i) == title) return answerAlert(i);
  }
  return refuse("the alert has no button " + std::string(title));
}

bool Driver::chooseActionSheet(int index) {
  ActionSheet* s = frontActionSheet();
  if (!s) return refuse("no action sheet is showing");
  auto keep = s->shared_from_this();
  return done(s->userClickButton(index) || refuse("no such action sheet button"));
}

bool Driver::chooseActionSheet(std::string_view title) {
  ActionSheet* s = frontActionSheet();
  if (!s) return refuse("no action sheet is showing");
  for (int i = 0; i < s->numberOfButtons(); ++i) {
    if (s->buttonTitleAtIndex(i) == title) return chooseActionSheet(i);
  }
  return refuse("the action sheet has no button " + std::string(title));
}

bool Driver::dismissActionSheet() {
  ActionSheet* s = frontActionSheet();
  if (!s) return refuse("no action sheet is showing");
  auto keep = s->shared_from_this();
  return done(s->userDismissWithoutChoice());
}

// Returns the last controller in the chain of presentations, or null when nothing is presented;
// the root itself is not returned.
ViewController* Driver::presentedModal() const {
  Window* w = window();
  if (!w || !w->rootViewController()) return nullptr;
  ViewController* vc = w->rootViewController();
  ViewController* top = nullptr;
  while (vc->presentedViewController()) {
    vc = vc->presentedViewController();
    top = vc;
  }
  return top;
}

bool Driver::pickImage(const std::filesystem::path& file) {
  // The cast gives null both for no modal and for one of another type, so one check covers both.
  // The other picker and composer methods work the same way.
  auto* p = dynamic_cast<ImagePickerController*>(presentedModal());
  if (!p) return refuse("no image picker is showing");
  return done(p->userPickImage(file) || refuse("the picker refused the file"));
}

bool Driver::pickMovie(const std::filesystem::path& file) {
  auto* p = dynamic_cast<ImagePickerController*>(presentedModal());
  if (!p) return refuse("no image picker is showing");
  return done(p->userPickMovie(file) || refuse("the picker refused the file"));
}

bool Driver::cancelPicker() {
  auto* p = dynamic_cast<ImagePickerController*>(presentedModal());
  if (!p) return refuse("no image picker is showing");
  p->userCancel();
  return done(true);
}

bool Driver::choosePerson(std::int32_t recordId) {
  auto* p = dynamic_cast<PeoplePickerNavigationController*>(presentedModal());
  if (!p) return refuse("no people picker is showing");
  return done(p->userSelectPerson(recordId) || refuse("no such person"));
}

bool Driver::choosePersonEntry(int identifier) {
  auto* p = dynamic_cast<PeoplePickerNavigationController*>(presentedModal());
  if (!p) return refuse("no people picker is showing");
  return done(p->userSelectEntry(identifier) || refuse("no such entry"));
}

bool Driver::cancelPeoplePicker() {
  auto* p = dynamic_cast<PeoplePickerNavigationController*>(presentedModal());
  if (!p) return refuse("no people picker is showing");
  p->userCancel();
  return done(true);
}

bool Driver::sendComposedText() {
  auto* c = dynamic_cast<MessageComposeViewController*>(presentedModal());
  if (!c) return refuse("no message composer is showing");
  return done(c->userSend() || refuse("the composer cannot send"));
}

bool Driver::cancelComposer() {
  auto* c = dynamic_cast<MessageComposeViewController*>(presentedModal());
  if (!c) return refuse("no message composer is showing");
  return done(c->userCancel() || refuse("the composer has finished"));
}

void Driver::setAppState(ApplicationState state) {
  app_.setApplicationState(state);
  // Called just for the snapshot; the result is not used.
  done(true);
}

void Driver::deliverRemote(const ValueDict& payload) {
  app_.deliverRemoteNotification(payload);
  done(true);
}

bool Driver::openLocalNotification(std::size_t index) {
  return done(app_.openLocalNotification(index) || refuse("no such delivered notification"));
}

// Does not check visibility, so it can return a hidden view, whereas findTitle() skips those.
View* Driver::find(std::string_view name) {
  Window* w = window();
  if (!w) return nullptr;
  w->layoutIfNeeded();
  return w->viewWithName(std::string(name));
}

View* Driver::findTag(int tag) {
  Window* w = window();
  if (!w) return nullptr;
  w->layoutIfNeeded();
  return w->viewWithTag(tag);
}

// Returns the first exact match in tree order, a parent before its subviews. Buttons are matched
// by the title for their current state.
View* Driver::findTitle(std::string_view title) {
  Window* w = window();
  if (!w) return nullptr;
  w->layoutIfNeeded();
  View* found = nullptr;
  walk(*w, [&](View& v) {
    // Hidden subtrees are cut off here; faded ancestors are caught by visibleInTree() at each
    // match.
    if (found || v.isHidden()) return false;
    if (auto* b = dynamic_cast<Button*>(&v); b && b->currentTitle() == title && visibleInTree(v)) found = &v;
    if (auto* l = dynamic_cast<Label*>(&v); l && l->text() == title && visibleInTree(v)) found = &v;
    if (auto* t = dynamic_cast<TextInput*>(&v); t && t->text() == title && visibleInTree(v)) found = &v;
    return !found;
  });
  return found;
}

// Collects non-empty label texts in tree order. Only hiding and alpha are checked, so labels
// scrolled or covered out of sight are listed too.
std::vector<std::string> Driver::labelTexts() {
  std::vector<std::string> out;
  Window* w = window();
  if (!w) return out;
  w->layoutIfNeeded();
  walk(*w, [&](View& v) {
    if (v.isHidden() || v.alpha() <= 0.01) return false;
    if (auto* l = dynamic_cast<Label*>(&v); l && !l->text().empty()) out.push_back(l->text());
    return true;
  });
  return out;
}

std::vector<IndexPath> Driver::visibleRows(TableView& table) {
  table.layoutIfNeeded();
  return table.indexPathsForVisibleRows();
}

// Uses the root navigation controller even when a modal covers it. The list is empty if the root
// is of another kind, and its pointers do not own the controllers.
std::vector<ViewController*> Driver::navigationStack() const {
  std::vector<ViewController*> out;
  if (auto* nav = rootNavigationController()) {
    for (auto& vc : nav->viewControllers()) out.push_back(vc.get());
  }
  return out;
}

// Runs the work waiting on the main run loop before the snapshot, so the recorder sees its
// combined outcome and not the steps between.
int Driver::settle() {
  int n = RunLoop::main().runUntilIdle();
  done(true);
  return n;
}

// Writes one line per view, indented two spaces per level. A button at depth 1 could read: Button
// 'ok' tag=3 (10,20 100x40) [OK]. Hidden views are listed and marked, not skipped.
std::string Driver::describe() {
  std::ostringstream out;
  Window* w = window();
  if (!w) return "(no key window)";
  w->layoutIfNeeded();
  // Held in a std::function so that the lambda can call itself by name for the subviews.
  std::function<void(View&, int)> dump = [&](View& v, int depth) {
    Rect f = v.frame();
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << v.className();
    if (!v.name().empty()) out << " '" << v.name() << "'";
    if (v.tag() != 0) out << " tag=" << v.tag();
    out << " (" << f.x() << "," << f.y() << " " << f.width() << "x" << f.height() << ")";
    if (v.isHidden()) out << " hidden";
    if (auto* l = dynamic_cast<Label*>(&v)) out << " \"" << l->text() << "\"";
    if (auto* b = dynamic_cast<Button*>(&v)) out << " [" << b->currentTitle() << "]";
    if (auto* t = dynamic_cast<TextInput*>(&v)) out << " text=\"" << t->text() << "\"";
    out << "\n";
    for (auto& s : v.subviews()) dump(*s, depth + 1);
  };
  dump(*w, 0);
  return out.str();
}

}  // namespace zuvo::platform::ui
