/*
 * Moves the application through launch and its states, and routes notifications, push payloads,
 * keep-alive calls and URLs to the delegate or an installed handler. Once launched, state changes
 * pass through step(), which makes one move between neighbouring states and tells the delegate and
 * observers. The keep-alive timer exists only in the background. Callbacks left with the run loop
 * hold a weak reference to alive_, so they can tell that the application is gone before touching
 * it.
 */
#include "platform/ui/Application.h"

#include <algorithm>
#include <random>

#include "platform/base/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace zuvo::platform::ui {
namespace {

Application* gCurrent = nullptr;

// The owner of the main interface file when the application has no delegate.
class PlainOwner : public InterfaceOwner {};

void post(const char* name, Application* app) { NotificationCenter::defaultCenter().post(name, app); }

// Walks depth first, adding a controller before the ones it contains or presents. The owning
// pointers keep each collected controller alive even if a handler called later drops it from the
// screen.
void collectControllers(ViewController* vc, std::vector<std::shared_ptr<ViewController>>& out) {
  if (!vc) return;
  if (auto self = vc->sharedAs<ViewController>()) out.push_back(self);
  if (auto* nav = dynamic_cast<NavigationController*>(vc)) {
    for (auto& c : nav->viewControllers()) collectControllers(c.get(), out);
  }
  for (auto& c : vc->childViewControllers()) collectControllers(c.get(), out);
  collectControllers(vc->presentedViewController(), out);
}

}  // namespace

Application::Application() : previous_(gCurrent), alive_(std::make_shared<bool>(true)) { gCurrent = this; }

Application::~Application() {
  stopKeepAliveTimer();
  popups_.clear();
  if (gCurrent == this) gCurrent = previous_;
}

Application& Application::shared() {
  if (!gCurrent) {
    // The constructor sets gCurrent, so the pointer below is not null.
    static Application* fallback = new Application();  // lives for the process
    (void)fallback;
  }
  return *gCurrent;
}

bool Application::hasCurrent() { return gCurrent != nullptr; }

void Application::addWindow(const std::shared_ptr<Window>& window) {
  if (!window) return;
  // Adding the same window twice keeps one entry. This list owns the windows, while keyWindow_ is
  // only a weak reference.
  if (std::find(windows_.begin(), windows_.end(), window) == windows_.end()) windows_.push_back(window);
}

std::vector<std::shared_ptr<Window>> Application::windows() const { return windows_; }

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
  // A null window clears the key window and adds nothing to the list.
  keyWindow_ = window;
  addWindow(window);
  popups_.showFront();
}

bool Application::launch(const LaunchOptions& options) {
  if (launched_) return false;
  // Set before any delegate call, so a launch() made from inside a callback returns false instead
  // of starting over.
  launched_ = true;
  // Overwrites a state set before launch, so that the final step really goes from inactive to
  // active and is announced.
  state_ = ApplicationState::Inactive;
  if (InterfaceRegistry::hasInterface(mainInterfaceFile_)) {
    PlainOwner plain;
    // Without a delegate, a temporary owner stands in for the duration of the load.
    InterfaceOwner& owner = delegate_ ? static_cast<InterfaceOwner&>(*delegate_) : plain;
    auto top = InterfaceRegistry::load(mainInterfaceFile_, owner);
    if (top) {
      for (auto& v : *top) {
        if (auto w = std::dynamic_pointer_cast<Window>(v)) {
          addWindow(w);
          if (!keyWindow()) w->makeKeyAndVisible();
        }
      }
    }
  }
  bool ok = true;
  // A false answer is only passed back to the caller; the notification and the activation follow
  // either way.
  if (delegate_) ok = delegate_->applicationDidFinishLaunchingWithOptions(*this, options);
  post(kApplicationDidFinishLaunchingNotification, this);
  step(ApplicationState::Active);
  return ok;
}

void Application::terminate() {
  if (!launched_) return;
  if (delegate_) delegate_->applicationWillTerminate(*this);
  post(kApplicationWillTerminateNotification, this);
  stopKeepAliveTimer();
}

// Handles neighbouring states only; a direct move from active to background matches no branch. In
// the "will" moves the delegate is called before state_ changes and still reads the old state, in
// the "did" moves after. Observers of the notification see the new state in all four.
void Application::step(ApplicationState to) {
  ApplicationState from = state_;
  if (from == to) return;
  if (from == ApplicationState::Active && to == ApplicationState::Inactive) {
    if (delegate_) delegate_->applicationWillResignActive(*this);
    state_ = to;
    post(kApplicationWillResignActiveNotification, this);
  } else if (from == ApplicationState::Inactive && to == ApplicationState::Background) {
    state_ = to;
    if (delegate_) delegate_->applicationDidEnterBackground(*this);
    post(kApplicationDidEnterBackgroundNotification, this);
    // If the delegate installed a handler while entering the background, setKeepAliveTimeout() has
    // already started the timer and this call leaves it alone.
    startKeepAliveTimer();
  } else if (from == ApplicationState::Background && to == ApplicationState::Inactive) {
    stopKeepAliveTimer();
    if (delegate_) delegate_->applicationWillEnterForeground(*this);
    state_ = to;
    post(kApplicationWillEnterForegroundNotification, this);
  } else if (from == ApplicationState::Inactive && to == ApplicationState::Active) {
    state_ = to;
    if (delegate_) delegate_->applicationDidBecomeActive(*this);
    post(kApplicationDidBecomeActiveNotification, this);
  }
}

void Application::setApplicationState(ApplicationState target) {
  // Before launch the state is just stored, with no delegate call or notification.
  if (!launched_) {
    state_ = target;
    return;
  }
  // The states lie on a line: active - inactive - background.
  auto rank = [](ApplicationState s) {
    return s == ApplicationState::Active ? 0 : s == ApplicationState::Inactive ? 1 : 2;
  };
  // From active (0) to background (2) the first round steps to inactive (1) and the second to
  // background. Two rounds are enough for the longest way; the bound ends the loop if callbacks
  // keep changing the state back.
  for (int guard = 0; guard < 4 && state_ != target; ++guard) {
    int from = rank(state_), to = rank(target);
    step(from < to ? (from == 0 ? ApplicationState::Inactive : ApplicationState::Background)
                   : (from == 2 ? ApplicationState::Inactive : ApplicationState::Active));
  }
}

void Application::setApplicationIconBadgeNumber(int badge) {
  // A negative number is stored as 0.
  badge_ = std::max(0, badge);
  View::markChanged();
}

void Application::presentLocalNotificationNow(const LocalNotification& n) {
  if (launched_ && state_ == ApplicationState::Active) {
    if (delegate_) delegate_->applicationDidReceiveLocalNotification(*this, n);
    return;
  }
  delivered_.push_back(n);
  // A number of 0 leaves the present badge as it is and does not clear it.
  if (n.applicationIconBadgeNumber > 0) setApplicationIconBadgeNumber(n.applicationIconBadgeNumber);
}

void Application::cancelAllLocalNotifications() { delivered_.clear(); }

bool Application::openLocalNotification(std::size_t index) {
  if (index >= delivered_.size()) return false;
  // Copied and removed from the list before any callback, since a callback may add to or clear the
  // list.
  LocalNotification n = delivered_[index];
  delivered_.erase(delivered_.begin() + static_cast<std::ptrdiff_t>(index));
  if (!launched_) {
    LaunchOptions options;
    options.localNotification = n;
    // Here the delegate gets the notification through the launch options, not through the receive
    // call.
    launch(options);
    return true;
  }
  if (state_ == ApplicationState::Background) step(ApplicationState::Inactive);
  // The delegate is called while inactive, whichever state the application was in, which sets an
  // opened notification apart from one presented while active.
  if (state_ == ApplicationState::Active) step(ApplicationState::Inactive);
  if (delegate_) delegate_->applicationDidReceiveLocalNotification(*this, n);
  step(ApplicationState::Active);
  return true;
}

void Application::registerForRemoteNotificationTypes(unsigned types) {
  remoteTypes_ = types;
  std::weak_ptr<bool> alive = alive_;
  // The answer is deferred, so the delegate and token source used are those set when the run loop
  // gets to it. If the application was destroyed meanwhile, the callback returns before using
  // this.
  RunLoop::main().perform([this, alive] {
    if (alive.expired()) return;
    std::optional<Bytes> token;
    if (tokenSource_) {
      token = tokenSource_();
    } else {
      // Made on first need and then kept, so registering again gives the same token. An installed
      // source replaces it; no value or an empty one from the source counts as failure.
      if (!defaultToken_) {
        std::random_device rd;
        Bytes b(32);
        for (auto& x : b) x = static_cast<std::uint8_t>(rd());
        defaultToken_ = b;
      }
      token = defaultToken_;
    }
    if (!delegate_) return;
    if (token && !token->empty()) {
      delegate_->applicationDidRegisterForRemoteNotificationsWithDeviceToken(*this, *token);
    } else {
      delegate_->applicationDidFailToRegisterForRemoteNotificationsWithError(*this,
                                                                             "remote notifications are not available");
    }
  });
}

void Application::deliverRemoteNotification(const ValueDict& payload) {
  if (!launched_) {
    LaunchOptions options;
    options.remoteNotification = payload;
    launch(options);
    return;
  }
  if (state_ == ApplicationState::Background) {
    // A payload for an application in the background is taken as the user opening it.
    step(ApplicationState::Inactive);
    if (delegate_) delegate_->applicationDidReceiveRemoteNotification(*this, payload);
    step(ApplicationState::Active);
    return;
  }
  // While active or inactive the payload is handed over without a state change.
  if (delegate_) delegate_->applicationDidReceiveRemoteNotification(*this, payload);
}

bool Application::setKeepAliveTimeout(double seconds, std::function<void()> handler) {
  // Checked before anything is changed: a period of 599 is refused and the earlier handler and
  // timer stay, while 600 is accepted.
  if (seconds < kMinimumKeepAlivePeriod || !handler) {
    logWarning("ui", "keep-alive period below the minimum or no handler: refused");
    return false;
  }
  keepAlivePeriod_ = seconds;
  keepAlive_ = std::move(handler);
  // startKeepAliveTimer() keeps an existing timer, so the old one must go first or its period
  // would stay in force.
  stopKeepAliveTimer();
  if (state_ == ApplicationState::Background) startKeepAliveTimer();
  return true;
}

void Application::clearKeepAliveTimeout() {
  stopKeepAliveTimer();
  keepAlive_ = nullptr;
  keepAlivePeriod_ = 0;
}

void Application::startKeepAliveTimer() {
  if (!keepAlive_ || keepAliveTimer_) return;
  std::weak_ptr<bool> alive = alive_;
  keepAliveTimer_ = RunLoop::main().addTimer(
      keepAlivePeriod_, true,
      [this, alive](Timer&) {
        if (alive.expired() || !keepAlive_) return;
        // Runs a copy, because the handler may replace or clear keepAlive_ and would otherwise
        // destroy the function being executed.
        auto handler = keepAlive_;
        handler();
      },
      RunLoopMode::Common);
}

void Application::stopKeepAliveTimer() {
  if (keepAliveTimer_) keepAliveTimer_->invalidate();
  keepAliveTimer_.reset();
}

bool Application::openURL(const std::string& url) {
  // Recorded even when the opener then refuses the URL.
  openedURLs_.push_back(url);
  return urlOpener_ ? urlOpener_(url) : true;
}

void Application::simulateMemoryWarning() {
  if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
  post(kApplicationDidReceiveMemoryWarningNotification, this);
  // The list is built after the delegate and observers have reacted and is complete before the
  // first screen is told, so handlers cannot disturb the walk.
  std::vector<std::shared_ptr<ViewController>> all;
  for (auto& w : windows_) collectControllers(w->rootViewController(), all);
  for (auto& vc : all) vc->didReceiveMemoryWarning();
}

}  // namespace zuvo::platform::ui
