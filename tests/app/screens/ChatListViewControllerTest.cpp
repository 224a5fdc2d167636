/*
 * Runs the chat list in a test window against a chat manager and a scripted contacts store, and
 * checks its rows, deletion, unread marks, session starts, address book flow and coach marks. The
 * fixture starts without text messaging and with the coach marks already seen; a test that needs
 * either changes that before openList(). Messages and session starts are delivered from another
 * thread, which is joined before settle() lets the main thread handle them, so the checks that
 * follow see the result. advance() moves the clock, which drives the timeouts and the dates that
 * order the chats.
 */
#include "app/screens/ChatListViewController.h"

#include "app/screens/NavBarBackgroundGradientView.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/base/Analytics.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/Label.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/ProgrammingError.h"
#include "platform/ui/ProgressHud.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "tests/app/screens/ScreenTestFixture.h"

using namespace zuvo;
using namespace zuvo::platform::ui;
using zuvo::testing::FakeWorld;
using zuvo::testing::ScreenTest;

namespace {

class ChatListViewControllerTest : public ScreenTest {
protected:
  // Without text messaging there is no invite row, so row 0 is the newest chat in tests that don't
  // switch it on. The coach marks would otherwise cover the list.
  ChatListViewControllerTest() {
    MessageComposeViewController::setCanSendText(false);
    prefs().setBool("didShowCoachmarksView", true);
  }
  // The switch is static and outlives the fixture, so it is put back for the tests that follow.
  ~ChatListViewControllerTest() override { MessageComposeViewController::setCanSendText(true); }

  static platform::Preferences& prefs() { return platform::Preferences::standard(); }

  // Chats made before this call are in the list from the start; later ones need a reload. Calling
  // it again replaces `list` and `nav`, as the invite test does in its loop.
  std::shared_ptr<ChatListViewController> openList() {
    list = std::make_shared<ChatListViewController>();
    nav = show(list);
    return list;
  }
  // Follows `list`, so openList() or an assignment to `list` has to come first.
  TableView& table() { return *list->chatListTableView; }
  // The names shown by the visible chat rows, top to bottom.
  std::vector<std::string> rowNames() {
    // A row without a name label is reported as "<invite>", and so is a row for which the table
    // gives no cell.
    std::vector<std::string> out;
    for (const auto& ip : driver.visibleRows(table())) {
      auto* cell = table().cellForRowAtIndexPath(ip);
      if (auto* name = cell ? dynamic_cast<Label*>(cell->viewWithTag(ChatListViewController::kNameTag)) : nullptr)
        out.push_back(name->text());
      else
        out.push_back("<invite>");
    }
    return out;
  }
  // Also false when the row has no cell or no mark view, so only a true result proves that the row
  // is there.
  bool unreadShown(int row) {
    auto* cell = table().cellForRowAtIndexPath(IndexPath::forRow(row));
    auto* mark = cell ? cell->viewWithTag(ChatListViewController::kUnreadTag) : nullptr;
    return mark && !mark->isHidden();
  }
  void receive(const std::shared_ptr<Chat>& chat, const std::string& text) {
    auto message = ChatMediaMessage::initWithMessage(text, false);
    // As the control thread delivers it.
    std::thread([&] { manager->deliverReceivedMessage(chat, message, "Peer"); }).join();
    // The main thread has to handle the message before the wait for the writer: a second
    // ChatManager made right after receive() then reads the finished save.
    settle();
    manager->waitForSaves();  // received messages are saved on the manager's writer thread
  }
  // Posts the notification with the numbers under the key that the list reads. The thread is
  // joined at once, so the references it captured stay valid.
  void sessionStarts(std::vector<std::string> destinations) {
    platform::ValueArray numbers;
    for (auto& d : destinations) numbers.emplace_back(d);
    std::thread([&] {
      platform::NotificationCenter::defaultCenter().post("SESSION_DID_START", nullptr,
                                                         {{"PTTDestinationsKey", platform::Value(numbers)}});
    }).join();
    settle();
  }

  // Two chats made while the list is open (the second newer), shown once the list is back on screen.
  std::pair<std::shared_ptr<Chat>, std::shared_ptr<Chat>> twoChatsShownAfterOpening() {
    auto a = chatWith({"5550000002"});
    // Gives the two chats different dates; the order of the list rests on them.
    advance(1);
    auto b = chatWith({"5550000003"});
    // Covering and uncovering the list makes it appear again, and that is when it takes a new
    // snapshot of the chats.
    nav->pushViewController(std::make_shared<ViewController>(), false);
    nav->popViewController(false);
    settle();
    return {a, b};
  }

  std::shared_ptr<ChatListViewController> list;
  std::shared_ptr<NavigationController> nav;
};

TEST_F(ChatListViewControllerTest, ListsChatsNewestFirstAndOpensOneInPushToTalkMode) {
  auto older = chatWith({"5550000002"});
  advance(60);
  auto newer = chatWith({"5550000003"});
  openList();
  ASSERT_EQ(list->chats().size(), 2u);
  EXPECT_EQ(list->chats()[0]->Id(), newer->Id());
  EXPECT_EQ(list->title(), "Recents");
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"5550000003", "5550000002"}));
  EXPECT_EQ(table().rectForRowAtIndexPath(IndexPath::forRow(0)).height(), 44);

  // Row 1 is the older chat, so a screen that opened the first row whatever was tapped would fail
  // below.
  ASSERT_TRUE(driver.selectRow(table(), IndexPath::forRow(1)));
  advance(1);
  auto* screen = dynamic_cast<ChatViewController*>(nav->topViewController());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->chat()->Id(), older->Id());
  EXPECT_EQ(screen->shownModeIndex(), ChatViewController::kPushToTalkMode);
  // Opening a chat also clears the selection, so the row isn't still highlighted on return.
  EXPECT_FALSE(table().indexPathForSelectedRow());
}

TEST_F(ChatListViewControllerTest, TheInviteRowComesOnlyWithTextMessagingAndCannotBeDeleted) {
  for (bool canSend : {false, true}) {
    SCOPED_TRACE(canSend);
    MessageComposeViewController::setCanSendText(canSend);
    // Made and deleted within each round, so both rounds see exactly one chat.
    auto chat = chatWith({"5550000002"});
    openList();
    EXPECT_EQ(list->canInvite(), canSend);
    EXPECT_EQ(rowNames(), canSend ? (std::vector<std::string>{"<invite>", "5550000002"})
                                  : (std::vector<std::string>{"5550000002"}));
    // Row 0 is the invite row when text can be sent and the chat when not, so the same index must
    // be fixed in one round and deletable in the other.
    EXPECT_EQ(table().dataSource()->tableViewCanEditRowAtIndexPath(table(), IndexPath::forRow(0)), !canSend);
    manager->deleteChat(chat->Id());
  }
}

TEST_F(ChatListViewControllerTest, TheNavigationBarShowsTheGradientBackgroundAndAPlainEdit) {
  openList();
  EXPECT_EQ(list->navigationItem().leftBarButtonItem()->style(), BarButtonStyle::Plain);
  NavigationBar& bar = nav->navigationBar();
  // The bar's rectangle and the picture are both taken from the finished layout.
  window->layoutIfNeeded();
  const Image shot = PngRenderer::render(*window);
  const Rect area = bar.convertRectTo(bar.bounds(), nullptr);
  // A row a quarter down the bar, in a gap between the items, against the gradient's own stops.
  const int y = static_cast<int>(area.y() + area.height() * 0.26);
  // The stops count from the bottom of the bar (0) to its top (1), hence the 1 minus; 0.5 takes
  // the pixel's middle. For a bar at y 20 and 44 high, y is 31 and the location 1 - 11.5 / 44 =
  // 0.74.
  const double location = 1 - (y + 0.5 - area.y()) / area.height();
  const auto& stops = NavBarBackgroundGradientView::kStops;
  // Starts at 1 so that stop i - 1 exists, and the loop halts at the last stop. It ends on the
  // pair of stops around the location, which needs at least two stops.
  std::size_t i = 1;
  while (i + 1 < stops.size() && stops[i].location < location) ++i;
  // How far the location lies between the two stops: 0 at the lower one, 1 at the upper one. Each
  // colour is mixed by this share and scaled to 0..255.
  const double t = (location - stops[i - 1].location) / (stops[i].location - stops[i - 1].location);
  auto expected = [&](double a, double b) { return (a + (b - a) * t) * 255; };
  const std::uint32_t p = shot.pixelAt(static_cast<int>(area.x()) + 100, y);
  // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7. A difference of 2 leaves room for
  // rounding.
  EXPECT_NEAR((p >> 16) & 0xff, expected(stops[i - 1].red, stops[i].red), 2);
  EXPECT_NEAR((p >> 8) & 0xff, expected(stops[i - 1].green, stops[i].green), 2);
  EXPECT_NEAR(p & 0xff, expected(stops[i - 1].blue, stops[i].blue), 2);
}

TEST_F(ChatListViewControllerTest, AClickOnTheMinusShowsDeleteAndOnlyDeleteDeletes) {
  openList();
  auto [a, b] = twoChatsShownAfterOpening();
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Left));
  ASSERT_TRUE(table().isEditing());
  window->layoutIfNeeded();
  // Sends real pointer events, so hit testing in the cell decides what is pressed;
  // driver.commitDelete in the next test skips that step.
  auto click = [&](Point p) {
    ASSERT_TRUE(window->pointerDown(p));
    window->pointerUp(p);
    settle();
  };
  // Looked up anew for each use, because a reload or a delete may put another cell in row 0.
  auto cell = [&] { return table().cellForRowAtIndexPath(IndexPath::forRow(0)); };
  ASSERT_NE(cell(), nullptr);
  // Points in the cell are turned into window coordinates (nullptr stands for the window), as the
  // pointer events and the picture use those.
  const Point minus = cell()->convertPointTo({16, cell()->bounds().midY()}, nullptr);
  // Worked out once, before the button shows, so the same spot can be tested with and without it.
  const Rect button = cell()->convertRectTo(cell()->deleteConfirmationRect(), nullptr);
  // Looks at one pixel 4 in from the button's left edge, clear of a centred title, and takes
  // strong red with little green as the button.
  auto redInButton = [&] {
    Image shot = PngRenderer::render(*window);
    std::uint32_t p = shot.pixelAt(static_cast<int>(button.x()) + 4, static_cast<int>(button.midY()));
    return ((p >> 16) & 0xff) > 180 && ((p >> 8) & 0xff) < 60;
  };
  EXPECT_FALSE(redInButton());

  click(minus);
  EXPECT_EQ(rowNames().size(), 2u) << "the minus deleted the conversation";
  EXPECT_NE(manager->getChat(b->Id()), nullptr);
  EXPECT_TRUE(redInButton()) << "no Delete button drawn";
  // A click elsewhere puts the button away and deletes nothing.
  click(cell()->convertPointTo({160, cell()->bounds().midY()}, nullptr));
  EXPECT_FALSE(redInButton());
  EXPECT_EQ(rowNames().size(), 2u);

  // The click elsewhere put the button away, so it has to be brought out again before Delete can
  // be clicked.
  click(minus);
  click({button.midX(), button.midY()});
  EXPECT_EQ(manager->getChat(b->Id()), nullptr) << "Delete deletes the newest shown";
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"5550000002"}));
  (void)a;
}

TEST_F(ChatListViewControllerTest, EditingDeletesFromTheNewSnapshotAndTheLastDeleteEndsEditing) {
  platform::AnalyticsRecorder events;
  openList();
  auto* edit = list->navigationItem().leftBarButtonItem().get();
  ASSERT_NE(edit, nullptr);
  EXPECT_FALSE(edit->isEnabled());  // no chats

  auto [a, b] = twoChatsShownAfterOpening();
  // Asks for the item again instead of using `edit`, since the list may have put a new button in
  // its place.
  ASSERT_TRUE(list->navigationItem().leftBarButtonItem()->isEnabled());
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Left));
  EXPECT_TRUE(table().isEditing());

  // A chat arrives after the list took its snapshot: the delete reloads from the new one.
  ProgrammingErrorCapture errors;
  advance(1);
  auto c = chatWith({"5550000004"});
  // The table shows b, a while the manager holds c, b, a. Deleting row 0 must remove b and not c,
  // and leaves c, a: still two rows after one was deleted, which a plain row removal couldn't
  // account for.
  ASSERT_TRUE(driver.commitDelete(table(), IndexPath::forRow(0)));  // b, the newest shown
  settle();
  // The text after << is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.errors().front();
  EXPECT_EQ(manager->getChat(b->Id()), nullptr);
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"5550000004", "5550000002"}));

  ASSERT_TRUE(driver.commitDelete(table(), IndexPath::forRow(0)));
  ASSERT_TRUE(driver.commitDelete(table(), IndexPath::forRow(0)));
  settle();
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(list->chats().empty());
  // With no chat left, the list leaves editing by itself: the button says "Edit" again and is
  // disabled, as at the start.
  EXPECT_FALSE(table().isEditing());
  EXPECT_EQ(list->navigationItem().leftBarButtonItem()->title(), "Edit");
  EXPECT_FALSE(list->navigationItem().leftBarButtonItem()->isEnabled());
  (void)a;
  (void)c;
}

TEST_F(ChatListViewControllerTest, AMessageMarksItsChatUnreadUnlessItsConversationIsOnScreen) {
  auto a = chatWith({"5550000002"});
  advance(1);
  auto b = chatWith({"5550000003"});
  openList();
  // b is newer and stood first; the message makes a the latest, so its row moves to the top.
  receive(a, "hello");
  EXPECT_TRUE(a->hasUnread());
  EXPECT_EQ(rowNames().front(), "5550000002");  // reloaded: the newest message comes first
  EXPECT_TRUE(unreadShown(0));
  {
    // A second manager reads only what was saved, so this checks the stored mark and not the one
    // in memory.
    ChatManager reloaded;  // the mark survives a restart
    EXPECT_TRUE(reloaded.getChat(a->Id())->hasUnread());
  }

  // A message for the conversation on screen leaves it read, also after a restart; a screen above
  // that conversation (the image viewer) is closed.
  auto screen = ChatViewController::initWithChat(b);
  nav->pushViewController(screen, false);
  settle();
  // A plain screen stands in for the image viewer above the conversation.
  nav->pushViewController(std::make_shared<ViewController>(), false);
  settle();
  receive(b, "on screen");
  EXPECT_FALSE(b->hasUnread());
  advance(1);
  EXPECT_EQ(nav->topViewController(), screen.get());
  {
    ChatManager reloaded;
    EXPECT_FALSE(reloaded.getChat(b->Id())->hasUnread());
  }
}

TEST_F(ChatListViewControllerTest, ASessionStartBringsItsConversationForwardOrOnlyMarksItInTheBackground) {
  openList();
  auto a = chatWith({"5550000002"});

  // Background: marked, stamped, saved, first in the list; no screen changes.
  app.setApplicationState(ApplicationState::Background);
  // Moves the clock on from the time when a was made, so the session's stamp is a later one and
  // puts its chat first.
  advance(30);
  sessionStarts({"5550000009"});
  EXPECT_EQ(nav->topViewController(), list.get());
  // No chat with this number was made by the test; the session start brought it in.
  auto incoming = manager->chatWithParticipantNumbers({"5550000009"});
  EXPECT_TRUE(incoming->hasUnread());
  ASSERT_TRUE(incoming->lastPTTDate());
  // The clock is the test's own and hasn't moved since the session start, so the stamp can be
  // compared exactly.
  EXPECT_DOUBLE_EQ(incoming->lastPTTDate()->secondsSince1970, platform::currentClock().now());
  EXPECT_EQ(list->chats().front()->Id(), incoming->Id());
  {
    ChatManager reloaded;
    EXPECT_TRUE(reloaded.getChat(incoming->Id())->hasUnread());
  }
  app.setApplicationState(ApplicationState::Active);

  // List on top with a modal over it: the modal goes, the conversation is pushed.
  list->presentModalViewController(std::make_shared<ViewController>(), false);
  settle();
  sessionStarts({"5550000002"});
  advance(1);
  EXPECT_EQ(list->presentedViewController(), nullptr);
  auto* shown = dynamic_cast<ChatViewController*>(nav->topViewController());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->chat()->Id(), a->Id());

  // The same conversation in chat mode: switched to push-to-talk, nothing pushed.
  shown->selectChatModeAtIndex(ChatViewController::kChatMode);
  sessionStarts({"5550000002"});
  // The list and the conversation: a second push of the same chat would make it 3.
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(shown->shownModeIndex(), ChatViewController::kPushToTalkMode);

  // Another conversation: the stack becomes the list and that conversation.
  sessionStarts({"5550000009"});
  advance(1);
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  // The list is kept as the same object, and the earlier conversation is taken out from between.
  EXPECT_EQ(nav->viewControllers()[0].get(), list.get());
  auto* other = dynamic_cast<ChatViewController*>(nav->topViewController());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->chat()->Id(), incoming->Id());
}

TEST_F(ChatListViewControllerTest, ComposeAsksForTheAddressBookUntilTheUserSaysOK) {
  platform::AnalyticsRecorder events;
  openList();
  EXPECT_EQ(events.count("ChatList ViewShown"), 2u);  // end of loading, then appearance
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Right));
  ASSERT_NE(driver.frontAlert(), nullptr);
  EXPECT_EQ(driver.frontAlert()->title(), "Find Friends?");
  // A refusal is counted but not stored as an answer, so the question comes back at once; only OK
  // sets the preference.
  ASSERT_TRUE(driver.answerAlert("Cancel"));
  settle();
  ASSERT_NE(driver.frontAlert(), nullptr);  // asked again at once
  EXPECT_EQ(events.count("Contacts - Denied"), 1u);
  ASSERT_TRUE(driver.answerAlert("OK"));
  settle();
  EXPECT_EQ(events.count("Contacts - Granted"), 1u);
  EXPECT_TRUE(prefs().boolForKey("addressBookGranted").value_or(false));
  // No import yet: it starts, with the overlay.
  EXPECT_TRUE(list->contactRefreshInProgress());
  EXPECT_EQ(world->read(&FakeWorld::contactCalls).back(), "initAddressBook 1");
  // Has to hold before the first overlay is read by its index in the next check.
  ASSERT_EQ(ProgressHud::countOn(list->view()), 1u);
  EXPECT_EQ(ProgressHud::hudsOn(list->view())[0]->labelText(), "Refreshing Address Book\n\n\n\n");
}

TEST_F(ChatListViewControllerTest, TheRefreshOverlayEndsWhenTheStoreIsIdleOrAfterThirtySeconds) {
  platform::AnalyticsRecorder events;
  // With access already granted no question comes up, and loading can start the import directly.
  prefs().setBool("addressBookGranted", true);
  world->contactsIdle = true;
  list = std::make_shared<ChatListViewController>();
  nav = NavigationController::create(list);
  window->setRootViewController(nav);
  settle();  // the first import starts at loading, with the overlay
  EXPECT_TRUE(list->contactRefreshInProgress());
  EXPECT_EQ(world->read(&FakeWorld::contactCalls).front(), "initAddressBook 1");

  // While it is up the compose button does nothing.
  world->contactsIdle = false;
  advance(1);  // the 0.5 s check finds the store busy
  EXPECT_TRUE(list->contactRefreshInProgress());
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Right));
  // The bar takes the tap, but the list ignores it while the refresh is under way, so nothing is
  // counted.
  EXPECT_EQ(events.count("ChatList NewChatTapped"), 0u);

  // An end posted on another thread while the store is busy changes nothing; once idle the flow
  // goes on by itself.
  auto finish = [] {
    std::thread([] {
      platform::NotificationCenter::defaultCenter().post("DID_FINISH_CONTACT_UPDATE_NOTIFICATION");
    }).join();
  };
  finish();
  settle();
  EXPECT_TRUE(list->contactRefreshInProgress());
  world->contactsIdle = true;
  finish();
  settle();
  EXPECT_FALSE(list->contactRefreshInProgress());
  EXPECT_EQ(ProgressHud::countOn(list->view()), 0u);
  // One count although compose wasn't tapped again after the overlay went.
  EXPECT_EQ(events.count("ChatList NewChatTapped"), 1u);

  // Without any end the overlay goes after 30 s.
  list->contactsUpdateStarted();
  list->contactsUpdateStarted();  // one overlay, however often it starts
  EXPECT_EQ(ProgressHud::countOn(list->view()), 1u);
  // Busy again before any time passes, so the idle check can't end this refresh and only the time
  // limit is left to do it.
  world->contactsIdle = false;
  advance(29);
  EXPECT_TRUE(list->contactRefreshInProgress());
  // 29 s + 1.5 s = 30.5 s, just past the limit.
  advance(1.5);
  EXPECT_FALSE(list->contactRefreshInProgress());
  EXPECT_EQ(ProgressHud::countOn(list->view()), 0u);
}

TEST_F(ChatListViewControllerTest, CoachMarksGoWithTheFirstComposeTapWhichThenRefreshesTheContacts) {
  // Undoes what the fixture's constructor set, so the coach marks appear.
  prefs().remove("didShowCoachmarksView");
  prefs().setBool("addressBookGranted", true);
  // Both imports count as done, so the refresh at the end comes from the compose tap and not from
  // a first import.
  prefs().setBool("firstZuvoContactImportPref", true);
  prefs().setBool("finishedFirstAddressBookImportPref", true);
  world->contactsIdle = false;  // busy at loading: no contacts work starts then
  openList();
  ASSERT_NE(list->coachMarksView->superview(), nullptr);
  EXPECT_EQ(list->coachMarksView->window(), window.get());
  // The list takes no touches under the coach marks, while the compose button in the bar still
  // works.
  EXPECT_FALSE(list->view().isUserInteractionEnabled());

  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Right));
  EXPECT_TRUE(prefs().boolForKey("didShowCoachmarksView").value_or(false));
  EXPECT_TRUE(list->view().isUserInteractionEnabled());
  // They are recorded as seen at once with the tap, but the view leaves the screen only within
  // this half second.
  advance(0.5);
  EXPECT_EQ(list->coachMarksView->superview(), nullptr);
  // With access granted and the coach marks just dismissed: the refresh status, not the picker.
  EXPECT_TRUE(list->contactRefreshInProgress());
}

TEST_F(ChatListViewControllerTest, AnIncomingSessionTakesTheCoachMarksAwayWithoutRecordingThem) {
  prefs().remove("didShowCoachmarksView");
  openList();
  ASSERT_NE(list->coachMarksView->superview(), nullptr);
  sessionStarts({"5550000002"});
  advance(1);
  EXPECT_EQ(list->coachMarksView->superview(), nullptr);
  // Left unset, so the marks count as not yet seen: only the user's own tap records them.
  EXPECT_FALSE(prefs().boolForKey("didShowCoachmarksView").value_or(false));
  EXPECT_NE(dynamic_cast<ChatViewController*>(nav->topViewController()), nullptr);
  // Back on the list, its rows take touches again.
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Back));
  advance(1);
  // The session took the marks away without the tap that normally gives the list its touches back,
  // so that has to happen on this path too.
  EXPECT_TRUE(list->view().isUserInteractionEnabled());
  EXPECT_TRUE(driver.selectRow(table(), IndexPath::forRow(0))) << driver.lastRefusal();
}

TEST_F(ChatListViewControllerTest, ACallForAnotherConversationFirstClosesWhatTheOldOnePresented) {
  // What a conversation presents sits over the whole stack; replacing the stack must take it away,
  // or its buttons talk to a screen that is gone.
  const std::vector<std::pair<const char*, std::function<std::shared_ptr<ViewController>()>>> kPresented = {
      {"photo picker", [] { return ImagePickerController::create(); }},
      {"SMS composer", [] { return MessageComposeViewController::create(); }},
  };
  auto a = chatWith({"5550000002"});
  openList();
  for (const auto& [what, make] : kPresented) {
    SCOPED_TRACE(what);
    // The round before left the list and the other conversation on the stack; this puts the old
    // conversation back on top.
    nav->setViewControllers({list, ChatViewController::initWithChat(a)}, false);
    settle();
    auto* old = dynamic_cast<ChatViewController*>(nav->topViewController());
    ASSERT_NE(old, nullptr);
    // Held here, so its view can still be asked for its window after the sheet was closed.
    auto sheet = make();
    old->presentModalViewController(sheet, false);
    advance(1);
    // The old conversation presents the sheet, but the navigation controller holds it. Taking the
    // conversation off the stack therefore doesn't close the sheet by itself.
    ASSERT_EQ(nav->presentedViewController(), sheet.get());

    sessionStarts({"5550000009"});
    advance(1);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(sheet->viewPtr()->window(), nullptr) << "the sheet is off the screen";
    auto* shown = dynamic_cast<ChatViewController*>(nav->topViewController());
    ASSERT_NE(shown, nullptr);
    // The conversation is told by its numbers, as the test holds no chat object for the caller.
    EXPECT_EQ(shown->chat()->participantNumbers(), (std::vector<std::string>{"5550000009"}));
    EXPECT_EQ(driver.presentedModal(), nullptr);
  }
}

}  // namespace
