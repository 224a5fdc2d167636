/*
 * Two child screens, push-to-talk and chat, stay stacked in one root view, and switching modes
 * changes only which of them lies in front. The interface builder creates the children and the
 * segmented control, viewDidLoad stacks them, and both user taps and programmatic selection go
 * through chatModeSegmentedControlTapped. The screen also serves as delegate of its navigation
 * controller, which lets it end a session on return to the list or pass the role to a conversation
 * that replaces it. Videos run through a single player whose notifications are registered under
 * the player's own address, apart from those of the screen.
 */
#include "app/screens/ChatViewController.h"

#include <algorithm>

#include "app/screens/ChatImageViewController.h"
#include "app/screens/ChatListViewController.h"
#include "app/screens/PTTViewController.h"
#include "app/screens/ScreenServices.h"
#include "app/screens/SettingsViewController.h"
#include "app/screens/TextViewController.h"
#include "chat/Chat.h"
#include "chat/ChatManager.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/MoviePlayerController.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/View.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;

namespace {
constexpr const char* kTag = "screens";
}

// The registered function runs when the view loads, with the loading screen as owner, and fills
// that screen's outlets. viewDidLoad dereferences these outlets without checks, so each one it
// uses must be set here.
void ChatViewController::registerInterfaces() {
  if (InterfaceRegistry::hasInterface("ChatViewController")) return;
  InterfaceRegistry::registerInterface("ChatViewController", [](InterfaceOwner& owner) {
    // The reference cast throws std::bad_cast if the owner is some other type.
    auto& screen = dynamic_cast<ChatViewController&>(owner);
    auto self = screen.sharedAs<ChatViewController>();
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::black());
    root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);

    // The order of the titles must match kPushToTalkMode (0) and kChatMode (1), because the
    // selected segment index is compared with those constants directly.
    auto segments = SegmentedControl::create({localized("Talk"), localized("Chat")}, Rect(0, 0, 110, 30));
    segments->setStyle(SegmentedControlStyle::Bar);
    segments->setSelectedSegmentIndex(kPushToTalkMode);
    segments->setName("chatModeSegmentedControl");
    segments->addTarget(self, &ChatViewController::chatModeSegmentedControlTapped, kValueChanged);
    screen.chatModeSegmentedControl = segments;
    screen.chatModeBarView = View::make(Rect(0, 0, 120, 44));

    // Both child screens with their views; the push-to-talk screen's conversation is this screen.
    screen.pttViewController = std::make_shared<PTTViewController>();
    screen.pttViewController->chatController = self;
    screen.textViewController = std::make_shared<TextViewController>();
    screen.textViewController->chatController = self;
    screen.addChildViewController(screen.pttViewController);
    screen.addChildViewController(screen.textViewController);
    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

// The registration has to come before the view first loads, since loading relies on the interface
// name passed to the base class. The chat may be null: the title is then empty and the
// chat-related steps are skipped.
ChatViewController::ChatViewController(std::shared_ptr<Chat> chat, std::int32_t initialViewIndex)
    : ViewController("ChatViewController"), chat_(std::move(chat)), initialViewIndex_(initialViewIndex) {
  registerInterfaces();
  viewControllers_.reserve(2);
}

ChatViewController::~ChatViewController() {
  auto& center = platform::NotificationCenter::defaultCenter();
  center.removeObserver(this);
  // The player's observers are keyed by the player's address, so removing those of this screen
  // does not cover them.
  if (player_) center.removeObserver(player_.get());
  // The role is given up only if this screen still holds it; a conversation that has taken over
  // keeps it.
  if (auto nav = delegateOf_.lock(); nav && nav->delegate() == this) nav->clearDelegate();
  platform::logDebug(kTag, "-[ChatViewController dealloc]");
}

void ChatViewController::viewDidLoad() {
  // 1. The two modes in mode order.
  viewControllers_.clear();
  // The list is emptied first because a reload would otherwise leave four entries, and both the
  // switch and shownModeIndex act only on exactly two.
  viewControllers_.push_back(pttViewController);
  viewControllers_.push_back(textViewController);

  // 2. The navigation controller's delegate, default bar.
  if (auto* nav = navigationController()) {
    nav->setDelegate(sharedAs<ChatViewController>());
    // A weak reference lets viewDidUnload and the destructor find the controller again without
    // keeping it alive.
    delegateOf_ = std::static_pointer_cast<NavigationController>(nav->shared_from_this());
    nav->navigationBar().setBarStyle(BarStyle::Default);
  }

  // 3. - 5. Title, back button of screens above, the mode switch on the right.
  setTitle(chat_ ? chat_->participantFullNamesAsString() : std::string());
  navigationItem().setBackBarButtonItem(BarButtonItem::titled(localized("Done"), BarButtonStyle::Plain));
  navigationItem().setRightBarButtonItem(BarButtonItem::withCustomView(chatModeSegmentedControl));

  // 6. Both child views at the origin; push-to-talk in front, chat below it.
  for (auto& child : viewControllers_) {
    auto& childView = child->view();
    Rect frame = childView.frame();
    frame.origin = Point{0, 0};
    childView.setFrame(frame);
  }
  // Each insertion goes to the back, so the second pushes the first forward: chat ends at index 0
  // and push-to-talk at index 1, in front.
  view().insertSubview(pttViewController->viewPtr(), 0);
  view().insertSubview(textViewController->viewPtr(), 0);

  // 7. The mode to open in.
  if (initialViewIndex_ != kPushToTalkMode) {
    // This must follow the stacking above, since the switch reorders views that are already
    // subviews. With an initial index of 1, push-to-talk is sent to the back and chat is left in
    // front.
    chatModeSegmentedControl->setSelectedSegmentIndex(initialViewIndex_);
    chatModeSegmentedControlTapped();
  }

  // 8. Refresher acknowledgements again whenever the application becomes active.
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  // The handler holds the screen weakly, so the registration does not prolong its life.
  platform::NotificationCenter::defaultCenter().addObserver(this, kApplicationDidBecomeActiveNotification, nullptr,
                                                            [weak](const platform::Notification&) {
                                                              if (auto self = weak.lock()) self->appDidBecomeActive();
                                                            });
}

void ChatViewController::viewWillAppear(bool) {
  if (auto* nav = navigationController()) {
    nav->navigationBar().setBarStyle(BarStyle::Default);
    // The conversation on screen is the delegate (also when it was loaded before it was pushed).
    if (nav->delegate() != this) {
      nav->setDelegate(sharedAs<ChatViewController>());
      delegateOf_ = std::static_pointer_cast<NavigationController>(nav->shared_from_this());
    }
  }
  auto services = ScreenServices::current();
  if (chat_) {
    // The acknowledgement goes out on every appearance, whether or not the chat is unread; the
    // chat is saved only if the unread mark really changes.
    services->chatManager().sendRefresherAckForChat(chat_);
    if (chat_->hasUnread()) {
      chat_->setHasUnread(false);
      chat_->save();
    }
  }
  platform::Analytics::logEvent("ChatController ViewShown");
}

void ChatViewController::viewDidUnload() {
  // A view loaded again after an unload opens in push-to-talk mode, whatever mode the screen was
  // created with.
  initialViewIndex_ = kPushToTalkMode;
  leaveNavigationDelegate();
  // viewDidLoad registers this observer on each load, so it is removed here to keep loads and
  // registrations paired.
  platform::NotificationCenter::defaultCenter().removeObserver(this, kApplicationDidBecomeActiveNotification);
}

void ChatViewController::chatModeSegmentedControlTapped() {
  if (viewControllers_.size() != 2 || !chatModeSegmentedControl) return;
  const int index = chatModeSegmentedControl->selectedSegmentIndex();
  // Index 0 gives shown 0 and other 1; index 1 gives shown 1 and other 0. Any other index, such as
  // -1, gives 0 for both and leaves the order as it is.
  const size_t shown = index == kChatMode ? 1 : 0;
  const size_t other = index == kPushToTalkMode ? 1 : 0;
  if (shown == other) return;  // no segment selected
  // The children are told directly because both views stay in the hierarchy. Choosing the mode
  // already in front repeats these calls.
  viewControllers_[shown]->viewWillAppear(false);
  viewControllers_[other]->viewWillDisappear(false);
  view().sendSubviewToBack(&viewControllers_[other]->view());
}

void ChatViewController::selectChatModeAtIndex(int index) {
  view();  // the switch lives in the loaded view
  chatModeSegmentedControl->setSelectedSegmentIndex(index);
  chatModeSegmentedControlTapped();
}

// The mode is read from the subview order, not from the segment, so it reports what is really in
// front. Before the view has loaded it answers push-to-talk.
int ChatViewController::shownModeIndex() const {
  if (viewControllers_.size() != 2) return kPushToTalkMode;
  // The view in front is the later subview.
  const size_t pttAt = viewControllers_[0]->view().indexInSuperview();
  const size_t textAt = viewControllers_[1]->view().indexInSuperview();
  return textAt > pttAt ? kChatMode : kPushToTalkMode;
}

void ChatViewController::navigationControllerWillShowViewController(NavigationController& navigationController,
                                                                    ViewController& viewController, bool) {
  // Screens pushed above the conversation, such as the image viewer, do not match here, so a
  // session goes on beneath them.
  if (dynamic_cast<ChatListViewController*>(&viewController)) {
    // Back to the list: whatever session runs ends.
    ScreenServices::current()->stopSession();
    if (navigationController.delegate() == this) navigationController.clearDelegate();
    return;
  }
  // The stack was replaced without this screen: it stops being the delegate.
  const bool onStack = isOnStackOf(navigationController);
  if (!onStack && navigationController.delegate() == this) {
    navigationController.clearDelegate();
    if (auto* next = dynamic_cast<ChatViewController*>(&viewController)) {
      navigationController.setDelegate(next->sharedAs<ChatViewController>());
      // The successor needs this reference too, or its own unload and destructor could not find
      // the controller to give the role back.
      next->delegateOf_ = delegateOf_;
    }
  }
}

bool ChatViewController::isOnStackOf(const NavigationController& navigationController) const {
  const auto& stack = navigationController.viewControllers();
  return std::any_of(stack.begin(), stack.end(), [this](const auto& c) { return c.get() == this; });
}

// Being covered by a pushed screen also triggers this, but the conversation is then still on the
// stack and stays open. Having no navigation controller counts as gone.
void ChatViewController::viewDidDisappear(bool) {
  // Gone from the stack (back to the list, or the stack replaced without it): the conversation closes.
  auto* nav = navigationController();
  if (!nav || !isOnStackOf(*nav)) closeConversation();
}

// The chat is written only if at least one status was cleared.
void ChatViewController::closeConversation() {
  // Nothing sends on once the conversation is closed: what is still in transit shows unconfirmed,
  // so the user sees "!" and can send it again (a late acknowledgement still delivers it).
  if (chat_ && chat_->clearAllInTransitStatuses() > 0) chat_->save();
}

// The reference is dropped even if another screen is the delegate by now; viewWillAppear sets it
// again when this screen takes the role back.
void ChatViewController::leaveNavigationDelegate() {
  if (auto nav = delegateOf_.lock(); nav && nav->delegate() == this) nav->clearDelegate();
  delegateOf_.reset();
}

void ChatViewController::appDidBecomeActive() {
  if (chat_) ScreenServices::current()->chatManager().sendRefresherAckForChat(chat_);
}

void ChatViewController::showImageViewForImage(const Image& image) {
  if (auto* nav = navigationController()) nav->pushViewController(ChatImageViewController::initWithImage(image), true);
}

void ChatViewController::showMoviePlayerViewControllerForFilePath(const std::filesystem::path& path) {
  // 1. Any previous player goes.
  if (player_) {
    // The observers must go while player_ is still set, because its address is the key they are
    // removed by.
    stopObservingPlayer();
    player_->viewPtr()->removeFromSuperview();
    player_.reset();
  }
  // 2. - 4.
  player_ = MoviePlayerController::create(path);
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<ChatViewController> weak = sharedAs<ChatViewController>();
  auto forward = [weak](void (ChatViewController::*handler)(const platform::Notification&)) {
    return [weak, handler](const platform::Notification& n) {
      if (auto self = weak.lock()) ((*self).*handler)(n);
    };
  };
  // The player's address serves as both observer key and sender filter: one call can remove all
  // three registrations, and another player's notifications do not reach these handlers.
  const void* sender = player_.get();
  center.addObserver(sender, kMoviePlayerLoadStateDidChangeNotification, sender,
                     forward(&ChatViewController::moviePlayerLoadStateChanged));
  center.addObserver(sender, kMoviePlayerDidExitFullscreenNotification, sender,
                     forward(&ChatViewController::moviePlayerDidExitFullscreen));
  center.addObserver(sender, kMoviePlayerPlaybackDidFinishNotification, sender,
                     forward(&ChatViewController::moviePlayerPlaybackDidFinish));
  player_->setControlStyle(MovieControlStyle::Embedded);
  player_->setUseApplicationAudioSession(false);
  // Preparation starts after the observers are in place, so the load state change that starts
  // playback cannot be missed.
  player_->prepareToPlay();
  // 5.
  view().addSubview(player_->viewPtr());
  player_->setFullscreen(true, true);
}

void ChatViewController::moviePlayerLoadStateChanged(const platform::Notification&) {
  if (!player_ || player_->loadState() == MovieLoadState::Unknown) return;
  // Playback is started once, at the first known load state; later changes must not call play
  // again.
  platform::NotificationCenter::defaultCenter().removeObserver(player_.get(),
                                                               kMoviePlayerLoadStateDidChangeNotification);
  player_->play();
}

void ChatViewController::moviePlayerDidExitFullscreen(const platform::Notification&) {
  if (!player_) return;
  // If the user leaves full screen before loading ends, a remaining observer would start a video
  // whose view is gone. The player object itself is kept until the next video replaces it.
  platform::NotificationCenter::defaultCenter().removeObserver(player_.get(),
                                                               kMoviePlayerLoadStateDidChangeNotification);
  player_->viewPtr()->removeFromSuperview();
}

void ChatViewController::moviePlayerPlaybackDidFinish(const platform::Notification& notification) {
  platform::logInfo(kTag, std::string("-[ChatViewController moviePlayerPlaybackDidFinish:]  userInfo:") +
                              platform::toJsonText(platform::Value(notification.userInfo)));
  if (!player_) return;
  platform::NotificationCenter::defaultCenter().removeObserver(player_.get(),
                                                               kMoviePlayerPlaybackDidFinishNotification);
  // Only a playback error takes the view away here. A missing reason is treated as a normal end
  // and leaves the view in place.
  auto it = notification.userInfo.find(kMoviePlayerPlaybackDidFinishReasonKey);
  if (it != notification.userInfo.end() &&
      it->second.intOr(-1) == static_cast<std::int64_t>(MovieFinishReason::PlaybackError)) {
    player_->viewPtr()->removeFromSuperview();
  }
}

// A player may outlast its display, so the test is whether its view still has a superview.
bool ChatViewController::showingMoviePlayer() const { return player_ && player_->viewPtr()->superview() != nullptr; }

void ChatViewController::stopMoviePlayer() {
  if (!player_) return;
  player_->stop();
  // Without this, a load that completes late would start playback again after the stop.
  platform::NotificationCenter::defaultCenter().removeObserver(player_.get(),
                                                               kMoviePlayerLoadStateDidChangeNotification);
  player_->viewPtr()->removeFromSuperview();
}

void ChatViewController::stopObservingPlayer() {
  if (player_) platform::NotificationCenter::defaultCenter().removeObserver(player_.get());
}

void ChatViewController::settingsButtonTapped() {
  platform::logInfo(kTag, "-[ChatViewController settingsButtonTapped:]");
  // Settings get a navigation controller of their own, so their stack is separate from the
  // conversation's.
  presentModalViewController(NavigationController::create(SettingsViewController::init()), true);
}

}  // namespace zuvo
