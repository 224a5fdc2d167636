/*
 * Runs a two-level picker on a navigation stack. create() takes the people from the source once
 * and shows them in a table; a tapped row goes back to the picker, which looks up the person or
 * entry, asks the delegate and may push a second table with that person's entries. One table class
 * serves both levels, switched by a flag. The picker owns its screens through the stack, so they
 * point back to it weakly.
 */
#include "platform/ui/PeoplePickerNavigationController.h"

#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace zuvo::platform::ui {

// The space appears only between two non-empty names: "Ann" with no last name gives "Ann", and two
// empty names give an empty string.
std::string PickerPerson::displayName() const {
  if (firstName.empty()) return lastName;
  if (lastName.empty()) return firstName;
  return firstName + " " + lastName;
}

// The pointers lead into this person's own entries, so they hold only while the person lives and
// its entries are not changed.
std::vector<const PersonEntry*> PickerPerson::phoneNumbers() const {
  std::vector<const PersonEntry*> out;
  for (auto& e : entries) {
    if (e.property == PersonProperty::Phone) out.push_back(&e);
  }
  return out;
}

const PersonEntry* PickerPerson::entry(int identifier) const {
  for (auto& e : entries) {
    if (e.identifier == identifier) return &e;
  }
  return nullptr;
}

namespace {

// Null until setDefaultDataSource() is called; create() covers that case with an empty list.
std::shared_ptr<PeoplePickerDataSource>& defaultSource() {
  static std::shared_ptr<PeoplePickerDataSource> s;
  return s;
}

// One table screen of the picker: people, or one person's entries.
class PickerList : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
  std::weak_ptr<PeoplePickerNavigationController> picker;
  bool entries = false;
  PickerPerson person;

  void loadView() override { setView(TableView::create(Rect({0, 0}, {320, 416}))); }
  void viewDidLoad() override {
    setTitle(entries ? person.displayName() : "All Contacts");
    auto& table = static_cast<TableView&>(view());
    table.setDataSource(weakAs<TableViewDataSource>());
    table.setDelegate(weakAs<TableViewDelegate>());
    if (!entries) {
      std::weak_ptr<PeoplePickerNavigationController> weak = picker;
      // The picker owns this screen and the screen its button, so a strong capture here would form
      // a cycle and keep all of them alive.
      navigationItem().setRightBarButtonItem(BarButtonItem::system(SystemItem::Cancel, [weak](BarButtonItem&) {
        if (auto p = weak.lock()) p->userCancel();
      }));
    }
  }
  int tableViewNumberOfRowsInSection(TableView&, int) override {
    if (entries) return static_cast<int>(person.entries.size());
    auto p = picker.lock();
    return p ? static_cast<int>(p->people().size()) : 0;
  }
  std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    // The two kinds of rows have separate reuse names because their cells differ in style: only
    // the entry rows fill a detail label.
    auto cell = t.dequeueReusableCell(entries ? "entry" : "person");
    if (!cell)
      cell = TableViewCell::create(entries ? TableViewCellStyle::Value2 : TableViewCellStyle::Default,
                                   entries ? "entry" : "person");
    auto row = static_cast<std::size_t>(ip.row);
    if (entries) {
      cell->textLabel().setText(person.entries[row].label);
      cell->detailTextLabel()->setText(person.entries[row].value);
    } else if (auto p = picker.lock()) {
      cell->textLabel().setText(p->people()[row].displayName());
    }
    return cell;
  }
  void tableViewDidSelectRowAtIndexPath(TableView& t, const IndexPath& ip) override {
    t.deselectRow(ip, true);
    auto p = picker.lock();
    if (!p) return;
    auto row = static_cast<std::size_t>(ip.row);
    if (entries) {
      p->userSelectEntry(person.entries[row].identifier);
    } else {
      p->userSelectPerson(p->people()[row].recordId);
    }
  }
};

}  // namespace

std::shared_ptr<PeoplePickerNavigationController> PeoplePickerNavigationController::create(
    std::shared_ptr<PeoplePickerDataSource> source) {
  auto picker = std::make_shared<PeoplePickerNavigationController>();
  // Order of choice: the given source, then the default one, then an empty list, so source_ is
  // never null after create() and dataSource() can dereference it.
  picker->source_ = source ? std::move(source) : defaultSource();
  if (!picker->source_) picker->source_ = std::make_shared<StaticPeopleSource>();
  // A snapshot: later changes in the source do not reach this picker, and row numbers keep
  // matching people_ while it is open.
  picker->people_ = picker->source_->people();
  auto list = std::make_shared<PickerList>();
  list->picker = picker;
  picker->setViewControllers({list}, false);
  return picker;
}

void PeoplePickerNavigationController::setDefaultDataSource(std::shared_ptr<PeoplePickerDataSource> source) {
  defaultSource() = std::move(source);
}

bool PeoplePickerNavigationController::userSelectPerson(std::int32_t recordId) {
  const PickerPerson* person = nullptr;
  for (auto& p : people_) {
    // The search runs to the end, so with duplicate record ids the last one is chosen.
    if (p.recordId == recordId) person = &p;
  }
  if (!person) return false;
  PickerPerson chosen = *person;
  // The delegate may drop the last outside reference to the picker during the call; this one keeps
  // it alive until the method returns.
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  // Without a delegate the answer counts as yes, and the entries are shown.
  bool cont = !d || d->peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(*this, chosen);
  if (cont) {
    shown_ = chosen;
    auto list = std::make_shared<PickerList>();
    list->picker = weakAs<PeoplePickerNavigationController>();
    list->entries = true;
    list->person = chosen;
    pushViewController(list, true);
  }
  // True means that the id was known, even when the delegate refused to continue.
  return true;
}

bool PeoplePickerNavigationController::userSelectEntry(int identifier) {
  // Popping the entries screen does not clear shown_, so the stack depth tells: with fewer than
  // two screens only the list is left.
  if (viewControllers().size() < 2) shown_.reset();  // the user went back to the list
  if (!shown_) return false;
  const PersonEntry* e = shown_->entry(identifier);
  if (!e) return false;
  // Copied before the delegate runs: a callback that selects another person replaces shown_, which
  // would leave e and any reference into it dangling.
  PickerPerson person = *shown_;
  PersonProperty property = e->property;
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) {
    // The delegate's answer is not used; the picker has no action of its own for an entry.
    d->peoplePickerNavigationControllerShouldContinueAfterSelectingPerson(*this, person, property, identifier);
  }
  return true;
}

void PeoplePickerNavigationController::userCancel() {
  auto keep = shared_from_this();
  if (auto d = delegate_.lock()) d->peoplePickerNavigationControllerDidCancel(*this);
}

}  // namespace zuvo::platform::ui
