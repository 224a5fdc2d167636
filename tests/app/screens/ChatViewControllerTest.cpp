#include "app/screens/ChatViewController.h"

#include <gtest/gtest.h>

#include <fstream>

#include "chat/ChatArchiveFolder.h"
#include "platform/ui/MoviePlayerController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/View.h"
#include "tests/app/screens/ScreenTestFixture.h"

using namespace zuvo;
using namespace zuvo::platform::ui;
using zuvo::testing::ScreenTest;

namespace {

class ChatViewControllerTest : public ScreenTest {};

TEST_F(ChatViewControllerTest, OpensInTheGivenModeWithAppearanceCallsOnlyForChatMode) {
  // The two counts are those expected of the text screen right after opening, before the user
  // touches the control.
  struct Case {
    int index;
    int front;
    int textAppeared;
    int textDisappeared;
  };
  // Index 0 opens with no calls to the text screen; going to 1 and back to 0 adds one appearance,
  // then one disappearance. Index 1 opens with one appearance; going to 0 and back to 1 adds the
  // same two calls in the other order.
  for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 1, 1, 0}}) {
    SCOPED_TRACE(c.index);
    auto list = std::make_shared<ChatListViewController>();
    auto nav = show(list);
    auto screen = std::make_shared<ChatViewController>(chatWith({"5550000002"}), c.index);
    nav->pushViewController(screen, false);
    settle();
    EXPECT_EQ(screen->shownModeIndex(), c.front);
    EXPECT_EQ(screen->chatModeSegmentedControl->selectedSegmentIndex(), c.front);
    EXPECT_EQ(screen->textViewController->appearCount(), c.textAppeared);
    EXPECT_EQ(screen->textViewController->disappearCount(), c.textDisappeared);
    ASSERT_EQ(screen->viewControllers().size(), 2u);
    // The push-to-talk screen is at index 0, so a position in this list is also the segment index
    // and the mode index.
    EXPECT_EQ(screen->viewControllers()[0], screen->pttViewController);

    // The user switches to the other mode and back.
    ASSERT_TRUE(driver.selectSegment(*screen->chatModeSegmentedControl, 1 - c.front));
    EXPECT_EQ(screen->shownModeIndex(), 1 - c.front);
    ASSERT_TRUE(driver.selectSegment(*screen->chatModeSegmentedControl, c.front));
    EXPECT_EQ(screen->shownModeIndex(), c.front);
    EXPECT_EQ(screen->textViewController->appearCount(), c.textAppeared + 1);
    EXPECT_EQ(screen->textViewController->disappearCount(), c.textDisappeared + 1);
  }
}

TEST_F(ChatViewControllerTest, GoingBackToTheListEndsTheSessionAndLeavesTheDelegateRole) {
  auto list = std::make_shared<ChatListViewController>();
  auto nav = show(list);
  auto screen = ChatViewController::initWithChat(chatWith({"5550000002"}));
  nav->pushViewController(screen, false);
  settle();
  EXPECT_EQ(nav->delegate(), screen.get());
  EXPECT_EQ(screen->title(), "5550000002");

  // Another screen above it keeps the session.
  world->inSession = true;
  nav->pushViewController(std::make_shared<ViewController>(), false);
  settle();
  // Being covered is not leaving: the conversation is still in the stack, so the session must go
  // on, both now and when the screen above is popped.
  EXPECT_EQ(world->read(&zuvo::testing::FakeWorld::stopSessions), 0);
  nav->popViewController(false);
  settle();
  EXPECT_EQ(world->read(&zuvo::testing::FakeWorld::stopSessions), 0);

  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Back));
  advance(1);
  EXPECT_EQ(world->read(&zuvo::testing::FakeWorld::stopSessions), 1);
  // The role is given up on leaving, so the navigation controller does not go on calling a screen
  // that is no longer in its stack.
  EXPECT_EQ(nav->delegate(), nullptr);
}

TEST_F(ChatViewControllerTest, AReplacedStackTakesTheDelegateRoleFromTheOldConversation) {
  auto list = std::make_shared<ChatListViewController>();
  auto nav = show(list);
  auto first = ChatViewController::initWithChat(chatWith({"5550000002"}));
  nav->pushViewController(first, false);
  settle();
  auto second = ChatViewController::initWithChat(chatWith({"5550000003"}));
  // The first conversation is dropped without a pop, and the local pointer keeps it alive. The
  // role must therefore move because of the new stack, not because the old screen was destroyed.
  nav->setViewControllers({list, second}, false);
  settle();
  EXPECT_EQ(nav->delegate(), second.get());

  // The old screen, still held somewhere, no longer hears the navigation; going back from the new
  // one ends the session once.
  ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Back));
  advance(1);
  // The count is read after both changes, so it covers the replacement and the way back together.
  EXPECT_EQ(world->read(&zuvo::testing::FakeWorld::stopSessions), 1);
  EXPECT_EQ(nav->delegate(), nullptr);
}

TEST_F(ChatViewControllerTest, LeavingTheConversationMarksWhatIsInTransitUnconfirmedAndSavesIt) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "stack replaced" : "back to the list");
    auto list = std::make_shared<ChatListViewController>();
    auto nav = show(list);
    auto chat = chatWith({replaced ? "5550000004" : "5550000005"});
    auto sending = ChatMediaMessage::initWithMessage("on its way", true);
    sending->setStatus(ChatMessageStatus::InTransit);
    chat->addMessage(sending);
    auto screen = ChatViewController::initWithChat(chat, 1);
    nav->pushViewController(screen, false);
    settle();
    // A screen pushed above the conversation does not close it.
    nav->pushViewController(std::make_shared<ViewController>(), false);
    settle();
    nav->popViewController(false);
    settle();
    EXPECT_EQ(sending->status(), ChatMessageStatus::InTransit);

    if (replaced) {
      nav->setViewControllers({list, ChatViewController::initWithChat(chatWith({"5550000003"}))}, false);
      settle();
    } else {
      ASSERT_TRUE(driver.tapBarItem(Driver::BarItem::Back));
      advance(1);
    }
    EXPECT_EQ(sending->status(), ChatMessageStatus::Unconfirmed);
    auto stored = ChatArchiveFolder::loadAll(Chat::getChatFilesDirectory(), ChatMediaMessage::getMediaFilesDirectory());
    ASSERT_TRUE(stored.count(chat->Id()));
    ASSERT_EQ(stored[chat->Id()]->numMessages(), 1u);
    EXPECT_EQ(stored[chat->Id()]->messageAtIndex(0)->status(), ChatMessageStatus::Unconfirmed);
  }
}

TEST_F(ChatViewControllerTest, ShowingClearsAndSavesTheUnreadMarkAndSendsRefresherAcks) {
  auto list = std::make_shared<ChatListViewController>();
  auto nav = show(list);
  auto chat = chatWith({"5550000002"});
  // The mark is set before the screen exists, so what clears it must be the showing.
  chat->setHasUnread(true);
  auto screen = ChatViewController::initWithChat(chat);
  nav->pushViewController(screen, false);
  settle();
  EXPECT_FALSE(chat->hasUnread());
  EXPECT_EQ(link->refreshers().size(), 1u);
  {
    // A second manager reads the chats from storage, so a mark cleared just in memory would fail
    // here.
    ChatManager reloaded;
    ASSERT_NE(reloaded.getChat(chat->Id()), nullptr);
    EXPECT_FALSE(reloaded.getChat(chat->Id())->hasUnread());
  }
  // The settings screen comes as a modal screen in a navigation controller of its own.
  screen->settingsButtonTapped();
  advance(1);
  // The cast gives null when nothing is presented or when the settings screen comes without a
  // navigation controller around it.
  auto* modal = dynamic_cast<NavigationController*>(driver.presentedModal());
  ASSERT_NE(modal, nullptr);
  EXPECT_STREQ(modal->topViewController()->className(), "SettingsViewController");
  modal->dismissModalViewController(false);
  settle();
  EXPECT_EQ(link->refreshers().size(), 2u);  // shown again

  // Becoming active sends them again, also with another screen on top.
  nav->pushViewController(std::make_shared<ViewController>(), false);
  settle();
  platform::NotificationCenter::defaultCenter().post(kApplicationDidBecomeActiveNotification, &app);
  settle();
  // The conversation is covered here, so the third send comes from the notification and not from
  // another appearance.
  EXPECT_EQ(link->refreshers().size(), 3u);
}

TEST_F(ChatViewControllerTest, AVideoThatCannotPlayGoesAtOnceAndOneThatEndsStaysUntilFullScreenIsLeft) {
  auto list = std::make_shared<ChatListViewController>();
  auto nav = show(list);
  auto screen = ChatViewController::initWithChat(chatWith({"5550000002"}));
  nav->pushViewController(screen, false);
  settle();
  const auto missing = home.mediaFolder() / "missing.mp4";
  screen->showMoviePlayerViewControllerForFilePath(missing);
  // The player counts as shown right after the call, even for a file that does not exist; it is
  // the run loop's next work that takes it away.
  EXPECT_TRUE(screen->showingMoviePlayer());
  settle();
  EXPECT_FALSE(screen->showingMoviePlayer());

  std::filesystem::create_directories(home.mediaFolder());
  const auto movie = home.mediaFolder() / "movie.mp4";
  {
    // The inner block closes the stream, so the bytes are on disk before the player opens the
    // file.
    std::ofstream out(movie, std::ios::binary);
    out << "not really a movie, but readable";
  }
  screen->showMoviePlayerViewControllerForFilePath(movie);
  settle();
  ASSERT_TRUE(screen->player());
  EXPECT_EQ(screen->player()->playbackState(), MoviePlaybackState::Playing);
  // The end of playback and the exit from full screen are sent as two separate events, because
  // just the second may remove the player.
  screen->player()->finishPlayback(MovieFinishReason::PlaybackEnded);
  settle();
  EXPECT_TRUE(screen->showingMoviePlayer());
  screen->player()->userExitFullscreen();
  settle();
  EXPECT_FALSE(screen->showingMoviePlayer());
}

}  // namespace
