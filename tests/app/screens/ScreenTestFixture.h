/*
 * Lets a test steer screens and see what they ask for without a real session, control channel or
 * address book. The lambdas built by fakeServices answer from one shared FakeWorld and record
 * calls in it, under its mutex. ScreenTest installs them, with a chat manager of its own, before
 * the test body creates a screen. A test then sets fields of the world, shows a screen, moves the
 * manual clock and reads the records back. Teardown order matters: the window goes first, then the
 * installed services, then the manager they point to.
 */
#pragma once
// The screens over fakes: a fresh home with an own number, a chat manager of the test's own with a
// recording control link, recording session / control / contacts services, an application with a
// visible key window whose root is a navigation controller, the manual clock and the driver.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/screens/ChatListViewController.h"
#include "app/screens/ChatViewController.h"
#include "app/screens/PTTViewController.h"
#include "app/screens/ScreenServices.h"
#include "app/screens/TextViewController.h"
#include "chat/Chat.h"
#include "chat/ChatManager.h"
#include "chat/ChatParticipant.h"
#include "platform/base/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/chat/ChatManagerFixture.h"
#include "tests/chat/ChatTestHome.h"
#include "tests/support/RunLoopPump.h"

namespace zuvo::testing {

// What the screens did to the session manager, the control channel, the sounds and the contacts.
struct FakeWorld {
  // Taken by the fakes on each access to the fields below. It is not recursive, so calling read()
  // or transmitting() while holding it would deadlock.
  std::mutex mutex;
  // Session manager.
  bool allowSession = true;
  std::string message;
  bool inSession = false;
  bool buttonDown = false;
  // Holds each setButtonDown call in order, repeats included: down, down, up gives {true, true,
  // false}.
  std::vector<bool> buttonDowns;
  int stopSessions = 0;
  // The arguments of one startSession call. The fake fills this by position, so the order of the
  // fields must match the order in its braces.
  struct Start {
    std::int32_t id;
    std::string host;
    std::int32_t port;
    bool initiated;
    std::vector<std::string> destinations;
  };
  std::vector<Start> starts;
  // Control channel.
  std::function<std::int32_t(const std::vector<std::string>&)> answer = [](const std::vector<std::string>&) { return 0; };
  // The numbers of each session request, stored before the answer is worked out, so refused
  // requests are listed too.
  std::vector<std::vector<std::string>> requests;
  int forceRestarts = 0;
  bool connected = true;
  // Sounds.
  int buttonUps = 0;
  int errorSounds = 0;
  // Contacts.
  bool contactsIdle = true;
  // Contact calls as text in call order, with the argument folded in, such as "initAddressBook 1"
  // or "getZuvoContacts first".
  std::vector<std::string> contactCalls;
  // Background work runs on a thread unless held for the test to run.
  bool holdBackground = false;
  std::vector<std::function<void()>> heldWork;

  // The session transmits: it runs and its button is down.
  bool transmitting() {
    // Both flags are read under one lock, so the pair belongs to a single moment. stopSession
    // leaves buttonDown alone, which is why the button by itself is not enough.
    std::lock_guard lock(mutex);
    return inSession && buttonDown;
  }
  // Copies one field out under the lock, for example read(&FakeWorld::stopSessions).
  template <class T>
  T read(T FakeWorld::*field) {
    std::lock_guard lock(mutex);
    return this->*field;
  }
};

// The lambdas share ownership of the world but hold the manager as a plain pointer, so the manager
// must outlive the installed services.
inline ScreenServices fakeServices(const std::shared_ptr<FakeWorld>& world, ChatManager* manager) {
  ScreenServices s;
  s.chatManager = [manager]() -> ChatManager& { return *manager; };
  s.getAllowSession = [world] { std::lock_guard l(world->mutex); return world->allowSession; };
  s.getMessage = [world] { std::lock_guard l(world->mutex); return world->message; };
  s.isInSession = [world] { std::lock_guard l(world->mutex); return world->inSession; };
  s.setButtonDown = [world](bool down) {
    std::lock_guard l(world->mutex);
    world->buttonDown = down;
    world->buttonDowns.push_back(down);
  };
  s.startSession = [world](std::int32_t id, const std::string& host, std::int32_t port, bool initiated,
                           std::vector<std::string> destinations) {
    std::lock_guard l(world->mutex);
    // Starting does not consult allowSession: a screen that ignores the permission still shows up
    // in starts.
    world->inSession = true;
    world->starts.push_back({id, host, port, initiated, std::move(destinations)});
  };
  s.stopSession = [world] {
    std::lock_guard l(world->mutex);
    world->inSession = false;
    // Counts calls, not sessions ended, so a stop while nothing runs is counted as well.
    ++world->stopSessions;
  };
  s.requestSession = [world](const std::vector<std::string>& numbers, std::shared_ptr<SessionRequestController>) {
    // The answer is copied under the lock and called after it is released, so a test's answer may
    // itself read or change the world.
    std::function<std::int32_t(const std::vector<std::string>&)> answer;
    {
      std::lock_guard l(world->mutex);
      world->requests.push_back(numbers);
      answer = world->answer;
    }
    return answer(numbers);
  };
  // Fixed values need no lock; a test can compare them with what a recorded Start holds.
  s.getSessionId = [] { return 77; };
  s.getMediaServerHost = [] { return std::string("127.0.0.1"); };
  s.getMediaServerPort = [] { return 40000; };
  s.forceRestart = [world] { std::lock_guard l(world->mutex); ++world->forceRestarts; };
  s.isConnected = [world] { std::lock_guard l(world->mutex); return world->connected; };
  s.buttonUpSound = [world] { std::lock_guard l(world->mutex); ++world->buttonUps; };
  s.playErrorSound = [world] { std::lock_guard l(world->mutex); ++world->errorSounds; };
  // Each contact lambda below keeps its own copy of this helper, and with it a share of the world.
  auto note = [world](std::string what) { std::lock_guard l(world->mutex); world->contactCalls.push_back(std::move(what)); };
  s.isAddressBookActivityDone = [world] { std::lock_guard l(world->mutex); return world->contactsIdle; };
  s.initAddressBook = [note](int flag) { note("initAddressBook " + std::to_string(flag)); };
  s.syncContacts = [note] { note("syncContacts"); };
  s.getZuvoContacts = [note](bool first) { note(first ? "getZuvoContacts first" : "getZuvoContacts refresh"); };
  s.showContactAccessAlertIfNeeded = [note] { note("showContactAccessAlertIfNeeded"); };
  s.performInBackground = [world](std::string, std::function<void()> work) {
    // Contacts work here is only recorded, so it runs at once on the calling thread.
    work();
  };
  return s;
}

// Base for screen tests. Members are built in declaration order before the constructor body, so
// the home and clock already exist when the manager is created.
class ScreenTest : public ::testing::Test {
protected:
  ScreenTest() {
    // A static setting, so it is set for each test instead of relying on what an earlier one left.
    platform::ui::Animator::setAnimationsEnabled(true);
    manager = std::make_unique<ChatManager>();
    manager->setControlLink(link);
    manager->setNotificationPresenter(presenter);
    ScreenServices::install(fakeServices(world, manager.get()));
    // Press state in PTTViewController is static and would otherwise carry over from one test to
    // the next.
    PTTViewController::resetProcessState();
    app.setApplicationState(platform::ui::ApplicationState::Active);
    window = platform::ui::Window::create();
    window->makeKeyAndVisible();
  }
  ~ScreenTest() override {
    // The test body's locals are gone by now, so a hook that captured them must be removed before
    // remaining presses are waited for.
    PTTViewController::setProcessingHook({});
    // EXPECT rather than ASSERT: fatal assertions cannot be used in a destructor, and the teardown
    // below has to go on anyway.
    EXPECT_TRUE(PTTViewController::waitForPressProcessing(5));
    platform::ui::Animator::finishAll();
    app.popups().clear();
    // The loop is drained after each stage, so queued work runs while the objects of the next
    // stage still exist.
    platform::RunLoop::main().runUntilIdle();
    window.reset();
    platform::RunLoop::main().runUntilIdle();
    // Must come before the manager is destroyed, because the installed chatManager lambda
    // dereferences a plain pointer to it.
    ScreenServices::reset();
    manager.reset();
    platform::RunLoop::main().runUntilIdle();
  }

  void advance(double seconds) { advanceAndRun(*clock, seconds); }
  // Runs what is ready without moving the manual clock; use advance() for anything timed.
  void settle() { platform::RunLoop::main().runUntilIdle(); }
  // Turns the main loop (1 ms of real time a turn) until `done` holds; at most 5000 turns.
  static bool pumpUntil(const std::function<bool()>& done) {
    // For work finishing on other threads, which needs real time. The manual clock stands still,
    // so a later timer will not fire here. A condition that already holds returns after one turn
    // without sleeping.
    for (int i = 0; i < 5000; ++i) {
      platform::RunLoop::main().runUntilIdle();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }

  std::shared_ptr<Chat> chatWith(std::vector<std::string> numbers) {
    return manager->chatWithParticipantNumbers(numbers);
  }
  // The root navigation controller with `root` alone, on screen.
  std::shared_ptr<platform::ui::NavigationController> show(std::shared_ptr<platform::ui::ViewController> root) {
    auto nav = platform::ui::NavigationController::create(root);
    window->setRootViewController(nav);
    // One second of manual time lets the work timed on appearing run before the test looks.
    advance(1);
    return nav;
  }

  // Declared first and so destroyed last, after all the members that may use it.
  ChatTestHome home{"us", kOwnNumber};
  platform::ScopedManualClock clock;
  std::shared_ptr<FakeChatLink> link = std::make_shared<FakeChatLink>();
  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
  std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
  std::unique_ptr<ChatManager> manager;
  platform::ui::Application app;
  std::shared_ptr<platform::ui::Window> window;
  // Takes a reference to app, so it must stay declared after it.
  platform::ui::Driver driver{app};
};

}  // namespace zuvo::testing
