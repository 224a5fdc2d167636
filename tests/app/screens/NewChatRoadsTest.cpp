// The roads into the new screens from the chat list, the conversation and the push-to-talk screen:
// compose to a new chat, the invite row and the "not a user" answer to an SMS in the outbox, and
// the settings buttons.

#include <gmock/gmock.h>

#include "app/screens/ChatListViewController.h"
#include "app/screens/ChatViewController.h"
#include "app/screens/ContactsViewController.h"
#include "app/screens/InvitationText.h"
#include "app/screens/NewChatViewController.h"
#include "app/screens/PTTViewController.h"
#include "app/screens/SettingsViewController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/PeoplePickerNavigationController.h"
#include "platform/ui/SmsOutbox.h"
#include "tests/app/screens/ScreenTestFixture.h"
#include "tests/app/screens/ScreenTestSupport.h"

namespace zuvo::testing {
namespace {

using namespace platform::ui;
using ::testing::ElementsAre;

// Swaps the process-wide defaults (address book, SMS outbox, text sending) for test doubles before
// a screen exists and puts them back afterwards. A test opens the list with openList, then reaches
// whatever modal is in front through presentedTop.
class NewChatRoadsTest : public ScreenTest {
protected:
  NewChatRoadsTest() {
    platform::Preferences::standard().setBool("didShowCoachmarksView", true);
    // Contacts imported and looked up before: the list opens no picker by itself.
    for (auto key : {"addressBookGranted", "finishedFirstAddressBookImportPref", "firstZuvoContactImportPref"}) {
      platform::Preferences::standard().setBool(key, true);
    }
    // contacts and outbox are declared further down, but members are built before the constructor
    // body runs, so the shared defaults can already take them here.
    ContactsViewController::setDefaultAddressBookManager(contacts);
    SmsOutbox::setCurrent(outbox);
    // Text sending starts switched off. The two tests that send an SMS switch it on before they
    // open the list.
    MessageComposeViewController::setCanSendText(false);
  }
  // These defaults are static, so a value left behind would leak into the next test. The wait
  // comes last but still runs before the members and the base class go, while the home folder that
  // holds the contact store exists.
  ~NewChatRoadsTest() override {
    ContactsViewController::setDefaultAddressBookManager(nullptr);
    SmsOutbox::setCurrent(nullptr);
    MessageComposeViewController::setCanSendText(true);
    PeoplePickerNavigationController::setDefaultDataSource(nullptr);
    contacts->waitForBackgroundWork(10);
  }
  // Fills both list and nav, which are null until this has run, so a test calls it before it uses
  // either.
  std::shared_ptr<ChatListViewController> openList() {
    list = std::make_shared<ChatListViewController>();
    nav = show(list);
    return list;
  }
  template <class T>
  T* presentedTop() {
    // Accepts a modal that is wrapped in a navigation controller as well as a bare one. The result
    // is null when nothing is presented and also when the top screen has another type, so one
    // ASSERT_NE covers both. The pointer does not own the screen and must not be used once the
    // modal is gone.
    auto* modal = driver.presentedModal();
    auto* wrapper = dynamic_cast<NavigationController*>(modal);
    return dynamic_cast<T*>(wrapper ? wrapper->topViewController() : modal);
  }

  std::shared_ptr<AddressBookManager> contacts = managerWithEmptyStore(home.chatsFolder().parent_path());
  std::shared_ptr<RecordingSmsOutbox> outbox = std::make_shared<RecordingSmsOutbox>();
  std::shared_ptr<ChatListViewController> list;
  std::shared_ptr<NavigationController> nav;
};

TEST_F(NewChatRoadsTest, ComposeLeadsThroughThePickerAndTheNewChatScreenToTheConversation) {
  openList();
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Right)) << driver.lastRefusal();  // compose
  advance(1);
  auto* picker = presentedTop<ContactsViewController>();
  ASSERT_NE(picker, nullptr);
  // Comparing the locked delegate with list shows that the picker reports to this very list
  // object.
  EXPECT_EQ(picker->pickerDelegate().lock(), list);

  // The picker closes itself, then hands over the person.
  picker->dismissModalViewController(false);
  // The direct call plays the part of a tapped contact. The list answers by presenting the
  // new-chat screen with that person already in it, hence the size of 1 below.
  list->didSelectPerson({"Ann", "Lee", "555-000-0002"});
  settle();
  auto* newChat = presentedTop<NewChatViewController>();
  ASSERT_NE(newChat, nullptr);
  ASSERT_EQ(newChat->participants().size(), 1u);
  newChat->didSelectPerson({"Bo", "Day", "555-000-0003"});
  // The same Right tap that meant compose on the list now reaches the new-chat screen, because
  // that screen is the one in front.
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Right)) << driver.lastRefusal();  // Done
  advance(1);
  EXPECT_EQ(driver.presentedModal(), nullptr);
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  auto* conversation = dynamic_cast<ChatViewController*>(nav->topViewController());
  ASSERT_NE(conversation, nullptr);
  EXPECT_EQ(conversation->shownModeIndex(), ChatViewController::kPushToTalkMode);
  // The people were picked as "555-000-0002" and "555-000-0003", while the chat is looked up by
  // bare digits, so the punctuation must have been dropped on the way.
  EXPECT_EQ(conversation->chat(), manager->chatWithParticipantNumbers({"5550000002", "5550000003"}));
  // Counted after the lookup above, so it also shows that the lookup found the chat made by Done
  // and did not add a second one.
  EXPECT_EQ(manager->numChats(), 1u);
}

TEST_F(NewChatRoadsTest, SettingsOpenFromTheChatListAndTheConversation) {
  openList();
  auto* gear = driver.find("settingsButton");
  ASSERT_NE(gear, nullptr);
  ASSERT_TRUE(driver.tap(*gear)) << driver.lastRefusal();
  advance(1);
  ASSERT_NE(presentedTop<SettingsViewController>(), nullptr);
  // Settings has to be closed here, or the check at the end would find this first screen instead
  // of the one opened from the conversation.
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Right));
  advance(1);
  EXPECT_EQ(driver.presentedModal(), nullptr);

  auto conversation = ChatViewController::initWithChat(chatWith({"5550000002"}));
  nav->pushViewController(conversation, false);
  settle();
  // Calls the button's handler directly, where the list's button above is found and tapped through
  // the driver.
  conversation->settingsButtonTapped();
  advance(1);
  EXPECT_NE(presentedTop<SettingsViewController>(), nullptr);
}

TEST_F(NewChatRoadsTest, TheInviteRowSendsTheInvitationToThePickedNumber) {
  MessageComposeViewController::setCanSendText(true);
  // The source holds one person with the id 7 and a single phone number. choosePerson(7) below
  // picks by that id.
  PeoplePickerNavigationController::setDefaultDataSource(std::make_shared<StaticPeopleSource>(
      std::vector<PickerPerson>{{7, "Cy", "Ray", {{PersonProperty::Phone, 0, "home", "555-000-0007"}}}}));
  openList();
  ASSERT_TRUE(driver.selectRow(*list->chatListTableView, IndexPath::forRow(0))) << driver.lastRefusal();
  advance(1);
  // The people picker is itself the modal, so the cast goes straight to it and not through
  // presentedTop, which would look at a wrapper's top screen.
  ASSERT_NE(dynamic_cast<PeoplePickerNavigationController*>(driver.presentedModal()), nullptr);
  ASSERT_TRUE(driver.choosePerson(7));
  advance(1);
  ASSERT_TRUE(driver.sendComposedText()) << driver.lastRefusal();
  advance(1);
  EXPECT_EQ(driver.presentedModal(), nullptr);
  ASSERT_EQ(outbox->sent().size(), 1u);
  // The recipient keeps its hyphens, as the number goes from the picked person to the message just
  // as it was written.
  EXPECT_THAT(outbox->sent()[0].recipients, ElementsAre("555-000-0007"));
  EXPECT_EQ(outbox->sent()[0].body, invitationText());
}

TEST_F(NewChatRoadsTest, NotAUserAnswerInvitesEveryParticipantBySms) {
  MessageComposeViewController::setCanSendText(true);
  openList();
  auto conversation = ChatViewController::initWithChat(chatWith({"5550000002", "5550000003"}));
  nav->pushViewController(conversation, false);
  settle();
  auto& ptt = *conversation->pttViewController;
  // Runs inside the press's request. It posts the message for the alert first and then returns 1,
  // the result for peers who are not on the service, for which no session starts.
  world->answer = [](const std::vector<std::string>&) {
    platform::NotificationCenter::defaultCenter().post(
        "ContactsNotOnZuvo", nullptr, {{"PeerRecommendationMsgKey", platform::Value("5550000003 is not on ZuVO")}});
    return 1;
  };
  ASSERT_TRUE(driver.press(*ptt.pttButton));
  // The request is answered off the main thread, so the test waits for the processing to end and
  // then settles, which lets the alert come up before it is answered.
  ASSERT_TRUE(PTTViewController::waitForPressProcessing(5));
  settle();
  ASSERT_TRUE(driver.release(*ptt.pttButton));
  ASSERT_TRUE(driver.answerAlert("Invite...")) << driver.lastRefusal();
  advance(1);
  ASSERT_NE(ptt.smsSender(), nullptr);
  ASSERT_TRUE(driver.sendComposedText()) << driver.lastRefusal();
  advance(1);
  EXPECT_EQ(driver.presentedModal(), nullptr);
  EXPECT_EQ(ptt.smsSender(), nullptr) << "released once the composer is gone";
  ASSERT_EQ(outbox->sent().size(), 1u);
  // The notification named just 5550000003, yet both participants get the invitation. The order of
  // the recipients is left open.
  EXPECT_THAT(outbox->sent()[0].recipients, ::testing::UnorderedElementsAre("5550000002", "5550000003"));
  EXPECT_EQ(outbox->sent()[0].body, invitationText());
}

}  // namespace
}  // namespace zuvo::testing
