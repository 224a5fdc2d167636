// The screen commands of a `zuvo --headless` client touch the front layer only: the contacts picker
// opened over a chat list (and over the new-chat screen) that shows the same person, searched and
// worked as a person would. The stand-ins run in this process, on loopback.

#include <gtest/gtest.h>

#include <string>

#include "chat/Chat.h"
#include "chat/ChatManager.h"
#include "chat/ChatParticipant.h"
#include "platform/foundation/ScopedHome.h"
#include "tests/e2e/ScreenCommands.h"
#include "tests/e2e/TwoClients.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

namespace zuvo {
namespace {

using testing::command;
using testing::kNumberA;
using testing::kNumberB;
using testing::screenOf;
using testing::screenShows;
using testing::TempDir;
using tools::HeadlessClientProcess;

TEST(HeadlessFrontLayerTest, APersonIsPickedFromThePickerOverAChatListShowingTheSameName) {
  TempDir dir;
  tools::VoiceStandIns standIns;
  std::string error;
  ASSERT_TRUE(standIns.start(error)) << error;
  // A's chat with B shows B's name; the address book, which A imports on this start, has B too.
  standIns.writeClientHome(dir / "a", kNumberA);
  {
    platform::ScopedHome home(dir / "a");
    testing::setPastFirstStart(false);
    // As a lookup on an earlier start would have made it, with the name the contacts gave.
    ChatManager chats;
    auto chat = Chat::initWithParticipants({ChatParticipant::initWithFirstName("Bob", "Road", kNumberB)},
                                           Chat::hashForParticipantNumbers({kNumberB}));
    ASSERT_TRUE(chats.saveChat(chat));
  }
  TempDir::writeFile(dir / "a" / "addressbook.json", std::string(R"({"authorization": "authorized", "people": [
                        {"id": 2, "firstName": "Ann", "lastName": "Lee", "phones": [{"label": "mobile", "value": "5550007"}]},
                        {"id": 1, "firstName": "Bob", "lastName": "Road", "phones": [{"label": "mobile", "value": ")") +
                                                         kNumberB + R"("}]}]})");
  HeadlessClientProcess a(ZUVO_BIN, dir / "a", {}, dir / "a.log");
  const auto logs = [&] { return a.transcript() + TempDir::readFile(dir / "a.log"); };
  ASSERT_TRUE(a.started());
  ASSERT_TRUE(a.waitFor("ready", 20)) << logs();
  // After its first import the compose flow goes on into the picker by itself; else compose.
  ASSERT_TRUE(screenShows(a, "stack ChatListViewController", 10)) << logs();
  if (!screenShows(a, "ContactsViewController", 5)) {
    ASSERT_TRUE(command(a, "tap ✎")) << logs();
  }
  ASSERT_TRUE(screenShows(a, "modal NavigationController > ContactsViewController", 5)) << logs();
  const std::string picker = screenOf(a);
  EXPECT_NE(picker.find("layer modal"), std::string::npos) << picker;
  EXPECT_EQ(picker.find("Recents"), std::string::npos) << "the list under the picker is not seen\n" << picker;
  EXPECT_NE(picker.find("row Ann Lee"), std::string::npos) << picker;
  // Searched, the results show as rows, not the list under them.
  ASSERT_TRUE(command(a, "focus 1")) << logs();
  ASSERT_TRUE(command(a, "type bob")) << logs();
  ASSERT_TRUE(command(a, "return")) << logs();
  const std::string found = screenOf(a);
  EXPECT_NE(found.find("row Bob Road"), std::string::npos) << found;
  EXPECT_EQ(found.find("Ann Lee"), std::string::npos) << "under the results\n" << found;
  ASSERT_TRUE(command(a, "row Bob Road")) << screenOf(a) << logs();
  ASSERT_TRUE(screenShows(a, "NewChatViewController", 5)) << logs();

  // The picker opened again over the new chat, which shows the same name, is cancelled.
  ASSERT_TRUE(command(a, "row Add Participant...")) << logs();
  ASSERT_TRUE(screenShows(a, "ContactsViewController", 5)) << logs();
  ASSERT_TRUE(command(a, "tap Cancel")) << screenOf(a) << logs();
  const std::string back = screenOf(a);
  EXPECT_EQ(back.find("ContactsViewController"), std::string::npos) << back;
  EXPECT_NE(back.find("row Bob Road"), std::string::npos) << back;
  // Picked again over the new chat, which shows the name already.
  ASSERT_TRUE(command(a, "row Add Participant...")) << logs();
  ASSERT_TRUE(screenShows(a, "ContactsViewController", 5)) << logs();
  ASSERT_TRUE(command(a, "row Bob Road")) << screenOf(a) << logs();
  const std::string twice = screenOf(a);
  EXPECT_NE(twice.find("row Bob Road\nrow Bob Road\n"), std::string::npos) << twice;
  // Under it all, the chat list held the same name.
  ASSERT_TRUE(command(a, "tap Cancel")) << screenOf(a) << logs();
  ASSERT_TRUE(screenShows(a, "layer screen", 5)) << logs();
  const std::string list = screenOf(a);
  EXPECT_NE(list.find("row Bob Road"), std::string::npos) << list;
  EXPECT_EQ(a.quit(10), 0) << logs();
}

}  // namespace
}  // namespace zuvo
