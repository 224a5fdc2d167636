/*
 * Builds the list of people for a new chat and, on Done, puts the matching conversation on the
 * presenter's navigation stack. Picks are appended to participants_ as they arrive, duplicates
 * included, and the table shows them with one extra row that opens the contacts picker. Filtering
 * waits until Done, which works on a reduced copy and leaves the shown list alone. The table and
 * its cells come from layouts registered in code by the constructor, so a screen has to be
 * constructed before any of them can be loaded. Cells reach the table through outlets that are
 * filled by a load and emptied straight after.
 */
#include "app/screens/NewChatViewController.h"

#include <set>

#include "app/screens/ContactsViewController.h"
#include "app/screens/ScreenMakers.h"
#include "app/screens/ScreenServices.h"
#include "chat/ChatManager.h"
#include "chat/ChatParticipant.h"
#include "contacts/PhoneContacts.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace zuvo {

using namespace platform::ui;

namespace {

// Each layout is registered once, however many screens are made, because the constructor calls
// this every time.
void registerInterfaces() {
  if (!InterfaceRegistry::hasInterface(NewChatViewController::kInterfaceFile)) {
    InterfaceRegistry::registerInterface(NewChatViewController::kInterfaceFile, [](InterfaceOwner& owner) {
      // The cast to a reference throws for an owner of another type, as the root view is of no use
      // without this screen. The cell layouts below test a pointer instead and merely skip the
      // outlet.
      auto& screen = dynamic_cast<NewChatViewController&>(owner);
      auto root = View::make(Rect(0, 0, 320, 416));
      auto table = TableView::create(Rect(0, 0, 320, 416));
      table->setName("participantsTableView");
      table->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
      root->addSubview(table);
      screen.participantsTableView = table;
      screen.setView(root);
      return std::vector<std::shared_ptr<View>>{root};
    });
  }
  if (!InterfaceRegistry::hasInterface(ParticipantTableViewCell::kInterfaceFile)) {
    InterfaceRegistry::registerInterface(ParticipantTableViewCell::kInterfaceFile, [](InterfaceOwner& owner) {
      auto cell = std::make_shared<ParticipantTableViewCell>();
      auto name = Label::create(Rect(20, 11, 280, 22));
      name->setTag(ParticipantTableViewCell::kNameTag);
      name->setFont(Font::boldSystem(17));
      cell->contentView().addSubview(name);
      // tableViewCellForRowAtIndexPath picks the cell up from this outlet right after the load.
      if (auto* screen = dynamic_cast<NewChatViewController*>(&owner)) screen->participantCell = cell;
      return std::vector<std::shared_ptr<View>>{cell};
    });
  }
  if (!InterfaceRegistry::hasInterface(AddParticipantTableViewCell::kInterfaceFile)) {
    InterfaceRegistry::registerInterface(AddParticipantTableViewCell::kInterfaceFile, [](InterfaceOwner& owner) {
      auto cell = std::make_shared<AddParticipantTableViewCell>();
      auto text = Label::create(Rect(20, 11, 280, 22), platform::localized("Add Participant..."));
      text->setTextColor(Color::rgb(0.2, 0.3, 0.6));
      cell->contentView().addSubview(text);
      if (auto* screen = dynamic_cast<NewChatViewController*>(&owner)) screen->addParticipantCell = cell;
      return std::vector<std::shared_ptr<View>>{cell};
    });
  }
}

}  // namespace

NewChatViewController::NewChatViewController(const Chat::Participants& participants)
    : ViewController(kInterfaceFile), participants_(participants) {
  registerInterfaces();
}

std::shared_ptr<NewChatViewController> NewChatViewController::initWithParticipants(
    const Chat::Participants& participants) {
  return std::make_shared<NewChatViewController>(participants);
}

void NewChatViewController::viewDidLoad() {
  setTitle(platform::localized("New Chat"));
  // sharedAs needs the screen to be owned by a shared_ptr already, so screens are made through
  // initWithParticipants or make_shared, not on the stack.
  auto self = sharedAs<NewChatViewController>();
  auto cancel = BarButtonItem::system(SystemItem::Cancel);
  cancel->setTarget(self, &NewChatViewController::cancelButtonTapped);
  navigationItem().setLeftBarButtonItem(cancel, true);
  auto done = BarButtonItem::system(SystemItem::Done);
  done->setTarget(self, &NewChatViewController::doneButtonTapped);
  navigationItem().setRightBarButtonItem(done, true);
  participantsTableView->setRowHeight(44);
  // The screen owns the table, so the table gets only weak references back; strong ones would keep
  // both alive for good.
  participantsTableView->setDataSource(weakAs<TableViewDataSource>());
  participantsTableView->setDelegate(weakAs<TableViewDelegate>());
}

void NewChatViewController::didSelectPerson(const std::vector<std::string>& person) {
  // Entries 0 to 2 are read below; a shorter record is dropped without a message.
  if (person.size() < 3) return;
  participants_.push_back(ChatParticipant::initWithFirstName(person[0], person[1], person[2]));
  // The table is null until the view has been loaded; the pick is kept and shows up when the table
  // first asks for its rows.
  if (participantsTableView) participantsTableView->reloadData();
}

void NewChatViewController::cancelButtonTapped() { dismissModalViewController(true); }

// Keeps the first entry for each canonical number, in the order picked, and skips null entries and
// numbers whose canonical form is empty. With own number N, the list A, B, A, N gives A, B.
Chat::Participants NewChatViewController::distinctOtherParticipants(const Chat::Participants& participants) {
  const auto own = PhoneContacts::getMyNumber();
  std::set<std::string> seen;
  // Seeding the set with the own number makes the user look like a repeat, so no separate test is
  // needed in the loop. When the own number is unknown, nobody is left out as the user.
  if (own) seen.insert(PhoneContacts::canonicalize(*own, own));
  Chat::Participants result;
  for (const auto& p : participants) {
    if (!p) continue;
    std::string stripped = PhoneContacts::canonicalize(p->phoneNumber(), own);
    if (stripped.empty() || !seen.insert(stripped).second) continue;
    result.push_back(p);
  }
  return result;
}

void NewChatViewController::doneButtonTapped() {
  // Holds the screen until this method returns, since dismissing it may drop the last other
  // reference.
  auto keep = sharedAs<NewChatViewController>();
  // Read before the dismissal, which ends the link to the presenter. It is null when the presenter
  // is not a navigation controller; the screen then just closes.
  auto* presenting = dynamic_cast<NavigationController*>(outermostContainer()->presentingViewController());
  auto others = distinctOtherParticipants(participants_);
  if (others.empty()) {
    platform::logInfo("chat", "new chat without other participants: nothing to open");
    dismissModalViewController(true);
    return;
  }
  ChatManager& registry = chatManager_ ? *chatManager_ : ScreenServices::current()->chatManager();
  auto chat = registry.chatWithParticipants(others);
  const auto& make = ScreenMakers::current().conversation;
  // A missing presenter, chat or conversation maker skips the push, and the screen is still
  // dismissed below.
  if (presenting && chat && make) {
    if (auto conversation = make(chat)) {
      auto stack = presenting->viewControllers();
      stack.push_back(conversation);
      // The stack changes without animation while this screen still covers it, so the conversation
      // is already in place when the dismissal uncovers it.
      presenting->setViewControllers(stack, false);
    }
  }
  dismissModalViewController(false);
}

int NewChatViewController::tableViewNumberOfRowsInSection(TableView&, int) {
  return static_cast<int>(participants_.size()) + 1;
}

std::shared_ptr<TableViewCell> NewChatViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                    const IndexPath& ip) {
  // The row after the last participant is the add row: with 2 participants there are 3 rows, and
  // row 2 adds.
  const bool addRow = ip.row >= static_cast<int>(participants_.size());
  if (addRow) {
    auto cell = table.dequeueReusableCell(AddParticipantTableViewCell::kReuseIdentifier);
    if (!cell) {
      InterfaceRegistry::load(AddParticipantTableViewCell::kInterfaceFile, *this);
      // The cell is moved out of the outlet, so the screen keeps no hold on a cell the table now
      // uses, and the next load brings a new one.
      cell = std::move(addParticipantCell);
      addParticipantCell.reset();
    }
    return cell ? cell : TableViewCell::create(TableViewCellStyle::Default, "add_participant_cell");
  }
  auto cell = table.dequeueReusableCell(ParticipantTableViewCell::kReuseIdentifier);
  if (!cell) {
    InterfaceRegistry::load(ParticipantTableViewCell::kInterfaceFile, *this);
    cell = std::move(participantCell);
    participantCell.reset();
  }
  if (!cell) cell = TableViewCell::create(TableViewCellStyle::Default, ParticipantTableViewCell::kReuseIdentifier);
  // The name is set on every pass because a reused cell still shows its former person. A plain
  // fallback cell may have no label with this tag, and then the text is skipped.
  if (auto* name = dynamic_cast<Label*>(cell->viewWithTag(ParticipantTableViewCell::kNameTag))) {
    name->setText(participants_[static_cast<std::size_t>(ip.row)]->fullName());
  }
  return cell;
}

void NewChatViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& ip) {
  table.deselectRow(ip, true);
  // Participant rows only lose their highlight; there is nothing to open or remove.
  if (ip.row < static_cast<int>(participants_.size())) return;
  // The picker gets a weak reference to this screen, and didSelectPerson is the receiving end for
  // the person chosen.
  auto picker = ContactsViewController::initWithDelegate(weakAs<InterfaceOwner>(), addressBookManager_);
  presentModalViewController(NavigationController::create(picker), true);
}

}  // namespace zuvo
