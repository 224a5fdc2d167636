#include "app/screens/PTTViewController.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "tests/app/screens/ScreenTestFixture.h"

using namespace zuvo;
using namespace zuvo::platform::ui;
using zuvo::testing::FakeWorld;
using zuvo::testing::ScreenTest;

namespace {

class PTTViewControllerTest : public ScreenTest {
protected:
  std::shared_ptr<ChatViewController> openConversation(std::vector<std::string> numbers) {
    list = std::make_shared<ChatListViewController>();
    nav = show(list);
    auto chat = numbers.empty() ? manager->createChatWithParticipantNumbers({}, "EMPTY") : chatWith(numbers);
    auto screen = ChatViewController::initWithChat(chat);
    nav->pushViewController(screen, false);
    settle();
    return screen;
  }
  std::shared_ptr<ChatListViewController> list;
  std::shared_ptr<NavigationController> nav;
};

TEST_F(PTTViewControllerTest, AHeldPressRequestsAndStartsASessionThatTransmitsUntilTheRelease) {
  auto screen = openConversation({"5550000002"});
  auto& ptt = *screen->pttViewController;
  ASSERT_TRUE(driver.press(*ptt.pttButton));
  ASSERT_TRUE(PTTViewController::waitForPressProcessing(5));
  ASSERT_EQ(world->read(&FakeWorld::starts).size(), 1u);
  EXPECT_EQ(world->read(&FakeWorld::starts)[0].destinations, std::vector<std::string>{"5550000002"});
  EXPECT_TRUE(world->read(&FakeWorld::starts)[0].initiated);
  EXPECT_TRUE(world->transmitting());
  ASSERT_TRUE(driver.release(*ptt.pttButton));
  EXPECT_FALSE(world->transmitting());
  EXPECT_EQ(world->read(&FakeWorld::buttonUps), 1);
}

}  // namespace
