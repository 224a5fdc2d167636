#pragma once
// The home screen, titled "Recents": one row per conversation, most recent activity first, with an
// invite row on top when the device can send text messages. Conversation screens are pushed above
// it; the contacts picker, the new-chat screen, the settings screen and the invitation's people
// picker are presented over it.
//
// From the compose button it runs the first-run coach marks, the question for the address book
// ("Find Friends?") with its "Refreshing Address Book" overlay, and the start of a new chat. A
// received message marks its chat unread (unless its conversation is on screen); the start of a
// push-to-talk session brings its conversation forward in push-to-talk mode.
//
// The overlay ends when a contacts update finds the store idle, or after 30 s at the latest.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/PickerMessages.h"
#include "platform/base/Value.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform {
class Timer;
struct Notification;
}  // namespace zuvo::platform

namespace zuvo::platform::ui {
class BarButtonItem;
class TableView;
class Toolbar;
class View;
}  // namespace zuvo::platform::ui

namespace zuvo {

class Chat;
class ChatParticipant;
class ChatViewController;
class ChatTableViewCell;
class InviteFriendsTableViewCell;
class InviteHandler;

class ChatListViewController : public platform::ui::ViewController,
                               public platform::ui::TableViewDataSource,
                               public platform::ui::TableViewDelegate,
                               public platform::ui::AlertViewDelegate,
                               public PersonPickerReceiver,
                               public ContactsUpdateReceiver {
public:
  static constexpr const char* kChatCellIdentifier = "chat_cell";
  static constexpr const char* kInviteCellIdentifier = "invite_friends_cell";
  static constexpr double kRowHeight = 44;
  static constexpr double kContactsCheckDelaySeconds = 0.5;
  static constexpr double kRefreshOverlayTimeoutSeconds = 30.0;
  static constexpr double kCoachMarksFadeSeconds = 0.3;
  static constexpr int kNameTag = 1001;
  static constexpr int kDateTag = 1002;
  static constexpr int kUnreadTag = 1003;

  // Loads from the interface file "ChatListViewController"; asks the platform once whether the
  // device can send text messages.
  ChatListViewController();
  ~ChatListViewController() override;
  const char* className() const override { return "ChatListViewController"; }

  // Registers the interface files of the list and its cells (idempotent; the constructor calls it).
  static void registerInterfaces();

  const std::vector<std::shared_ptr<Chat>>& chats() const { return chats_; }
  bool canInvite() const { return canInvite_; }
  bool contactRefreshInProgress() const { return contactRefreshInProgress_; }

  // Outlets.
  std::shared_ptr<platform::ui::TableView> chatListTableView;
  std::shared_ptr<platform::ui::Toolbar> bottomBar;
  std::shared_ptr<platform::ui::View> coachMarksView;
  // Drawn behind the navigation bar while the list is shown.
  std::shared_ptr<platform::ui::View> navBarBackgroundView;
  // Filled while a cell's interface file loads with this screen as owner, read and emptied at once.
  std::shared_ptr<ChatTableViewCell> chatCell;
  std::shared_ptr<InviteFriendsTableViewCell> inviteCell;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidUnload() override;

  void reloadChats();

  // Actions.
  void newChatButtonTapped();
  void editButtonTapped();
  void settingsTapped();
  void settingsButtonTapped();
  void showFacebookPage();
  void showTwitterPage();

  // Messages of the contacts picker: the chosen person (first name, last name, number as written),
  // and the start of a contacts refresh.
  void didSelectPerson(const std::vector<std::string>& person) override;
  void contactsUpdateStarted() override;
  // A contacts update finished (main thread).
  void contactsUpdateCompleted();

  void handleReceiveMessage(const platform::ValueDict& userInfo);
  void handleSessionDidStart(const std::vector<std::string>& destinations);
  // The conversation screen on the stack (popping back to it), or nullptr.
  std::shared_ptr<ChatViewController> currentChatViewController();

  void getAddressBookPermission();
  void showContactsUpdateStatus();
  void showContactsController();
  void startNewChatWithContact(const std::shared_ptr<ChatParticipant>& participant);
  void resizeCoachmarksViewForiPhone5();

  // Table.
  int tableViewNumberOfRowsInSection(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
  bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
  void tableViewCommitEditingStyle(platform::ui::TableView&, platform::ui::CellEditingStyle,
                                   const platform::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView&,
                                                         const platform::ui::IndexPath&) override {
    return kRowHeight;
  }
  void tableViewDidSelectRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;

  void alertViewDidDismissWithButtonIndex(platform::ui::AlertView& alert, int buttonIndex) override;

private:
  // The chat shown by a row, or nullptr for the invite row and rows out of range.
  std::shared_ptr<Chat> chatAtRow(int row) const;
  void observe(const char* name, void (ChatListViewController::*handler)(const platform::Notification&));
  void didReceiveMessage(const platform::Notification& notification);
  void pttSessionDidStart(const platform::Notification& notification);
  void pttSessionDidEnd(const platform::Notification& notification);
  void contactsUpdateNotification(const platform::Notification& notification);
  void scheduleContactsCheck();
  void removeCoachMarks();
  void endRefreshOverlay();
  std::shared_ptr<platform::ui::BarButtonItem> makeEditItem();
  void stopObserving();

  std::vector<std::shared_ptr<Chat>> chats_;
  bool canInvite_ = false;
  bool contactRefreshInProgress_ = false;
  bool observing_ = false;
  std::shared_ptr<platform::Timer> refreshTimeout_;
  std::shared_ptr<InviteHandler> inviteHandler_;
};

}  // namespace zuvo
