// A new user's road in a real `zuvo --headless` process, driven by its screen commands: welcome,
// profile, verification through the verification stand-in with the code read from the SMS outbox
// (GET /sms?to=NUMBER), five wrong codes opening a new transaction with a new SMS, then the chat
// list.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "services/MessagingStandIn.h"
#include "services/VerificationStandIn.h"
#include "tests/e2e/ScreenCommands.h"
#include "tests/support/TempDir.h"
#include "tools/bench/HeadlessClientProcess.h"

namespace zuvo {
namespace {

using tools::HeadlessClientProcess;

constexpr const char* kNumber = "5551234567";
constexpr const char* kConstant = "00112233445566778899AABBCCDDEEFF";

class OnboardingTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(messaging.start(error)) << error;
    services::VerificationStandInOptions options;
    options.verificationConstant = kConstant;
    options.sendSms = [this](const std::string& to, const std::string& text) { messaging.recordText(to, text); };
    verification = std::make_unique<services::VerificationStandIn>(options);
    ASSERT_TRUE(verification->start(error)) << error;
    home = dir.path() / "client";
    std::filesystem::create_directories(home);
    std::ofstream(home / "settings.json") << nlohmann::json{
        {"verificationHost", "127.0.0.1:" + std::to_string(verification->port())},
        {"verificationConstant", kConstant},
        {"caFile", verification->caFile().string()},
        {"pushHost", "127.0.0.1:" + std::to_string(messaging.port())},
        {"discoveryHost", "127.0.0.1:9"},
        {"lookupHost", "127.0.0.1:9"}}.dump();
  }

  // The screen command's answer: "ok" or "refused: ...".
  std::string run(const std::string& command) {
    const std::size_t from = client->lineCount();
    client->send(command);
    for (const auto& line : waitAnswer(from)) return line;
    return "no answer";
  }
  std::vector<std::string> waitAnswer(std::size_t from) {
    for (int i = 0; i < 1000; ++i) {
      const auto all = client->lines();
      for (std::size_t j = from; j < all.size(); ++j) {
        if (all[j].event == "ok") return {"ok"};
        if (all[j].event == "refused:") return {"refused: " + all[j].detail};
      }
      client->waitFor("", 0.02, "", all.size());
    }
    return {};
  }
  std::vector<std::string> screen() {
    const std::size_t from = client->lineCount();
    client->send("screen");
    zuvo::testing::screenAnswered(*client, from, 20);
    std::vector<std::string> out;
    const auto all = client->lines();
    for (std::size_t i = from; i < all.size() && all[i].event != "end"; ++i) {
      // Event lines of notifications may come in between.
      static const std::set<std::string> kScreenLines = {"stack", "modal",   "title",   "button", "label",
                                                         "field", "segment", "switch",  "row",    "alert",
                                                         "sheet", "layer",   "overlay", "toast"};
      if (!kScreenLines.count(all[i].event)) continue;
      out.push_back(all[i].event + (all[i].detail.empty() ? "" : " " + all[i].detail));
    }
    return out;
  }
  // The texts the outbox holds for the number, read as a person would.
  std::vector<std::string> smsTexts() {
    httplib::Client http("127.0.0.1", messaging.port());
    auto response = http.Get((std::string("/sms?to=") + kNumber).c_str());
    std::vector<std::string> out;
    if (!response || response->status != 200) return out;
    for (const auto& t : nlohmann::json::parse(response->body)) out.push_back(t["body"].get<std::string>());
    return out;
  }
  // Waits (real time, bounded) for the outbox to hold `count` texts; the code of the last one.
  std::string waitForCode(std::size_t count) {
    for (int i = 0; i < 400; ++i) {
      const auto texts = smsTexts();
      if (texts.size() >= count) return texts.back().substr(texts.back().size() - 3);
      usleep(50 * 1000);
    }
    return {};
  }
  std::string transcript() { return client ? client->transcript() : std::string(); }

  zuvo::testing::TempDir dir;
  std::filesystem::path home;
  services::MessagingStandIn messaging;
  std::unique_ptr<services::VerificationStandIn> verification;
  std::unique_ptr<HeadlessClientProcess> client;
};

TEST_F(OnboardingTest, ANewUserReachesTheChatListWithTheCodeFromTheSmsOutbox) {
  client = std::make_unique<HeadlessClientProcess>(ZUVO_BIN, home, std::vector<std::string>{}, dir.path() / "log");
  ASSERT_TRUE(client->started());
  ASSERT_TRUE(client->waitFor("ready", 20)) << transcript();
  EXPECT_EQ(screen().front(), "stack WelcomeViewController") << transcript();
  ASSERT_EQ(run("tap Next"), "ok") << transcript();
  for (const char* step : {"focus 1", "type Ann", "focus 2", "type Lee", "focus 3", "type 5551234567"}) {
    ASSERT_EQ(run(step), "ok") << step << "\n" << transcript();
  }
  ASSERT_EQ(run("tap Done"), "ok") << transcript();
  const auto verifying = screen();
  EXPECT_EQ(verifying.front(),
            "stack WelcomeViewController > SetupProfileViewController > "
            "AwaitingVerificationViewController")
      << transcript();
  const std::string code = waitForCode(1);
  ASSERT_EQ(code.size(), 3u) << transcript();
  ASSERT_EQ(verification->polls().back().phoneNumber, kNumber);
  const std::string firstTransaction = verification->polls().back().transactionId;

  // Five wrong codes: the fifth opens a new transaction, whose code comes in a new SMS.
  const std::string wrong = code == "000" ? "111" : "000";
  for (int attempt = 1; attempt <= 5; ++attempt) {
    ASSERT_EQ(run("focus 1"), "ok") << attempt << "\n" << transcript();
    ASSERT_EQ(run("type " + wrong), "ok") << attempt << "\n" << transcript();
    const auto shown = screen();
    const std::string expected = attempt < 5 ? "You have " + std::to_string(5 - attempt) + " attempts remaining."
                                             : "You have exceeded your retry attempts";
    bool found = false;
    for (const auto& line : shown)
      found = found || (line.rfind("alert ZuVO", 0) == 0 && line.find(expected) != std::string::npos);
    EXPECT_TRUE(found) << attempt << "\n" << transcript();
    ASSERT_EQ(run("alert OK"), "ok") << transcript();
  }
  const std::string newCode = waitForCode(2);  // the new transaction is polled 5 s later
  ASSERT_EQ(newCode.size(), 3u) << transcript();
  EXPECT_NE(verification->polls().back().transactionId, firstTransaction);

  // The SMS is out before the seed's answer reaches the client: a code typed in between is checked
  // against no seed yet, as a quick user's would be. Such a user tries again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_EQ(run("focus 1"), "ok") << transcript();
    ASSERT_EQ(run("type " + newCode), "ok") << transcript();
    bool incorrect = false;
    for (const auto& line : screen()) incorrect = incorrect || line.find("was incorrect") != std::string::npos;
    if (!incorrect) break;
    ASSERT_EQ(run("alert OK"), "ok") << transcript();
    usleep(200 * 1000);
  }
  bool onChatList = false;
  for (int i = 0; i < 200 && !onChatList; ++i) {
    onChatList = screen().front() == "stack ChatListViewController";
    if (!onChatList) usleep(50 * 1000);
  }
  EXPECT_TRUE(onChatList) << transcript();
  EXPECT_EQ(client->quit(10), 0);
  const std::string preferences = [&] {
    std::ifstream in(home / "preferences.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_NE(preferences.find("\"phoneNumberVerified\": true"), std::string::npos) << preferences;
}

// Seven of the fourteen regions lie below the list's first screen; a person scrolls to them.
TEST_F(OnboardingTest, TheRegionListIsScrolledToTheUnitedStates) {
  client = std::make_unique<HeadlessClientProcess>(ZUVO_BIN, home, std::vector<std::string>{}, dir.path() / "log");
  ASSERT_TRUE(client->started());
  ASSERT_TRUE(client->waitFor("ready", 20)) << transcript();
  ASSERT_EQ(run("tap Next"), "ok") << transcript();
  const auto shows = [&](const std::string& line) {
    const auto lines = screen();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  ASSERT_EQ(run("tap countryCodeButton"), "ok") << transcript();
  ASSERT_TRUE(shows("modal NavigationController > SelectCountryCodeViewController")) << transcript();
  ASSERT_EQ(run("row Brazil"), "ok") << transcript();
  EXPECT_TRUE(shows("button Brazil (+55)")) << transcript();

  ASSERT_EQ(run("tap countryCodeButton"), "ok") << transcript();
  ASSERT_FALSE(shows("row 1 | United States")) << "off the list's first screen\n" << transcript();
  ASSERT_EQ(run("row United States"), "ok") << transcript();
  EXPECT_TRUE(shows("button United States (+1)")) << transcript();
  EXPECT_FALSE(shows("layer modal")) << transcript();

  // The list moved by hand: its last region shows at the bottom, its first again at the top.
  ASSERT_EQ(run("tap countryCodeButton"), "ok") << transcript();
  ASSERT_EQ(run("scroll bottom"), "ok") << transcript();
  EXPECT_TRUE(shows("row 1 | United States")) << transcript();
  EXPECT_EQ(run("scroll down"), "refused: TableView is at the bottom already") << transcript();
  ASSERT_EQ(run("scroll top"), "ok") << transcript();
  EXPECT_TRUE(shows("row 55 | Brazil")) << transcript();
  EXPECT_EQ(client->quit(10), 0);
}

}  // namespace
}  // namespace zuvo
