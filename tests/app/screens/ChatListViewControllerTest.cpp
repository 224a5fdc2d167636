#include "app/screens/ChatListViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/TableView.h"
#include "tests/app/screens/ScreenTestFixture.h"

using namespace zuvo;
using namespace zuvo::platform::ui;
using zuvo::testing::ScreenTest;

namespace {

class ChatListViewControllerTest : public ScreenTest {};

TEST_F(ChatListViewControllerTest, ListsChatsNewestFirstAndOpensOneInPushToTalkMode) {
  platform::Preferences::standard().setBool("didShowCoachmarksView", true);
  auto older = chatWith({"5550000002"});
  advance(60);
  auto newer = chatWith({"5550000003"});
  auto list = std::make_shared<ChatListViewController>();
  auto nav = show(list);
  ASSERT_EQ(list->chats().size(), 2u);
  EXPECT_EQ(list->chats()[0]->Id(), newer->Id());
  EXPECT_EQ(list->title(), "Recents");

  ASSERT_TRUE(driver.selectRow(*list->chatListTableView, IndexPath::forRow(list->canInvite() ? 2 : 1)));
  advance(1);
  auto* screen = dynamic_cast<ChatViewController*>(nav->topViewController());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->chat()->Id(), older->Id());
  EXPECT_EQ(screen->shownModeIndex(), ChatViewController::kPushToTalkMode);
}

}  // namespace
