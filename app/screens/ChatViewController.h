#pragma once
// The screen of one conversation: its push-to-talk mode and its chat mode as two child screens
// stacked in its view, switched by a segmented control in the navigation bar (segment 0
// push-to-talk, 1 chat). It titles the conversation with the participants' names, sends the
// refresher acknowledgements when shown and when the application becomes active, clears the
// unread mark, shows images and videos of the chat, and ends a running push-to-talk session when the
// user goes back to the chat list.
//
// It is the navigation controller's delegate while it is on the stack; it stops being it when the
// user goes back to the list, when its view unloads, when the stack is replaced without it, and when
// it goes away.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform::ui {
class MoviePlayerController;
class SegmentedControl;
class View;
}  // namespace zuvo::platform::ui

namespace zuvo::platform {
struct Notification;
}

namespace zuvo {

class Chat;
class PTTViewController;
class TextViewController;

class ChatViewController : public platform::ui::ViewController, public platform::ui::NavigationControllerDelegate {
public:
  static constexpr int kPushToTalkMode = 0;
  static constexpr int kChatMode = 1;

  // Opens in push-to-talk mode (0) or chat mode (1).
  explicit ChatViewController(std::shared_ptr<Chat> chat, std::int32_t initialViewIndex = kPushToTalkMode);
  ~ChatViewController() override;
  const char* className() const override { return "ChatViewController"; }

  static std::shared_ptr<ChatViewController> initWithChat(std::shared_ptr<Chat> chat) {
    return std::make_shared<ChatViewController>(std::move(chat), kPushToTalkMode);
  }
  static std::shared_ptr<ChatViewController> initWithChat(std::shared_ptr<Chat> chat, std::int32_t initialViewIndex) {
    return std::make_shared<ChatViewController>(std::move(chat), initialViewIndex);
  }

  // Registers the screen's interface file "ChatViewController" (idempotent; the constructor calls it).
  static void registerInterfaces();

  const std::shared_ptr<Chat>& chat() const { return chat_; }
  std::int32_t initialViewIndex() const { return initialViewIndex_; }
  // The two child screens in mode order: index 0 push-to-talk, index 1 chat.
  const std::vector<std::shared_ptr<platform::ui::ViewController>>& viewControllers() const { return viewControllers_; }

  // Outlets of the interface file.
  std::shared_ptr<PTTViewController> pttViewController;
  std::shared_ptr<TextViewController> textViewController;
  std::shared_ptr<platform::ui::SegmentedControl> chatModeSegmentedControl;
  std::shared_ptr<platform::ui::View> chatModeBarView;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewDidUnload() override;

  // The segmented control's action: the selected mode comes to the front.
  void chatModeSegmentedControlTapped();
  // Selects the segment, then switches as a tap would.
  void selectChatModeAtIndex(int index);
  // The mode in front (0 or 1).
  int shownModeIndex() const;

  void navigationControllerWillShowViewController(platform::ui::NavigationController& navigationController,
                                                  platform::ui::ViewController& viewController, bool animated) override;
  void appDidBecomeActive();

  // Pushes the image viewer with the image (the chat mode calls it).
  void showImageViewForImage(const platform::ui::Image& image);
  // Plays a local video full-screen (the chat mode calls it).
  void showMoviePlayerViewControllerForFilePath(const std::filesystem::path& path);
  bool showingMoviePlayer() const;
  void stopMoviePlayer();
  const std::shared_ptr<platform::ui::MoviePlayerController>& player() const { return player_; }
  void settingsButtonTapped();

private:
  void moviePlayerLoadStateChanged(const platform::Notification& notification);
  void moviePlayerDidExitFullscreen(const platform::Notification& notification);
  void moviePlayerPlaybackDidFinish(const platform::Notification& notification);
  void stopObservingPlayer();
  bool isOnStackOf(const platform::ui::NavigationController& navigationController) const;
  // Leaving the conversation (back to the list, or the stack replaced without it).
  void closeConversation();
  void leaveNavigationDelegate();

  std::shared_ptr<Chat> chat_;
  std::int32_t initialViewIndex_;
  std::vector<std::shared_ptr<platform::ui::ViewController>> viewControllers_;
  std::shared_ptr<platform::ui::MoviePlayerController> player_;
  // The navigation controller this screen is the delegate of (not owned).
  std::weak_ptr<platform::ui::NavigationController> delegateOf_;
};

}  // namespace zuvo
