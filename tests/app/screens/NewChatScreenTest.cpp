// The new-chat screen: its rows, adding through the picker, Cancel, and Done opening the chat of
// the people picked (each once, never the user) on top of the chat list.

#include <gmock/gmock.h>

#include "app/screens/ContactsViewController.h"
#include "app/screens/NewChatViewController.h"
#include "app/screens/ScreenMakers.h"
#include "chat/ChatManager.h"
#include "chat/ChatParticipant.h"
#include "contacts/PhoneContacts.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/ui/Label.h"
#include "tests/app/screens/ScreenTestSupport.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {
namespace {

using namespace platform::ui;

// SetUp registers this as the user's own number. Picked as a participant, it must be left out of
// the chat.
constexpr const char* kOwnNumber = "5551234567";

// Stands in for the conversation screen.
class ConversationStandIn : public ViewController {
public:
  explicit ConversationStandIn(std::shared_ptr<Chat> c) : chat(std::move(c)) {}
  // Kept so that done() can tell which chat was opened, without the real conversation screen.
  std::shared_ptr<Chat> chat;
};

// Builds participants from {first, last, number} rows. Numbers are passed on as written, so a test
// can hand in "+1 555 100 1001" and leave it to the code under test to match it with
// "555-100-1001".
Chat::Participants people(std::initializer_list<std::tuple<const char*, const char*, const char*>> list) {
  Chat::Participants out;
  for (auto& [first, last, number] : list) out.push_back(ChatParticipant::initWithFirstName(first, last, number));
  return out;
}

// Shows the new-chat screen over an opener in a ScreenHarness, with a ChatManager and an empty
// contact store of its own. A test calls open(), picks people, and then either calls done() or
// taps the bar items itself.
class NewChatScreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The region matters for matching: the tests expect a number written with "+1" and the same
    // number without it to be one person.
    PhoneContacts::setMyCountryCode("us");
    PhoneContacts::setPhoneNumber(kOwnNumber);
    ScreenMakers::current().conversation = [](const std::shared_ptr<Chat>& chat) {
      return std::make_shared<ConversationStandIn>(chat);
    };
  }
  // The screens are destroyed before the wait, so they are gone while the contact manager finishes
  // its background work, and the temporary folder is still there for that work.
  void TearDown() override {
    ScreenMakers::reset();
    ui.reset();
    contacts->waitForBackgroundWork(10);
  }

  // Presented as the chat list does it: in a navigation controller of its own, without animation.
  std::shared_ptr<NewChatViewController> open(const Chat::Participants& participants) {
    auto screen = NewChatViewController::initWithParticipants(participants);
    // The screen gets a plain pointer to chats and its contact manager before it is presented.
    // chats is declared ahead of ui and so outlives the screens.
    screen->setChatManager(&chats);
    screen->setAddressBookManager(contacts);
    ui->opener->presentModalViewController(NavigationController::create(screen), false);
    ui->settle();
    return screen;
  }
  // Gives one string for each row of section 0: the name label's text, or the cell's class name in
  // angle brackets when the cell has no such label. The add row therefore reads
  // "<AddParticipantTableViewCell>".
  std::vector<std::string> rowNames(NewChatViewController& screen) {
    std::vector<std::string> out;
    auto& table = *screen.participantsTableView;
    table.layoutIfNeeded();
    for (int r = 0; r < table.numberOfRowsInSection(0); ++r) {
      // Asks the screen for the cell and not the table, so the result does not depend on which
      // cells the table currently holds.
      auto cell = screen.tableViewCellForRowAtIndexPath(table, {0, r});
      auto* name = dynamic_cast<Label*>(cell->viewWithTag(ParticipantTableViewCell::kNameTag));
      out.push_back(name ? name->text() : std::string("<") + cell->className() + ">");
    }
    return out;
  }
  // Done, then the chat the conversation screen on top of the chat list shows.
  std::shared_ptr<Chat> done() {
    // Uses EXPECT throughout, because the ASSERT macros of GoogleTest cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(ui->driver.tapBarItem(Driver::BarItem::Right)) << ui->driver.lastRefusal();
    ui->settle();
    EXPECT_EQ(ui->driver.presentedModal(), nullptr);
    auto& stack = ui->root->viewControllers();
    // Two screens means the opener plus one conversation, so a test that calls done() again has to
    // pop to the root first.
    EXPECT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack.front(), ui->opener);
    auto* top = dynamic_cast<ConversationStandIn*>(stack.back().get());
    return top ? top->chat : nullptr;
  }

  // The order of these members matters. The home needs the folder, the contact store needs the
  // home's documents path, and ui comes last so that it is destroyed ahead of what its screens
  // point to.
  TempDir dir;
  platform::ScopedHome home{dir.path()};
  ChatManager chats;
  std::shared_ptr<AddressBookManager> contacts = managerWithEmptyStore(home->documentsPath());
  // Optional so that TearDown can destroy the screens early. std::in_place builds the harness at
  // once.
  std::optional<ScreenHarness> ui{std::in_place};
};

TEST_F(NewChatScreenTest, ListsTheParticipantsAndAnAddRowAndAddsPickedPeople) {
  auto screen = open(people({{"Ann", "Lee", "555-100-1001"}}));
  EXPECT_EQ(screen->title(), "New Chat");
  EXPECT_THAT(rowNames(*screen), ::testing::ElementsAre("Ann Lee", "<AddParticipantTableViewCell>"));
  auto* first = screen->participantsTableView->cellForRowAtIndexPath({0, 0});
  auto* last = screen->participantsTableView->cellForRowAtIndexPath({0, 1});
  // Both pointers are checked before they are used, as the table may have no cell for a row.
  ASSERT_TRUE(first && last);
  EXPECT_EQ(first->reuseIdentifier(), "participant_cell");
  EXPECT_EQ(last->reuseIdentifier(), "add_participant_cell");
  EXPECT_EQ(screen->participantCell, nullptr) << "the cell outlets are emptied once read";

  // The add row opens the picker with this screen as its opener.
  ASSERT_TRUE(ui->driver.selectRow(*screen->participantsTableView, {0, 1})) << ui->driver.lastRefusal();
  ui->settle();
  auto* nav = dynamic_cast<NavigationController*>(ui->driver.presentedModal());
  ASSERT_NE(nav, nullptr);
  auto* picker = dynamic_cast<ContactsViewController*>(nav->topViewController());
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->pickerDelegate().lock(), screen);
  // Opening the picker must also clear the row's selection, so the add row is not left marked on
  // return.
  EXPECT_FALSE(screen->participantsTableView->indexPathForSelectedRow().has_value());
  // In the picker Cancel is the Right item, whereas the new-chat screen has its own Cancel on the
  // left.
  ASSERT_TRUE(ui->driver.tapBarItem(Driver::BarItem::Right));  // the picker's Cancel
  ui->settle();

  // What the picker hands back is appended, the same person again too.
  screen->didSelectPerson({"", "Bo", "555-100-1002"});
  screen->didSelectPerson({"Ann", "Lee", "555-100-1001"});
  // New people go in ahead of the add row, which stays last. The list shows Ann twice, since
  // repeats are merged when Done looks for the chat and not while picking.
  EXPECT_THAT(rowNames(*screen), ::testing::ElementsAre("Ann Lee", "Bo", "Ann Lee", "<AddParticipantTableViewCell>"));
  ASSERT_TRUE(ui->driver.selectRow(*screen->participantsTableView, {0, 0}));
  EXPECT_EQ(ui->driver.presentedModal(), ui->root->presentedViewController()) << "a participant row opens nothing";
}

TEST_F(NewChatScreenTest, DoneOpensTheChatOfThePeopleOnTopOfTheChatList) {
  auto screen = open(people({{"Ann", "Lee", "555-100-1001"}}));
  screen->didSelectPerson({"Bo", "Day", "(555) 100-1002"});
  auto chat = done();
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chats.numChats(), 1u);
  std::vector<std::string> numbers;
  for (auto& p : chat->participants()) numbers.push_back(p->phoneNumber());
  // "(555) 100-1002" comes out as "5551001002": the chat keeps ten bare digits, however the number
  // was written.
  EXPECT_THAT(numbers, ::testing::UnorderedElementsAre("5551001001", "5551001002"));

  // The same people again find the same chat.
  ui->root->popToRootViewController(false);
  // The people come in reverse order, and Ann's number has "+1" and spaces. Neither may lead to
  // another chat.
  auto again = open(people({{"Bo", "Day", "555 100 1002"}, {"Ann", "Lee", "+1 555 100 1001"}}));
  EXPECT_EQ(done(), chat);
  EXPECT_EQ(chats.numChats(), 1u);
}

TEST_F(NewChatScreenTest, RepeatedPeopleAndTheOwnNumberNeverMakeAnotherChat) {
  auto alone = open(people({{"Ann", "Lee", "555-100-1001"}}));
  // The chat with Ann alone is the reference. Each case below must come down to the one number
  // 5551001001 and so find this same chat.
  auto chatOfAnn = done();
  ASSERT_NE(chatOfAnn, nullptr);
  ui->root->popToRootViewController(false);

  struct Case {
    const char* what;
    Chat::Participants picked;
  };
  // The second case also changes the last name from "Lee" to "L", which shows that people are
  // matched by number and not by name. In the third the user's own number drops out and leaves
  // Ann.
  for (auto& c : std::vector<Case>{
           {"A, A", people({{"Ann", "Lee", "555-100-1001"}, {"Ann", "Lee", "555-100-1001"}})},
           {"A, A written otherwise", people({{"Ann", "Lee", "555-100-1001"}, {"Ann", "L", "+1 (555) 100-1001"}})},
           {"A and me", people({{"Me", "", kOwnNumber}, {"Ann", "Lee", "555-100-1001"}})},
       }) {
    SCOPED_TRACE(c.what);
    open(c.picked);
    EXPECT_EQ(done(), chatOfAnn);
    // Counted inside the loop, so an extra chat is reported under the case that made it.
    EXPECT_EQ(chats.numChats(), 1u);
    ui->root->popToRootViewController(false);
  }
}

TEST_F(NewChatScreenTest, CancelAndDoneWithoutOthersMakeNoChat) {
  auto screen = open(people({{"Ann", "Lee", "555-100-1001"}}));
  screen->didSelectPerson({"Bo", "Day", "555-100-1002"});
  ASSERT_TRUE(ui->driver.tapBarItem(Driver::BarItem::Left)) << ui->driver.lastRefusal();
  ui->settle();
  EXPECT_EQ(ui->driver.presentedModal(), nullptr);
  // Two people had been picked, so a count of 0 shows that picking makes no chat by itself and
  // that Cancel drops the picks.
  EXPECT_EQ(chats.numChats(), 0u);

  open(people({{"Me", "", kOwnNumber}}));
  // Taps Done directly, because done() expects a conversation on the stack. Without the user's own
  // number nobody is left, so the screen closes, the stack keeps its one screen and no chat is
  // made.
  ASSERT_TRUE(ui->driver.tapBarItem(Driver::BarItem::Right));
  ui->settle();
  EXPECT_EQ(ui->driver.presentedModal(), nullptr);
  EXPECT_EQ(ui->root->viewControllers().size(), 1u);
  EXPECT_EQ(chats.numChats(), 0u);
}

}  // namespace
}  // namespace zuvo::testing
