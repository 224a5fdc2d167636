/*
 * Launches the real AppDelegate in a ui::Application over lambdas that note calls in one
 * PartCalls, so a test can read afterwards what the delegate asked for. SetUp() installs makers
 * that give RecordedScreen objects, launch() builds and starts the application, and stack() and
 * top() then read the navigation controller. Preferences have to be written before launch(). A
 * test may launch again for a new start, and the recorded calls carry on across launches.
 * TearDown() resets the process-wide makers, services and animation setting.
 */
#pragma once
// A launched application with the real delegate over recording fakes of the client's parts, a
// fresh home folder (its preferences), the manual clock, and recording stand-ins for the chat list
// and the conversation screen.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/screens/AwaitingVerificationViewController.h"
#include "app/screens/MainScreens.h"
#include "chat/Chat.h"
#include "chat/ChatManager.h"
#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/ScopedHome.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "tests/support/RunLoopPump.h"
#include "tests/support/TempDir.h"

namespace zuvo::testing {

namespace ui = platform::ui;

// The chat list or a conversation, as the shell makes them.
class RecordedScreen : public ui::ViewController {
public:
  RecordedScreen(const char* name, std::string chatId, int index) : name_(name), chatId(std::move(chatId)), index(index) {}
  // Gives the name of the screen it stands in for, which is what stack() collects and tests
  // compare.
  const char* className() const override { return name_; }
  // Only the pointer is kept, so the name must outlive the screen; the makers pass string
  // literals.
  const char* name_;
  std::string chatId;
  int index;
};

struct PartCalls {
  int controlStarts = 0;
  int connectionChecks = 0;
  int drops = 0;
  int markContacts = 0;
  std::vector<int> imports;
  std::vector<bool> foreground;
  std::vector<bool> buttonDowns;
  int restartPlayers = 0;
  int speakers = 0;
  int reachability = 0;
  int registrations = 0;
  // An empty optional is recorded like a token, so the size counts calls and not tokens.
  std::vector<std::optional<std::string>> tokens;
  std::vector<std::vector<std::string>> chatLookups;
  std::vector<std::string> analyticsKeys;
  std::vector<std::string> crashIds;
};

class AppDelegateTest : public ::testing::Test {
protected:
  void SetUp() override {
    ui::Animator::setAnimationsEnabled(false);
    // The makers are static and would outlast the test, so TearDown() clears them. The list is
    // marked by index -1 and an empty id; a conversation made without a chat also has an empty id.
    MainScreens::setMakers(
        [] { return std::make_shared<RecordedScreen>("ChatListViewController", "", -1); },
        [](std::shared_ptr<Chat> chat, std::int32_t index) {
          return std::make_shared<RecordedScreen>("ChatViewController", chat ? chatIdOf(chat) : "", index);
        });
    // The verification screen's polls go nowhere here.
    AwaitingVerificationViewController::Services none;
    // A constant in place of chance keeps runs alike.
    none.random = [] { return 0u; };
    AwaitingVerificationViewController::setDefaultServices(none);
  }
  void TearDown() override {
    // The application goes first, so its delegate is still alive while it is destroyed.
    app.reset();
    delegate.reset();
    MainScreens::setMakers({}, {});
    AwaitingVerificationViewController::setDefaultServices(std::nullopt);
    ui::Animator::setAnimationsEnabled(true);
  }

  static std::string chatIdOf(const std::shared_ptr<Chat>& chat) { return chat->Id(); }

  // Many of the lambdas hold this fixture's address, so the delegate must not be used after the
  // fixture is gone.
  AppDelegate::Parts fakeParts() {
    AppDelegate::Parts p;
    p.startControlThread = [this] { ++calls.controlStarts; };
    p.checkTcpConnection = [this] { ++calls.connectionChecks; };
    p.markServerContact = [this] { ++calls.markContacts; };
    // This one and isInSession read the fixture's fields when called, so a test can change them
    // after launch().
    p.secondsSinceServerContact = [this] { return secondsSinceContact; };
    p.dropControlConnection = [this] { ++calls.drops; };
    p.setIsFg = [this](bool fg) { calls.foreground.push_back(fg); };
    p.startReachabilityObserver = [this] { ++calls.reachability; };
    p.sendRegistration = [this] { ++calls.registrations; };
    p.setPushToken = [this](std::optional<std::string> t) { calls.tokens.push_back(std::move(t)); };
    p.isInSession = [this] { return inSession; };
    p.setButtonDown = [this](bool down) { calls.buttonDowns.push_back(down); };
    p.setRestartPlayer = [this] { ++calls.restartPlayers; };
    p.forceSpeakersAndBackgroundAudio = [this] { ++calls.speakers; };
    p.startObservingSaves = [] {};
    p.initAddressBookInBackground = [this](int flag) { calls.imports.push_back(flag); };
    // Notes the numbers, then asks the real ChatManager, so the id returned belongs to a chat that
    // can be opened.
    p.chatIdWithParticipantNumbers = [this](const std::vector<std::string>& numbers) {
      calls.chatLookups.push_back(numbers);
      return realChatId(numbers);
    };
    // Runs the work at once on the calling thread, so its effects are there on return and no test
    // has to wait.
    p.performInBackground = [](std::function<void()> work) { work(); };
    p.startAnalytics = [this](const std::string& key) { calls.analyticsKeys.push_back(key); };
    p.startCrashReporter = [this](const std::string& id) { calls.crashIds.push_back(id); };
    return p;
  }
  // Goes straight to ChatManager and so adds nothing to chatLookups. Empty when no chat can be
  // had.
  static std::string realChatId(const std::vector<std::string>& numbers) {
    auto chat = ChatManager::instance().chatWithParticipantNumbers(numbers);
    return chat ? chat->Id() : std::string();
  }

  // The delegate and main interface are set before app->launch(). On a second call the old
  // application is replaced while its delegate still lives, the same order as in TearDown().
  void launch(const ui::LaunchOptions& options = {}) {
    app = std::make_unique<ui::Application>();
    delegate = std::make_shared<AppDelegate>(fakeParts());
    app->setDelegate(delegate);
    AppDelegate::registerMainInterface();
    app->setMainInterfaceFile(AppDelegate::kMainInterfaceFile);
    // A failure here leaves launch() only; the calling test carries on.
    ASSERT_TRUE(app->launch(options));
    platform::RunLoop::main().runUntilIdle();
  }

  std::vector<std::string> stack() {
    std::vector<std::string> out;
    for (auto& vc : delegate->navigationController->viewControllers()) out.emplace_back(vc->className());
    return out;
  }
  RecordedScreen* top() {
    return dynamic_cast<RecordedScreen*>(delegate->navigationController->topViewController());
  }

  platform::Preferences& prefs() { return platform::Preferences::standard(); }

  platform::ScopedManualClock clock;
  TempDir dir;
  // Declared after dir because it is built from its path; it is also destroyed first, so the home
  // is given up before the folder.
  platform::ScopedHome home{dir.path()};
  platform::AnalyticsRecorder analytics;
  std::unique_ptr<ui::Application> app;
  std::shared_ptr<AppDelegate> delegate;
  PartCalls calls;
  double secondsSinceContact = 0;
  bool inSession = false;
};

}  // namespace zuvo::testing
