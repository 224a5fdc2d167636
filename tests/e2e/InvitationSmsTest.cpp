// An invitation from the chat list of a real `zuvo --headless` client: the person is picked from the
// address book, the composer's text is sent, and the SMS stand-in's outbox holds it for that number,
// with the invitation text and the share link.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/foundation/ScopedHome.h"
#include "tests/e2e/ScreenCommands.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"
#include "tools/bench/VoiceStandIns.h"

using zuvo::testing::command;
using zuvo::testing::screenOf;
using zuvo::testing::TempDir;
using zuvo::tools::HeadlessClientProcess;

namespace {

constexpr const char* kShareLink = "https://share.example.invalid/get";

std::string digitsOf(const std::string& text) {
  std::string out;
  std::copy_if(text.begin(), text.end(), std::back_inserter(out), [](char c) { return c >= '0' && c <= '9'; });
  return out;
}

TEST(InvitationSmsTest, AnInvitationFromTheChatListReachesTheOutboxForThePickedNumber) {
  TempDir dir;
  zuvo::tools::VoiceStandIns standIns;
  std::string error;
  ASSERT_TRUE(standIns.start(error)) << error;
  const auto home = dir / "a";
  standIns.writeClientHome(home, "5550001");
  auto settings = nlohmann::json::parse(TempDir::readFile(home / "settings.json"));
  settings["pushHost"] = "127.0.0.1:" + std::to_string(standIns.messaging().port());
  settings["shareLink"] = kShareLink;
  TempDir::writeFile(home / "settings.json", settings.dump());
  TempDir::writeFile(home / "addressbook.json", R"({"authorization": "authorized", "people": [
      {"id": 1, "firstName": "Dan", "lastName": "Okafor", "phones": [{"label": "mobile", "value": "(555) 100-1005"}]},
      {"id": 2, "firstName": "Eve", "lastName": "Ng", "phones": [{"label": "mobile", "value": "(555) 100-1006"}]}]})");
  {
    // Past the first start: the coach marks seen, the contacts imported and looked up.
    zuvo::platform::ScopedHome scoped(home);
    zuvo::testing::setPastFirstStart();
  }

  HeadlessClientProcess a(ZUVO_BIN, home, {}, dir / "a.log");
  ASSERT_TRUE(a.started());
  ASSERT_TRUE(a.waitFor("ready", 20)) << a.transcript();
  ASSERT_TRUE(command(a, "row Invite Friends to ZuVO")) << screenOf(a) << a.transcript();
  ASSERT_TRUE(command(a, "row Dan Okafor")) << screenOf(a) << a.transcript();
  ASSERT_TRUE(command(a, "tap Send")) << screenOf(a) << a.transcript();

  std::vector<zuvo::services::MessagingStandIn::Text> texts;
  for (int i = 0; i < 200 && texts.empty(); ++i) {
    texts = standIns.messaging().allTexts();
    if (texts.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(texts.size(), 1u) << a.transcript() << TempDir::readFile(dir / "a.log");
  EXPECT_EQ(digitsOf(texts[0].to), "5551001005");
  EXPECT_NE(texts[0].body.find(kShareLink), std::string::npos) << texts[0].body;
  EXPECT_EQ(a.quit(10), 0);
}

}  // namespace
