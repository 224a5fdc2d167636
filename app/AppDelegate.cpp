/*
 * Runs the client's start-up in a fixed order, follows its moves between foreground and
 * background, and turns push and local notifications into an open conversation. The control
 * channel, sounds, address book and the start of analytics are reached through the functions in
 * parts_, which are tested for being empty before use. A push is reduced to a small info
 * dictionary with a chat id and a kind, then opened at once, held behind an alert while the
 * application is active, or kept until the number is verified. These paths meet in
 * handleNotification, which replaces the navigation stack. The two preference flags for a verified
 * and a grandfathered number gate the control thread, the keep-alive check and the opening of
 * conversations.
 */
#include "app/AppDelegate.h"

#include <algorithm>
#include <cctype>

#include "app/PushAlertFormatter.h"
#include "app/screens/AwaitingVerificationViewController.h"
#include "app/screens/MainScreens.h"
#include "app/screens/WelcomeViewController.h"
#include "chat/ChatManager.h"
#include "chat/ChatUtil.h"
#include "contacts/AddressBookManager.h"
#include "contacts/LegacyClientFavoriteImporter.h"
#include "contacts/PhoneContacts.h"
#include "net/ControlRxTx.h"
#include "net/ControlRxTxImpl.h"
#include "net/PushToken.h"
#include "net/ReachabilityObserver.h"
#include "net/UiState.h"
#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/base/CrashReporter.h"
#include "platform/base/DateFormat.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Settings.h"
#include "platform/runloop/Thread.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Color.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "session/SessionManager.h"
#include "session/SessionManagerImpl.h"
#include "session/ZuVOSounds.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;
using platform::Preferences;
using platform::ValueDict;

namespace {

constexpr std::string_view kTag = "app";

// A key that was never stored reads as false; the first-start test in the launch sequence relies
// on this.
bool flag(std::string_view key) { return Preferences::standard().boolForKey(key).value_or(false); }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values other than EOF, which a
    // plain char above 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// A payload's or info's value of the expected type; a value of another type counts as absent.
const std::string* textAt(const ValueDict& dict, std::string_view key) {
  auto it = dict.find(key);
  return it == dict.end() ? nullptr : it->second.asText();
}

std::optional<std::int64_t> integerAt(const ValueDict& dict, std::string_view key) {
  auto it = dict.find(key);
  if (it == dict.end() || !it->second.isNumber()) return std::nullopt;
  return it->second.asInt();
}

// All or nothing: one element that is not text discards the whole list, so callers never see a
// shortened one. An empty array still gives an empty list, which differs from nullopt.
std::optional<std::vector<std::string>> textsAt(const ValueDict& dict, std::string_view key) {
  auto it = dict.find(key);
  if (it == dict.end()) return std::nullopt;
  const auto* array = it->second.asArray();
  if (!array) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : *array) {
    const auto* text = v.asText();
    if (!text) return std::nullopt;
    out.push_back(*text);
  }
  return out;
}

}  // namespace

// The singletons are looked up inside the lambdas, when a part is called, so building a delegate
// does not by itself create or start any of the services.
AppDelegate::Parts AppDelegate::realParts() {
  Parts p;
  p.startControlThread = [] { ControlRxTx::instance().start(); };
  p.checkTcpConnection = [] { ControlRxTx::instance().checkTcpConnection(); };
  p.markServerContact = [] { ControlRxTxImpl::shared().markServerContact(); };
  p.secondsSinceServerContact = [] { return ControlRxTxImpl::shared().secondsSinceServerContact(); };
  p.dropControlConnection = [] { ControlRxTxImpl::shared().dropControlConnection(); };
  p.setIsFg = [](bool fg) { UiState::setIsFg(fg); };
  p.startReachabilityObserver = [] { ReachabilityObserver::instance().registerForChange(); };
  p.sendRegistration = [] { ControlRxTx::instance().sendEnableReg(); };
  p.setPushToken = [](std::optional<std::string> token) { PushToken::set(std::move(token)); };
  p.isInSession = [] { return SessionManagerImpl::instance().isInSessionImpl(); };
  p.setButtonDown = [](bool down) { SessionManager::setButtonDown(down); };
  p.setRestartPlayer = [] { SessionManagerImpl::instance().setRestartPlayer(true); };
  p.forceSpeakersAndBackgroundAudio = [] { ZuVOSounds::instance().forceSpeakersAndBackgroundAudio(); };
  p.startObservingSaves = [] {};  // the contacts services observe the saves from their start
  // On a thread of the contacts manager, which makes it one import with the start-up's own.
  p.initAddressBookInBackground = [](int flag) { AddressBookManager::instance().initAddressBookInBackground(flag); };
  p.chatIdWithParticipantNumbers = [](const std::vector<std::string>& numbers) {
    auto chat = ChatManager::instance().chatWithParticipantNumbers(numbers);
    return chat ? chat->Id() : std::string();
  };
  p.performInBackground = [](std::function<void()> work) { platform::WorkQueue::global().async(std::move(work)); };
  p.startAnalytics = [](const std::string& key) { platform::Analytics::startSession(key, true); };
  p.startCrashReporter = [](const std::string& id) {
    platform::CrashReporter::setApplicationId(id);
    platform::CrashReporter::enableAutomaticSubmission(platform::HomeFolder::current().logsPath());
  };
  return p;
}

AppDelegate::AppDelegate(Parts parts) : parts_(std::move(parts)) {}

AppDelegate::~AppDelegate() {
  // The delegate's own address is the observer key, so the registration made in
  // observeVerification has to go before that address can be reused.
  if (observingVerification_) platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void AppDelegate::registerMainInterface() {
  // Makes repeated calls harmless: the first registration stays and later ones return here.
  if (InterfaceRegistry::hasInterface(kMainInterfaceFile)) return;
  InterfaceRegistry::registerInterface(kMainInterfaceFile, [](InterfaceOwner& owner) {
    // The reference cast throws std::bad_cast if the interface is loaded for an owner that is not
    // an AppDelegate.
    auto& delegate = dynamic_cast<AppDelegate&>(owner);
    auto window = Window::create();
    auto navigation = NavigationController::create(std::make_shared<WelcomeViewController>());
    window->setRootViewController(navigation);
    // Fills the outlets that the launch sequence and handleNotification use. Both test them for
    // null, so a delegate without a loaded interface still runs, only without screens.
    delegate.window = window;
    delegate.navigationController = navigation;
    return std::vector<std::shared_ptr<View>>{window};
  });
}

void AppDelegate::startControlThreadOnce() {
  // exchange returns the previous value, so exactly one caller gets past this line, even with
  // several threads. The launch sequence can arrive here twice, from step 1 and from step 4, and
  // the flag is never cleared again.
  if (controlStarted_.exchange(true)) return;
  if (parts_.startControlThread) parts_.startControlThread();
}

void AppDelegate::clearNotificationCenter(Application& app) {
  app.cancelAllLocalNotifications();
  // Going through 1 makes the following 0 a real change even when the badge already stood at 0.
  app.setApplicationIconBadgeNumber(1);
  app.setApplicationIconBadgeNumber(0);
}

// The order of the steps carries meaning: step 4 may set the grandfathered flag, which steps 5 and
// 7 read in the same launch. An upgraded install therefore starts its import and gets the chat
// list straight away, while an install without a number skips both and keeps the screen it has.
bool AppDelegate::applicationDidFinishLaunchingWithOptions(Application& app, const LaunchOptions& options) {
  auto& prefs = Preferences::standard();
  // 1. The control thread of a verified number. An install that counts as verified only through
  // the older client's number (grandfathered) needs its channel just as much: the chat list it
  // shows expects calls and chats to arrive.
  if (flag("phoneNumberVerified") || flag("phoneNumberGrandfathered")) startControlThreadOnce();

  // 2. The window of the main interface file.
  if (window) {
    window->setBackgroundColor(Color::whiteColor());
    window->makeKeyAndVisible();
  }

  // 3. Saves of every object-store context are merged into the main context.
  if (parts_.startObservingSaves) parts_.startObservingSaves();

  // 4. First start, and the upgrade from an older client that stored a number.
  if (!flag("FinishedFirstStartPref")) {
    // Saved before the import work, so this block is entered once per install even if the process
    // ends halfway through it.
    prefs.setBool("FinishedFirstStartPref", true);
    prefs.synchronize();
    if (PhoneContacts::isPhoneContactsEnabled()) {
      prefs.setBool("phoneNumberGrandfathered", true);
      prefs.synchronize();
      if (!LegacyClientFavoriteImporter::alreadyImportedCountryCode()) LegacyClientFavoriteImporter::importCountryCode();
      startControlThreadOnce();
    }
  }

  // 5. The first full address-book import of an upgraded install.
  if (!flag("finishedFirstAddressBookImportPref") && flag("phoneNumberGrandfathered")) {
    // Nothing in this class sets the finished flag, so a grandfathered install asks for the import
    // at each launch until that flag reads true.
    if (parts_.initAddressBookInBackground) parts_.initAddressBookInBackground(1);
  }

  // 6. Nothing delivered stays on show.
  clearNotificationCenter(app);

  // 7. Launch options, or the first screen.
  const bool launchedForNotification =
      options.localNotification || (options.remoteNotification && PhoneContacts::isPhoneContactsEnabled());
  // A local notification wins when both are present. A remote one counts only if a number has been
  // entered; otherwise the launch goes on as an ordinary one.
  if (options.localNotification) {
    handleNotification(options.localNotification->userInfo);
  } else if (options.remoteNotification && PhoneContacts::isPhoneContactsEnabled()) {
    applicationDidReceiveRemoteNotification(app, *options.remoteNotification);
  } else if (PhoneContacts::isPhoneContactsEnabled() && navigationController) {
    // Either flag is enough for the chat list. With neither, the entered number is still waiting,
    // and the verification screen comes first.
    if (flag("phoneNumberGrandfathered") || flag("phoneNumberVerified")) {
      navigationController->setViewControllers({MainScreens::makeChatList()}, false);
    } else {
      navigationController->setViewControllers({AwaitingVerificationViewController::create()}, false);
    }
  }
  // A notification that launched an install whose number is not verified yet waits for the
  // verification, which goes on meanwhile on its screen.
  if (launchedForNotification && numberAwaitsVerification() && navigationController) {
    // handleNotification only stores the info in this state and leaves the screens alone, so the
    // verification screen has to be put up here.
    navigationController->setViewControllers({AwaitingVerificationViewController::create()}, false);
  }

  // 8. Usage analytics.
  if (parts_.startAnalytics) parts_.startAnalytics(platform::Settings::current()->analyticsKey());
  // 9. The last server contact is now.
  if (parts_.markServerContact) parts_.markServerContact();
  // 10. Audio to the loudspeaker.
  if (parts_.forceSpeakersAndBackgroundAudio) parts_.forceSpeakersAndBackgroundAudio();
  // 11. The background keep-alive. The toolkit runs it on the main loop; the check blocks for up
  // to 4 s, so it goes to a background queue.
  std::weak_ptr<AppDelegate> weak = sharedAs<AppDelegate>();
  // The timer holds the delegate weakly, so it does not extend its life. The part is copied into
  // the lambda and needs no delegate to run. The work locks the weak pointer again on its own
  // thread, which keeps the delegate alive for as long as the check blocks.
  app.setKeepAliveTimeout(kKeepAlivePeriodSeconds, [weak, run = parts_.performInBackground] {
    auto work = [weak] {
      if (auto self = weak.lock()) self->keepAliveHandler();
    };
    if (run) {
      run(work);
    } else {
      // Without a background part the check runs right here, on the thread of the timer.
      work();
    }
  });
  // 12. Network changes.
  if (parts_.startReachabilityObserver) parts_.startReachabilityObserver();
  // 13. Remote notifications: badge, sound and alert.
  app.registerForRemoteNotificationTypes(kRemoteNotificationBadge | kRemoteNotificationSound |
                                         kRemoteNotificationAlert);
  // 14. Crash reports.
  platform::logInfo(kTag, "Configuring prod distribution");
  if (parts_.startCrashReporter) parts_.startCrashReporter(platform::Settings::current()->crashCollectionId());
  return true;
}

void AppDelegate::keepAliveHandler() {
  // The flags are read at each tick, not when the timer is set, so a number verified after launch
  // is covered without a new registration.
  if (!flag("phoneNumberVerified") && !flag("phoneNumberGrandfathered")) return;
  if (parts_.checkTcpConnection) parts_.checkTcpConnection();
}

void AppDelegate::applicationWillResignActive(Application&) {
  platform::logInfo(kTag, "Application will Resign Active");
  if (parts_.setIsFg) parts_.setIsFg(false);
  // The button is also released on entering the background and on returning from it, so a press
  // whose release never arrives does not outlast the interruption.
  if (parts_.setButtonDown) parts_.setButtonDown(false);
}

void AppDelegate::applicationDidEnterBackground(Application&) {
  if (parts_.setButtonDown) parts_.setButtonDown(false);
}

void AppDelegate::applicationWillEnterForeground(Application&) {
  if (parts_.setRestartPlayer) parts_.setRestartPlayer();
  if (parts_.setButtonDown) parts_.setButtonDown(false);
}

void AppDelegate::applicationDidBecomeActive(Application& app) {
  platform::logInfo(kTag, "Application Did Become Active");
  clearNotificationCenter(app);
  const bool inSession = parts_.isInSession && parts_.isInSession();
  // A silence of exactly 240 seconds already counts: 239.9 keeps the connection, 240.0 drops it.
  // During a session the connection is left alone however long the silence, since dropping it
  // would cut into the session.
  if (!inSession && parts_.secondsSinceServerContact &&
      parts_.secondsSinceServerContact() >= kReconnectAfterSeconds) {
    if (parts_.dropControlConnection) parts_.dropControlConnection();
  }
  if (parts_.setIsFg) parts_.setIsFg(true);
  if (parts_.setRestartPlayer) parts_.setRestartPlayer();
  checkAndGenerateDailyUniqueUserEvent();
}

void AppDelegate::checkAndGenerateDailyUniqueUserEvent() {
  platform::DateFormatter formatter = platform::DateFormatter::withPattern("dd/MM/yyyy", platform::currentLocaleIdentifier());
  const std::string today = formatter.format(platform::Date{platform::currentClock().now()});
  auto& prefs = Preferences::standard();
  const auto stored = prefs.stringForKey("dailyUniqueUserDate");
  // Only equality is tested, so any other stored text starts a new day, including a later date
  // left behind after the clock was set back.
  if (stored && equalsIgnoringCase(*stored, today)) return;
  // The date is stored along with the send flag before the event is logged, so a second activation
  // on the same day returns above.
  prefs.setString("dailyUniqueUserDate", today);
  prefs.setBool("sendDailyUserEvent", true);
  prefs.synchronize();
  platform::Analytics::logEvent("UniqueUser Daily");
}

// --- push and local notifications ---

std::string AppDelegate::describeDeviceToken(const platform::Bytes& token) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "<";
  for (std::size_t i = 0; i < token.size(); ++i) {
    // The blank goes in front of bytes 4, 8, 12 and so on, never at the start or the end: the five
    // bytes 01 ab ff 10 2c become "<01abff10 2c>", and no bytes at all give "<>".
    if (i > 0 && i % 4 == 0) out += ' ';
    // Without the unsigned type, a byte such as 0xab could shift to a negative index. Here it
    // gives 10 and 11, the digits "a" and "b".
    const auto byte = static_cast<unsigned char>(token[i]);
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out + ">";
}

void AppDelegate::applicationDidRegisterForRemoteNotificationsWithDeviceToken(Application&,
                                                                             const platform::Bytes& token) {
  pushToken_ = describeDeviceToken(token);
  // Handed over before the registration is sent, so that a registration reading the token finds
  // the new one.
  if (parts_.setPushToken) parts_.setPushToken(pushToken_);
  sendProviderDeviceToken();
}

void AppDelegate::applicationDidFailToRegisterForRemoteNotificationsWithError(Application&, const std::string& error) {
  platform::logInfo(kTag, "no push registration: " + error);
}

void AppDelegate::sendProviderDeviceToken() {
  if (parts_.sendRegistration) parts_.sendRegistration();
}

void AppDelegate::applicationDidReceiveRemoteNotification(Application& app, const ValueDict& payload) {
  clearNotificationCenter(app);
  const std::string* source = textAt(payload, "MISSED_ZUVO_SRC");
  const auto destinations = textsAt(payload, "MISSED_ZUVO_DESTS");
  const auto type = payload.find("MISSED_ZUVO_TYPE");
  // The source must be text, the destinations a list of texts and the type a number. If one is
  // absent or of another kind, the push is counted and dropped, though the delivered notifications
  // have already been cleared.
  if (!source || !destinations || type == payload.end() || !type->second.isNumber()) {
    platform::Analytics::logEvent("Push notification - nil parameter");
    return;
  }
  // With no source number the chat would hold only the user's own number.
  if (std::none_of(source->begin(), source->end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
    platform::logWarning(kTag, "a push without a source number: ignored");
    return;
  }
  // The chat is found by its participants, not by an id in the payload; the id found here is what
  // handleNotification later looks up.
  const auto numbers = ChatUtil::destinationStringsWithNSSource(*source, *destinations);
  const std::string chatId = parts_.chatIdWithParticipantNumbers ? parts_.chatIdWithParticipantNumbers(numbers) : "";
  ValueDict info{{"IncomingChatId", platform::Value(chatId)}, {"MissedChatType", type->second}};
  if (app.applicationState() != ApplicationState::Active) {
    // The number's integer value, as the conversation's index takes it.
    const auto kind = type->second.asInt();
    // The kind only selects the analytics event. A type of 2 is logged as invalid but still goes
    // on to handleNotification, which opens it as index 0.
    if (kind && *kind == 0) {
      platform::Analytics::logEvent("Push notification - PTT Call");
    } else if (kind && *kind == 1) {
      platform::Analytics::logEvent("Push notification - Chat");
    } else {
      platform::Analytics::logEvent("Push notification - Invalid MISSED_ZUVO_TYPE");
    }
    handleNotification(info);
    return;
  }
  // While the application is active nothing opens by itself. The info waits for the "View" button,
  // and a later push overwrites it, matching the text folded into the alert.
  pendingNotificationInfo_ = std::move(info);
  handleRemoteNotificationWhileActive(payload);
}

void AppDelegate::handleRemoteNotificationWhileActive(const ValueDict& payload) {
  auto aps = payload.find("aps");
  // Needs aps, then alert as a dictionary, then loc-key and loc-args. If a level is absent or of
  // another type, for example an alert given as plain text, no alert is shown.
  if (aps == payload.end() || !aps->second.isDict()) return;
  const ValueDict& apsDict = *aps->second.asDict();
  auto alert = apsDict.find("alert");
  if (alert == apsDict.end() || !alert->second.isDict()) return;
  const ValueDict& alertDict = *alert->second.asDict();
  const std::string* key = textAt(alertDict, "loc-key");
  auto args = alertDict.find("loc-args");
  if (!key || args == alertDict.end() || !args->second.isArray()) return;
  const std::string text = formatPushAlert(localized(*key), *args->second.asArray());
  // One push alert at a time: a later push while it is up takes its place in it ("View" opens the
  // later push, which is the kept one), so alerts cannot pile up.
  if (auto up = pushAlert_.lock(); up && up->isQueued()) {
    up->setMessage(text);
    platform::logInfo(kTag, "a push while its alert is up: folded into that alert");
    return;
  }
  auto view = AlertView::create("", text, weakAs<AlertViewDelegate>(), localized("Cancel"), {localized("View")});
  view->setTag(kRemoteNotificationAlertTag);
  view->show();
  pushAlert_ = view;
}

void AppDelegate::alertViewClickedButtonAtIndex(AlertView& alert, int buttonIndex) {
  // Index 0 is the cancel button, so "View" arrives as 1. The tag keeps out other alerts that
  // share this delegate.
  if (alert.tag() != kRemoteNotificationAlertTag || buttonIndex == 0) return;
  if (!pendingNotificationInfo_) return;
  const ValueDict info = std::move(*pendingNotificationInfo_);
  // Moving the value out leaves the optional engaged, so it has to be reset explicitly. Doing that
  // before the handling means a second click finds nothing to open.
  pendingNotificationInfo_.reset();
  handleNotification(info);
}

void AppDelegate::applicationDidReceiveLocalNotification(Application& app, const LocalNotification& notification) {
  // Opens the conversation only in the inactive state; in the others the local notification is
  // ignored here.
  if (app.applicationState() == ApplicationState::Inactive) handleNotification(notification.userInfo);
}

// False when no number has been entered at all, which is why handleNotification tests for that
// case separately.
bool AppDelegate::numberAwaitsVerification() {
  return PhoneContacts::isPhoneContactsEnabled() && !flag("phoneNumberVerified") && !flag("phoneNumberGrandfathered");
}

void AppDelegate::observeVerification() {
  // One registration serves all later notifications: the callback stays registered and opens
  // whatever info is kept at that moment.
  if (observingVerification_) return;
  observingVerification_ = true;
  std::weak_ptr<AppDelegate> weak = sharedAs<AppDelegate>();
  platform::NotificationCenter::defaultCenter().addObserver(
      this, AwaitingVerificationViewController::kDidVerifyNumberNotification, nullptr,
      [weak](const platform::Notification&) {
        auto self = weak.lock();
        // The flags are checked again because handleNotification would otherwise just store the
        // info once more. If the number still waits, the info stays for the next report.
        if (!self || !self->infoAwaitingVerification_ || numberAwaitsVerification()) return;
        const ValueDict info = std::move(*self->infoAwaitingVerification_);
        // Cleared before the call, since handleNotification may write to this same member.
        self->infoAwaitingVerification_.reset();
        self->handleNotification(info);
      });
}

// Opens the info's conversation, or only keeps the info while the number is unverified. Main
// thread, as it replaces the view controllers.
void AppDelegate::handleNotification(const ValueDict& info) {
  if (!PhoneContacts::isPhoneContactsEnabled()) return;
  if (numberAwaitsVerification()) {
    // Opening the conversation now would take the verification screen away (its polls stop, and
    // the control channel is only started by a verification). Kept for after it.
    infoAwaitingVerification_ = info;
    observeVerification();
    platform::logInfo(kTag, "a notification before the number is verified: kept until it is");
    return;
  }
  Application& app = Application::shared();
  clearNotificationCenter(app);
  if (!navigationController) return;
  const std::string* chatId = textAt(info, "IncomingChatId");
  std::shared_ptr<Chat> chat = chatId ? ChatManager::instance().getChat(*chatId) : nullptr;
  std::int64_t index = integerAt(info, "MissedChatType").value_or(0);
  // The conversation has two modes: any other index opens push-to-talk.
  if (index != 0 && index != 1) index = 0;

  // A modal may hang on the top screen or on the navigation controller itself. Both are taken down
  // before the stack is replaced, or one could stay in front of the new screens.
  if (auto* top = navigationController->topViewController(); top && top->presentedViewController()) {
    top->dismissModalViewController(false);
  }
  if (navigationController->presentedViewController()) navigationController->dismissModalViewController(false);

  auto chatList = MainScreens::makeChatList();
  // The back item belongs to the list because a navigation bar takes its back button from the
  // screen underneath; "Done" therefore appears on the conversation.
  chatList->navigationItem().setBackBarButtonItem(BarButtonItem::titled(localized("Done"), BarButtonStyle::Plain));
  if (!chat) {
    // A chat the registry does not hold (deleted, or a forged id): the chat list is all there is.
    platform::logInfo(kTag, "notification for a chat that is not here: opening the chat list");
    navigationController->setViewControllers({chatList}, false);
    return;
  }
  auto conversation = MainScreens::makeConversation(chat, static_cast<std::int32_t>(index));
  // The whole stack is replaced, not pushed onto, so going back from the conversation leads to a
  // new chat list whatever was open before.
  navigationController->setViewControllers({chatList, conversation}, false);
}

}  // namespace zuvo
