// Invitations by SMS: the people picker's choices, the composer with the invitation text, the
// outbox, the post-sign-up screen, and devices that cannot send texts.

#include <gmock/gmock.h>

#include "app/screens/AddressBookPeopleSource.h"
#include "app/screens/InvitationText.h"
#include "app/screens/InviteFriendsViewController.h"
#include "app/screens/InviteHandler.h"
#include "app/screens/ScreenMakers.h"
#include "app/screens/SmsSender.h"
#include "platform/addressbook/AddressBookSource.h"
#include "platform/base/Analytics.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/foundation/Settings.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/PeoplePickerNavigationController.h"
#include "platform/ui/SmsOutbox.h"
#include "tests/app/screens/ScreenTestSupport.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {
namespace {

using namespace platform::ui;
using ::testing::ElementsAre;

// The second name is fixed to "Test" for everyone, so tests tell people apart by the id, which is
// what they hand to choosePerson.
PickerPerson person(std::int32_t id, std::string first, std::vector<PersonEntry> entries) {
  return {id, std::move(first), "Test", std::move(entries)};
}
// The id is what choosePersonEntry later takes, so it must be unique within one person, across
// phone numbers and e-mail addresses alike.
PersonEntry phone(int id, std::string label, std::string number) {
  return {PersonProperty::Phone, id, std::move(label), std::move(number)};
}

// Each test gets a recording outbox and a fixed set of people. Both are installed through static
// setters, so SetUp and TearDown must stay in step: a hook set in one has to be undone in the
// other.
class InvitationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    outbox = std::make_shared<RecordingSmsOutbox>();
    // The fixture keeps its own pointer to the same outbox, so a test can read what was sent or
    // make the next send fail.
    SmsOutbox::setCurrent(outbox);
    MessageComposeViewController::setCanSendText(true);
    // Three people cover the three paths of the picker: no number, one number, and several. The
    // third also has an e-mail address, so that an entry which is not a number can be chosen.
    PeoplePickerNavigationController::setDefaultDataSource(std::make_shared<StaticPeopleSource>(std::vector{
        person(1, "Nobody", {}),
        person(2, "Home", {phone(0, "home", "555-0102")}),
        person(3, "Two", {phone(0, "work", "555-0103"), phone(1, "mobile", "555-0113"),
                          {PersonProperty::Email, 2, "home", "two@example.org"}}),
    }));
  }
  // These settings are static and would outlast the fixture. The reset of the screen makers also
  // drops a chat list maker that refers to a local variable of a finished test.
  void TearDown() override {
    MessageComposeViewController::setCanSendText(true);
    PeoplePickerNavigationController::setDefaultDataSource(nullptr);
    SmsOutbox::setCurrent(nullptr);
    ScreenMakers::reset();
  }

  // The post-sign-up screen in the window, its people picker open.
  std::shared_ptr<InviteFriendsViewController> openInviteScreenAndPicker() {
    auto screen = std::make_shared<InviteFriendsViewController>();
    ui.root->pushViewController(screen, false);
    ui.settle();
    // A failed tap is reported with EXPECT because ASSERT needs a function returning void, and
    // this one returns the screen.
    EXPECT_TRUE(ui.driver.tap(*screen->lookupButton)) << ui.driver.lastRefusal();
    ui.settle();
    return screen;
  }
  // Gives null both when nothing is presented and when the modal is something else, such as the
  // picker, so a non-null result proves that a composer is up. Ask again after each dismissal
  // instead of keeping the pointer.
  MessageComposeViewController* composer() { return dynamic_cast<MessageComposeViewController*>(ui.driver.presentedModal()); }

  // Declaration order matters here: home is built from the path of dir, and the harness comes up
  // after the home is in place. Destruction runs backwards, so the directory outlives everything
  // that may use it.
  TempDir dir;
  platform::ScopedHome home{dir.path()};
  ScreenHarness ui;
  platform::AnalyticsRecorder events;
  std::shared_ptr<RecordingSmsOutbox> outbox;
};

TEST_F(InvitationsTest, InvitationTextCarriesTheShareLinkSetting) {
  const auto link = platform::Settings::current()->shareLink();
  // With an empty link the comparison below could pass on a text that leads nowhere.
  ASSERT_FALSE(link.empty());
  EXPECT_EQ(invitationText(), "Check out ZuVO, the real walkie talkie app. Get it from " + link + " and talk for FREE!");
}

// Takes people 1, 3 and 2 in turn through one invite screen. The order matters, because the later
// checks count on the one text sent in the middle part.
TEST_F(InvitationsTest, PickingAPersonByNumberOfNumbers) {
  auto screen = openInviteScreenAndPicker();
  ASSERT_NE(dynamic_cast<PeoplePickerNavigationController*>(ui.driver.presentedModal()), nullptr);

  // No number: an alert, the picker stays.
  ASSERT_TRUE(ui.driver.choosePerson(1));
  EXPECT_EQ(ui.alertMessage(), InviteHandler::kNoMobileNumberMessage);
  ASSERT_TRUE(ui.driver.answerAlert("OK"));
  EXPECT_NE(dynamic_cast<PeoplePickerNavigationController*>(ui.driver.presentedModal()), nullptr);

  // Two numbers: the person is shown; an e-mail address is refused, a number composes.
  ASSERT_TRUE(ui.driver.choosePerson(3));
  auto* picker = dynamic_cast<PeoplePickerNavigationController*>(ui.driver.presentedModal());
  ASSERT_NE(picker, nullptr);
  // A shown person means that the picker has moved from the list to that person's entries, which
  // the two entry choices below depend on.
  ASSERT_NE(picker->shownPerson(), nullptr);
  // The argument is the entry's identifier: 2 is the e-mail address of person 3, and 1 further
  // down is the mobile number 555-0113.
  ASSERT_TRUE(ui.driver.choosePersonEntry(2));
  EXPECT_EQ(ui.alertMessage(), InviteHandler::kPickMobileNumberMessage);
  ASSERT_TRUE(ui.driver.answerAlert("OK"));
  ASSERT_TRUE(ui.driver.choosePersonEntry(1));
  ui.settle();
  ASSERT_NE(composer(), nullptr);
  EXPECT_THAT(composer()->recipients(), ElementsAre("555-0113"));
  EXPECT_EQ(composer()->body(), invitationText());
  // Four choices were made up to here, two of them answered with alerts, and together they must
  // have recorded exactly one event.
  EXPECT_EQ(events.count("Share - InviteFriendsClicked"), 1u);

  ASSERT_TRUE(ui.driver.sendComposedText());
  ui.settle();
  EXPECT_EQ(ui.driver.presentedModal(), nullptr) << "the composer is dismissed";
  ASSERT_EQ(outbox->sent().size(), 1u);
  EXPECT_THAT(outbox->sent()[0].recipients, ElementsAre("555-0113"));
  EXPECT_EQ(outbox->sent()[0].body, invitationText());
  EXPECT_EQ(ui.driver.frontAlert(), nullptr);

  // One number, whatever its label: the composer opens at once; the handler is reused.
  auto* handler = screen->inviteHandler().get();
  ASSERT_TRUE(ui.driver.tap(*screen->lookupButton));
  ui.settle();
  // The single number of person 2 is labelled "home", so this fails if the handler accepts mobile
  // labels alone.
  ASSERT_TRUE(ui.driver.choosePerson(2));
  ui.settle();
  ASSERT_NE(composer(), nullptr);
  EXPECT_THAT(composer()->recipients(), ElementsAre("555-0102"));
  EXPECT_EQ(screen->inviteHandler().get(), handler);
  ASSERT_TRUE(ui.driver.cancelComposer());
  ui.settle();
  EXPECT_EQ(ui.driver.presentedModal(), nullptr);
  // The one text is still the one sent to 555-0113 earlier in this test.
  EXPECT_EQ(outbox->sent().size(), 1u) << "cancelling sends nothing";
  EXPECT_EQ(ui.driver.frontAlert(), nullptr);
}

TEST_F(InvitationsTest, CancelClosesThePickerAndAFailedSendShowsTheError) {
  openInviteScreenAndPicker();
  ASSERT_TRUE(ui.driver.cancelPeoplePicker());
  ui.settle();
  EXPECT_EQ(ui.driver.presentedModal(), nullptr);

  // The outbox now refuses what it is given. Pressing send still works, so the driver returns true
  // below, and the failure shows up afterwards as an alert.
  outbox->setAccept(false);
  // The screen is fetched from the top of the navigation stack, which also shows that cancelling
  // the picker left the invite screen in place.
  auto screen = std::dynamic_pointer_cast<InviteFriendsViewController>(ui.root->viewControllers().back());
  ASSERT_TRUE(ui.driver.tap(*screen->lookupButton));
  ui.settle();
  ASSERT_TRUE(ui.driver.choosePerson(2));
  ui.settle();
  ASSERT_TRUE(ui.driver.sendComposedText());
  ui.settle();
  EXPECT_EQ(ui.alertMessage(), InviteHandler::kErrorMessage);
  EXPECT_EQ(ui.driver.presentedModal(), nullptr);
}

TEST_F(InvitationsTest, DeviceWithoutTextsShowsTheGreetingAndAnErrorInsteadOfAComposer) {
  // Switched off before the screen is created, so that the screen comes up already knowing that
  // texts are impossible.
  MessageComposeViewController::setCanSendText(false);
  auto screen = std::make_shared<InviteFriendsViewController>();
  ui.root->pushViewController(screen, false);
  ui.settle();
  EXPECT_EQ(screen->signedupLabel->text(), InviteFriendsViewController::kSignedUpText);
  EXPECT_TRUE(screen->lookupButton->isHidden());
  // The driver refuses to tap a hidden control, so the usual way to the picker is closed and the
  // handler is wired to a picker by hand below.
  EXPECT_FALSE(ui.driver.tap(*screen->lookupButton));

  // The handler reached another way (the chat list's invite row): an error, not a composer.
  auto handler = InviteHandler::initWithViewController(screen);
  auto picker = PeoplePickerNavigationController::create();
  picker->setPeoplePickerDelegate(handler);
  screen->presentModalViewController(picker, false);
  // Person 2 would open the composer at once on a device with texts, so the missing composer is
  // due to the device and not to the choice.
  ASSERT_TRUE(ui.driver.choosePerson(2));
  ui.settle();
  EXPECT_EQ(ui.driver.presentedModal(), nullptr);
  EXPECT_EQ(ui.alertMessage(), SmsSender::kCannotSendMessage);
  EXPECT_EQ(events.count("Share - InviteFriendsClicked"), 0u);
}

TEST_F(InvitationsTest, DoneLeadsToAFreshChatListAlone) {
  auto list = std::make_shared<DeafScreen>();
  // The maker returns one known screen, so the last check can compare identity and not just type.
  // It captures by reference and is cleared in TearDown.
  ScreenMakers::current().chatList = [&] { return list; };
  auto screen = std::make_shared<InviteFriendsViewController>();
  ui.root->pushViewController(screen, false);
  ui.settle();
  EXPECT_TRUE(screen->navigationItem().hidesBackButton());
  ASSERT_TRUE(ui.driver.tapBarItem(Driver::BarItem::Right)) << ui.driver.lastRefusal();
  ui.settle();
  // A size of one proves that the stack was replaced. Pushing the list on top would leave the
  // invite screen beneath it and give at least two.
  ASSERT_EQ(ui.root->viewControllers().size(), 1u);
  EXPECT_EQ(ui.root->viewControllers()[0], list);
}

TEST_F(InvitationsTest, SmsSenderComposesToAllNumbersAndTellsItsOwnerOnce) {
  // The opener plays two parts here: it is the delegate told about the dismissal, and the screen
  // passed to composerSmsTo.
  auto sender = SmsSender::initWithDelegate(ui.opener);
  sender->composerSmsTo({"5550001", "5550002"}, *ui.opener);
  ui.settle();
  ASSERT_NE(composer(), nullptr);
  EXPECT_THAT(composer()->recipients(), ElementsAre("5550001", "5550002"));
  EXPECT_EQ(composer()->body(), invitationText());
  EXPECT_EQ(events.count("Share - SMS"), 1u);
  ASSERT_TRUE(ui.driver.sendComposedText());
  ui.settle();
  EXPECT_EQ(ui.driver.presentedModal(), nullptr);
  EXPECT_EQ(ui.opener->dismissals, 1);
  // Two numbers make one message with two recipients, not two messages.
  ASSERT_EQ(outbox->sent().size(), 1u);
  EXPECT_THAT(outbox->sent()[0].recipients, ElementsAre("5550001", "5550002"));

  // An owner that does not answer the message is simply not told.
  auto deaf = std::make_shared<DeafScreen>();
  auto quiet = SmsSender::initWithDelegate(deaf);
  // The opener is still passed in, but the delegate is the deaf screen. The count staying at 1
  // shows that the dismissal goes to the delegate and not to the screen passed here.
  quiet->composerSmsTo({"5550003"}, *ui.opener);
  ui.settle();
  ASSERT_TRUE(ui.driver.cancelComposer());
  ui.settle();
  EXPECT_EQ(ui.driver.presentedModal(), nullptr);
  EXPECT_EQ(ui.opener->dismissals, 1);
}

TEST_F(InvitationsTest, SmsSenderReleasedByItsOwnerOnDismissLivesUntilItsCallbackReturns) {
  auto sender = SmsSender::initWithDelegate(ui.opener);
  // A weak pointer watches the sender's lifetime without prolonging it.
  std::weak_ptr<SmsSender> weak = sender;
  bool aliveAfterRelease = false;
  // The flag starts false and becomes true in this callback, so the check after the cancel fails
  // both when the sender died too early and when the callback never ran.
  ui.opener->onDismiss = [&] {
    sender.reset();  // the owner lets go, as the push-to-talk screen does
    aliveAfterRelease = !weak.expired();
  };
  weak.lock()->composerSmsTo({"5550001"}, *ui.opener);
  ui.settle();
  ASSERT_TRUE(ui.driver.cancelComposer());
  // Checked before settling, so the callback must already have run within cancelComposer. The
  // release itself may wait for the settle that follows.
  EXPECT_TRUE(aliveAfterRelease) << "not destroyed inside its own callback";
  ui.settle();
  EXPECT_TRUE(weak.expired()) << "released once the callback returned";
}

TEST_F(InvitationsTest, SmsSenderOnADeviceWithoutTextsShowsAnErrorAndNoComposer) {
  MessageComposeViewController::setCanSendText(false);
  auto sender = SmsSender::initWithDelegate(ui.opener);
  sender->composerSmsTo({"5550001"}, *ui.opener);
  ui.settle();
  EXPECT_EQ(ui.driver.presentedModal(), nullptr);
  EXPECT_EQ(ui.alertMessage(), SmsSender::kCannotSendMessage);
  EXPECT_EQ(events.count("Share - SMS"), 0u);
  // No composer appeared, so there is no dismissal to report and the owner hears nothing.
  EXPECT_EQ(ui.opener->dismissals, 0);
  EXPECT_TRUE(outbox->sent().empty());
}

TEST_F(InvitationsTest, ThePeoplePickerListsTheAddressBookWithNumbersAndAddresses) {
  auto book = platform::AddressBookSource::createInMemory();
  platform::AddressBookPerson ann;
  ann.recordId = 4;
  ann.firstName = "Ann";
  // The book numbers phones and e-mail addresses separately: the "home" phone and the "work"
  // address both have 0. The gap between 0 and 3 shows that an identifier is not a position.
  ann.phoneNumbers = {{0, "home", "555-0104"}, {3, "mobile", "555-0114"}};
  ann.emailAddresses = {{0, "work", "ann@example.org"}};
  platform::AddressBookPerson firm;
  firm.recordId = 9;
  firm.organization = "Firm";
  book->setPeople({ann, firm});
  AddressBookPeopleSource source(book);
  auto people = source.people();
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0].displayName(), "Ann");
  ASSERT_EQ(people[0].entries.size(), 3u);
  ASSERT_EQ(people[0].phoneNumbers().size(), 2u);
  EXPECT_EQ(people[0].entry(3)->value, "555-0114");
  // Stays null unless the last entry is an e-mail address, so the assertion below also fixes the
  // order: phone numbers first, addresses after them.
  const auto* mail = people[0].entries.back().property == PersonProperty::Email ? &people[0].entries.back() : nullptr;
  ASSERT_NE(mail, nullptr);
  // Compares addresses, not values. Had the mail kept its 0 from the book, it would share that
  // identifier with the "home" phone and the lookup could find the phone instead.
  EXPECT_EQ(people[0].entry(mail->identifier), mail) << "identifiers stay unique within the person";
  // A record with just an organization is still listed, with the organization in the last name and
  // no numbers.
  EXPECT_EQ(people[1].lastName, "Firm");
  EXPECT_TRUE(people[1].phoneNumbers().empty());
}

}  // namespace
}  // namespace zuvo::testing
