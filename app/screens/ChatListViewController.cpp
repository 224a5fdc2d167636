#include "app/screens/ChatListViewController.h"

#include <algorithm>
#include <cmath>

#include "app/screens/ChatTableViewCell.h"
#include "app/screens/ChatViewController.h"
#include "app/screens/ContactsViewController.h"
#include "app/screens/InviteHandler.h"
#include "app/screens/NavBarBackgroundGradientView.h"
#include "app/screens/NewChatViewController.h"
#include "app/screens/ScreenServices.h"
#include "app/screens/SettingsViewController.h"
#include "chat/Chat.h"
#include "chat/ChatManager.h"
#include "chat/ChatNotifications.h"
#include "chat/ChatParticipant.h"
#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Settings.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/Label.h"
#include "platform/ui/MessageComposeViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PeoplePickerNavigationController.h"
#include "platform/ui/ProgressHud.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;

namespace {

constexpr const char* kTag = "screens";
constexpr const char* kDidShowCoachmarksKey = "didShowCoachmarksView";
constexpr const char* kGrantedKey = "addressBookGranted";
constexpr const char* kFinishedFirstImportKey = "finishedFirstAddressBookImportPref";
constexpr const char* kFirstZuvoContactImportKey = "firstZuvoContactImportPref";

// A flag that was never saved reads as false, so a first launch takes the "not yet" branch
// everywhere.
bool pref(const char* key) { return platform::Preferences::standard().boolForKey(key).value_or(false); }

// Synchronizes at once instead of leaving the write for later, because these flags decide what the
// next launch asks and imports.
void setPrefNow(const char* key) {
  auto& prefs = platform::Preferences::standard();
  prefs.setBool(key, true);
  prefs.synchronize();
}

// A bundle image, else a plain disc of the colour (the bottom bar's orbs, the coach marks).
Image namedOr(const char* name, int width, int height, const Color& colour) {
  if (auto image = Image::named(name)) return *image;
  Image disc(width, height);
  auto* px = disc.mutablePixels();
  // The centre lies between pixels when a side is even: 32 x 32 gives 15.5 for both coordinates
  // and the radius. For a picture that is not square the shorter side sets the radius, so the disc
  // is never cut off.
  const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0, r = std::min(cx, cy);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      if (d > r) continue;
      // Full colour at the centre, falling evenly to 60 % at the rim.
      const double shade = 1.0 - 0.4 * d / r;
      // The clamp keeps a channel within 0 to 255; a larger value would spill into the
      // neighbouring channel when the three are shifted together.
      auto ch = [&](double v) { return static_cast<std::uint32_t>(std::clamp(v * shade, 0.0, 1.0) * 255); };
      px[y * width + x] = (0xFFu << 24) | (ch(colour.r) << 16) | (ch(colour.g) << 8) | ch(colour.b);
    }
  disc.setSourceName(name);
  return disc;
}

// The text is localized before the line breaks are added, so the lookup key stays the plain
// sentence.
std::string formatted(const char* text) { return platform::formatString("%@\n\n\n\n", {localized(text)}); }

}  // namespace

void ChatListViewController::registerInterfaces() {
  registerChatListCellInterfaces();
  if (InterfaceRegistry::hasInterface("ChatListViewController")) return;
  InterfaceRegistry::registerInterface("ChatListViewController", [](InterfaceOwner& owner) {
    auto& screen = dynamic_cast<ChatListViewController&>(owner);
    auto root = View::make(Rect(0, 0, 320, 416));
    root->setBackgroundColor(Color::whiteColor());
    root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);

    auto table = TableView::create(Rect(0, 0, 320, 416 - Toolbar::kHeight));
    table->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    table->setName("chatListTableView");
    root->addSubview(table);
    screen.chatListTableView = table;

    auto bar = Toolbar::create(Rect(0, 416 - Toolbar::kHeight, 320, Toolbar::kHeight));
    bar->setAutoresizingMask(kFlexibleWidth | kFlexibleTopMargin);
    bar->setName("bottomBar");
    root->addSubview(bar);
    screen.bottomBar = bar;

    // The coach marks: an image over the whole screen pointing at the compose button. It takes no
    // touches itself, so the compose button under it stays usable.
    auto marks = View::make(Rect(0, 0, 320, 480));
    marks->setUserInteractionEnabled(false);
    marks->setName("coachMarksView");
    auto picture = ImageView::create(marks->bounds());
    picture->setImage(namedOr("coachmarks.png", 320, 480, Color::rgb(0.2, 0.3, 0.45)));
    picture->setAlpha(0.85);
    marks->addSubview(picture);
    auto hint = Label::create(Rect(40, 90, 240, 60), localized("Tap here to start a conversation"));
    hint->setTextColor(Color::whiteColor());
    hint->setTextAlignment(TextAlignment::Center);
    hint->setNumberOfLines(2);
    marks->addSubview(hint);
    screen.coachMarksView = marks;

    auto navBackground = std::make_shared<NavBarBackgroundGradientView>(Rect(0, 0, 320, 44));
    navBackground->setName("navBarBackgroundView");
    navBackground->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
    screen.navBarBackgroundView = navBackground;

    screen.setView(root);
    return std::vector<std::shared_ptr<View>>{root};
  });
}

ChatListViewController::ChatListViewController() : ViewController("ChatListViewController") {
  registerInterfaces();
  // Decided once here, since the answer shifts each chat by one row. The row count, chatAtRow and
  // the edit and select handlers all have to agree on it.
  canInvite_ = MessageComposeViewController::canSendText();
}

ChatListViewController::~ChatListViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (refreshTimeout_) refreshTimeout_->invalidate();
  // The marks hang on the window and not on this screen's view, so they would stay visible after
  // the screen is gone if they were not taken off here.
  if (coachMarksView) coachMarksView->removeFromSuperview();
}

// ---- Loading and appearing ----

void ChatListViewController::viewDidLoad() {
  auto self = sharedAs<ChatListViewController>();
  chatListTableView->setDataSource(self);
  chatListTableView->setDelegate(self);
  chatListTableView->setRowHeight(kRowHeight);

  // 1. Bar, title, the back button of screens above.
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false);
  navigationItem().setHidesBackButton(false);
  setTitle(localized("Recents"));
  navigationItem().setBackBarButtonItem(BarButtonItem::titled(localized("Done"), BarButtonStyle::Plain));

  // 2. Compose on the right, a disabled "Edit" on the left.
  auto compose = BarButtonItem::system(SystemItem::Compose);
  compose->setTarget(self, &ChatListViewController::newChatButtonTapped);
  navigationItem().setRightBarButtonItem(compose, true);
  auto edit = makeEditItem();
  edit->setEnabled(false);
  navigationItem().setLeftBarButtonItem(edit, true);

  // 3. The bottom bar: web page, social page, space, settings.
  auto orb = [&](const char* image, const Color& colour, void (ChatListViewController::*action)(), const char* name) {
    auto button = Button::create(ButtonType::Custom, Rect(0, 0, 32, 32));
    button->setImage(namedOr(image, 32, 32, colour));
    button->setName(name);
    button->addTarget(self, action, kTouchUpInside);
    return BarButtonItem::withCustomView(button);
  };
  bottomBar->setItems(
      {orb("fborb.png", Color::rgb(0.23, 0.35, 0.6), &ChatListViewController::showFacebookPage, "webPageButton"),
       orb("twitterorb.png", Color::rgb(0.3, 0.65, 0.9), &ChatListViewController::showTwitterPage, "socialPageButton"),
       BarButtonItem::flexibleSpace(),
       orb("bluegearorb.png", Color::rgb(0.2, 0.4, 0.85), &ChatListViewController::settingsTapped, "settingsButton")});

  // 4. Observations.
  observe(chat_notifications::kDidReceiveChat.data(), &ChatListViewController::didReceiveMessage);
  observe("SESSION_DID_START", &ChatListViewController::pttSessionDidStart);
  observe("SESSION_DID_END", &ChatListViewController::pttSessionDidEnd);
  observe("DID_FINISH_CONTACT_UPDATE_NOTIFICATION", &ChatListViewController::contactsUpdateNotification);
  contactRefreshInProgress_ = false;

  // 5. Coach marks on first use, above everything in the key window.
  if (!pref(kDidShowCoachmarksKey)) {
    if (auto* window = Application::shared().keyWindow()) {
      resizeCoachmarksViewForiPhone5();
      window->addSubview(coachMarksView);
      view().setUserInteractionEnabled(false);
    }
  }

  // 6. Contacts, only while the contacts store is idle.
  auto services = ScreenServices::current();
  if (services->isAddressBookActivityDone()) {
    const bool firstZuvo = pref(kFirstZuvoContactImportKey);
    const bool finishedFirst = pref(kFinishedFirstImportKey);
    if (firstZuvo && finishedFirst) {
      services->performInBackground("contacts-sync", [services] { services->syncContacts(); });
    } else if (firstZuvo || pref(kGrantedKey)) {
      services->performInBackground("contacts-import", [services] { services->initAddressBook(1); });
      contactsUpdateStarted();
    }
    scheduleContactsCheck();
  }

  // 7.
  platform::Analytics::logEvent("ChatList ViewShown");
}

void ChatListViewController::viewWillAppear(bool) {
  if (auto* nav = navigationController(); nav && navBarBackgroundView) {
    nav->navigationBar().setBackgroundView(navBarBackgroundView);
  }
  reloadChats();
  chatListTableView->reloadData();
  platform::Analytics::logEvent("ChatList ViewShown");
  ScreenServices::current()->showContactAccessAlertIfNeeded();
}

void ChatListViewController::viewDidUnload() {
  stopObserving();
  // From here on the outlet is null until the next load, which is why handlers that can run later
  // test chatListTableView before using it.
  chatListTableView.reset();
}

void ChatListViewController::stopObserving() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void ChatListViewController::observe(const char* name,
                                     void (ChatListViewController::*handler)(const platform::Notification&)) {
  // The notification centre gets only a weak reference, so an observation does not keep the screen
  // alive, and a notification that comes after its end is dropped.
  std::weak_ptr<ChatListViewController> weak = sharedAs<ChatListViewController>();
  platform::NotificationCenter::defaultCenter().addObserver(this, name, nullptr,
                                                            [weak, handler](const platform::Notification& n) {
                                                              if (auto self = weak.lock()) ((*self).*handler)(n);
                                                            });
}

// A delayed second look at the import started by viewDidLoad, beside the finish notification. It
// has no effect when no refresh is pending or the contacts store is still busy, as
// contactsUpdateCompleted tests both.
void ChatListViewController::scheduleContactsCheck() {
  std::weak_ptr<ChatListViewController> weak = sharedAs<ChatListViewController>();
  platform::RunLoop::main().addTimer(kContactsCheckDelaySeconds, false, [weak](platform::Timer&) {
    if (auto self = weak.lock()) self->contactsUpdateCompleted();
  });
}

std::shared_ptr<BarButtonItem> ChatListViewController::makeEditItem() {
  auto edit = BarButtonItem::titled(localized("Edit"), BarButtonStyle::Plain);
  edit->setTarget(sharedAs<ChatListViewController>(), &ChatListViewController::editButtonTapped);
  return edit;
}

void ChatListViewController::reloadChats() {
  // Replaces the snapshot only; the caller must bring the table in line afterwards.
  chats_ = ScreenServices::current()->chatManager().arrayOfChats();
  if (!chats_.empty()) {
    if (auto left = navigationItem().leftBarButtonItem()) left->setEnabled(true);
  } else if (chatListTableView && chatListTableView->isEditing()) {
    // The last chat went away during editing, so editing ends and the "Done" item gives way to a
    // fresh, disabled "Edit".
    chatListTableView->setEditing(false, true);
    auto edit = makeEditItem();
    navigationItem().setLeftBarButtonItem(edit, true);
    edit->setEnabled(false);
  }
}

// ---- Table ----

std::shared_ptr<Chat> ChatListViewController::chatAtRow(int row) const {
  // With the invite row present, row 0 becomes -1 and yields null, and row 3 becomes chats_[2].
  // The range test also catches a row that is out of date after the snapshot shrank.
  const int index = canInvite_ ? row - 1 : row;
  if (index < 0 || index >= static_cast<int>(chats_.size())) return nullptr;
  return chats_[static_cast<size_t>(index)];
}

int ChatListViewController::tableViewNumberOfRowsInSection(TableView&, int) {
  return static_cast<int>(chats_.size()) + (canInvite_ ? 1 : 0);
}

std::shared_ptr<TableViewCell> ChatListViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                      const IndexPath& indexPath) {
  if (canInvite_ && indexPath.row == 0) {
    auto cell = table.dequeueReusableCell(kInviteCellIdentifier);
    if (!cell) {
      InterfaceRegistry::load("InviteFriendsTableViewCell", *this);
      cell = std::move(inviteCell);
      inviteCell.reset();
    }
    return cell;
  }
  auto cell = table.dequeueReusableCell(kChatCellIdentifier);
  if (!cell) {
    InterfaceRegistry::load("ChatTableViewCell", *this);
    cell = std::move(chatCell);
    chatCell.reset();
  }
  if (!cell) return TableViewCell::create(TableViewCellStyle::Default, kChatCellIdentifier);
  if (auto chat = chatAtRow(indexPath.row)) {
    if (auto* name = dynamic_cast<Label*>(cell->viewWithTag(kNameTag)))
      name->setText(chat->participantFullNamesAsString());
    if (auto* date = dynamic_cast<Label*>(cell->viewWithTag(kDateTag)))
      date->setText(chat->mostRecentMessageDateString());
    if (auto* mark = cell->viewWithTag(kUnreadTag)) mark->setHidden(!chat->hasUnread());
  }
  return cell;
}

bool ChatListViewController::tableViewCanEditRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  return !(canInvite_ && indexPath.row == 0);
}

void ChatListViewController::tableViewCommitEditingStyle(TableView& table, CellEditingStyle style,
                                                         const IndexPath& indexPath) {
  if (style != CellEditingStyle::Delete) return;
  auto chat = chatAtRow(indexPath.row);
  if (!chat) return;
  // Counted before the deletion, for the comparison below. With 3 chats and the invite row this is
  // 4; if the chat alone went, the new count is 3 and the row fades out. If another chat arrived
  // meanwhile the count is 4 again, and the table reloads.
  const int before = tableViewNumberOfRowsInSection(table, 0);
  ScreenServices::current()->chatManager().deleteChat(chat->Id());
  reloadChats();
  // The new snapshot decides: a row animation only when it is exactly the old list less this row,
  // else (another chat came or went meanwhile) a full reload.
  const int after = tableViewNumberOfRowsInSection(table, 0);
  const auto& now = chats_;
  const bool stillThere = std::any_of(now.begin(), now.end(), [&](const auto& c) { return c->Id() == chat->Id(); });
  if (after == before - 1 && !stillThere) {
    table.deleteRows({indexPath}, RowAnimation::Fade);
  } else {
    table.reloadData();
  }
}

void ChatListViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  table.deselectRow(indexPath, true);
  if (canInvite_ && indexPath.row == 0) {
    // Created on the first use and kept in a member for later ones. The handler gets a weak
    // pointer to the screen, so the two do not keep each other alive.
    if (!inviteHandler_) inviteHandler_ = InviteHandler::initWithViewController(weakAs<ViewController>());
    auto picker = PeoplePickerNavigationController::create();
    picker->setPeoplePickerDelegate(inviteHandler_);
    presentModalViewController(picker, true);
    platform::Analytics::logEvent("ChatList InviteFriendsClicked");
    return;
  }
  auto chat = chatAtRow(indexPath.row);
  if (!chat) return;
  if (auto* nav = navigationController()) nav->pushViewController(ChatViewController::initWithChat(chat), true);
}

// ---- Buttons ----

void ChatListViewController::editButtonTapped() {
  if (!chatListTableView) return;
  // One handler serves both "Edit" and "Done". The table's own state tells which was tapped, so
  // the item and the table change together here.
  const bool editing = chatListTableView->isEditing();
  if (!editing) {
    auto done = BarButtonItem::system(SystemItem::Done);
    done->setTarget(sharedAs<ChatListViewController>(), &ChatListViewController::editButtonTapped);
    navigationItem().setLeftBarButtonItem(done, false);
  } else {
    navigationItem().setLeftBarButtonItem(makeEditItem(), false);
  }
  chatListTableView->setEditing(!editing, true);
}

void ChatListViewController::newChatButtonTapped() {
  // 1. - 2.
  view().setUserInteractionEnabled(true);
  bool dismissedCoachMarks = false;
  if (coachMarksView && coachMarksView->superview()) {
    setPrefNow(kDidShowCoachmarksKey);
    dismissedCoachMarks = true;
    std::weak_ptr<View> marks = coachMarksView;
    Animator::animate(
        kCoachMarksFadeSeconds,
        [marks] {
          if (auto m = marks.lock()) m->setAlpha(0);
        },
        [marks](bool) {
          if (auto m = marks.lock()) m->removeFromSuperview();
        });
  }
  // 3.
  if (contactRefreshInProgress_) return;
  // 4.
  if (!pref(kGrantedKey)) {
    getAddressBookPermission();
  } else if (dismissedCoachMarks) {
    showContactsUpdateStatus();
  } else {
    showContactsController();
  }
  // 5.
  platform::Analytics::logEvent("ChatList NewChatTapped");
}

void ChatListViewController::settingsTapped() {
  presentModalViewController(NavigationController::create(SettingsViewController::init()), true);
}

void ChatListViewController::settingsButtonTapped() {
  settingsTapped();
  platform::Analytics::logEvent("ChatList SettingsTapped");
}

void ChatListViewController::showFacebookPage() {
  Application::shared().openURL(platform::Settings::current()->webPage());
  platform::Analytics::logEvent("ChatList ShowFacebookClicked");
}

void ChatListViewController::showTwitterPage() {
  Application::shared().openURL(platform::Settings::current()->socialPage());
  platform::Analytics::logEvent("ChatList ShowTwitterClicked");
}

// ---- Permission, refresh, picker ----

void ChatListViewController::getAddressBookPermission() {
  AlertView::create(localized("Find Friends?"), localized("Let's find friends with ZuVO in your address book."),
                    sharedAs<ChatListViewController>(), localized("Cancel"), {localized("OK")})
      ->show();
  platform::Analytics::logEvent("Contacts - AskPermission");
}

void ChatListViewController::alertViewDidDismissWithButtonIndex(AlertView&, int buttonIndex) {
  // Index 0 is "Cancel" and 1 is "OK", in the order given when the alert was made. The consent is
  // saved before the refresh begins, because newChatButtonTapped reads it again when the import
  // ends.
  if (buttonIndex == 1) {
    platform::Analytics::logEvent("Contacts - Granted");
    setPrefNow(kGrantedKey);
    showContactsUpdateStatus();
  } else {
    platform::Analytics::logEvent("Contacts - Denied");
    getAddressBookPermission();
  }
}

void ChatListViewController::showContactsUpdateStatus() {
  auto services = ScreenServices::current();
  const bool idle = services->isAddressBookActivityDone();
  // The picker opens at once only if a first import has finished and nothing is running. The
  // lookup for other users of the app then runs behind it, and just once, since its flag is set
  // before it starts.
  if (idle && pref(kFinishedFirstImportKey)) {
    if (!pref(kFirstZuvoContactImportKey)) {
      setPrefNow(kFirstZuvoContactImportKey);
      services->performInBackground("contacts-lookup", [services] { services->getZuvoContacts(true); });
    }
    showContactsController();
    return;
  }
  // When the store is busy an import is already under way, so no second one is started and the
  // overlay waits for the running one.
  if (idle) services->performInBackground("contacts-import", [services] { services->initAddressBook(1); });
  contactsUpdateStarted();
}

void ChatListViewController::contactsUpdateStarted() {
  // One overlay at a time: a second start only restarts the time-out.
  if (!contactRefreshInProgress_ || ProgressHud::countOn(view()) == 0) {
    auto hud = ProgressHud::showOn(view(), true);
    hud->setCenter(view().bounds().center());
    hud->setLabelText(formatted("Refreshing Address Book"));
    hud->setDetailsLabelText(
        formatted("This may take a couple of minutes if you have a large address book. Thanks for your patience!"));
  }
  contactRefreshInProgress_ = true;
  // The old timer must go first, or it would end the overlay before the new time-out has passed.
  if (refreshTimeout_) refreshTimeout_->invalidate();
  std::weak_ptr<ChatListViewController> weak = sharedAs<ChatListViewController>();
  refreshTimeout_ = platform::RunLoop::main().addTimer(kRefreshOverlayTimeoutSeconds, false, [weak](platform::Timer&) {
    auto self = weak.lock();
    if (!self || !self->contactRefreshInProgress_) return;
    platform::logWarning(kTag, "no contacts update finished within 30 s: the overlay ends");
    self->endRefreshOverlay();
  });
}

// Clears the flag, the timer and the overlay together, for both a finished import and a time-out.
// After a time-out a late finish notification finds the flag cleared and does not open the picker
// unasked.
void ChatListViewController::endRefreshOverlay() {
  contactRefreshInProgress_ = false;
  if (refreshTimeout_) {
    refreshTimeout_->invalidate();
    refreshTimeout_.reset();
  }
  if (isViewLoaded()) {
    // Repeats until nothing is left to hide, so no overlay remains if more than one was put on the
    // view.
    while (ProgressHud::hideOn(view(), true)) {
    }
  }
}

void ChatListViewController::contactsUpdateNotification(const platform::Notification&) {
  std::weak_ptr<ChatListViewController> weak = sharedAs<ChatListViewController>();
  platform::RunLoop::main().perform([weak] {
    if (auto self = weak.lock()) self->contactsUpdateCompleted();
  });
}

void ChatListViewController::contactsUpdateCompleted() {
  if (!contactRefreshInProgress_ || !ScreenServices::current()->isAddressBookActivityDone()) return;
  // Must come before the next call: newChatButtonTapped returns early while the refresh flag is
  // set, and the picker would not open.
  endRefreshOverlay();
  newChatButtonTapped();
}

void ChatListViewController::showContactsController() {
  auto picker = ContactsViewController::initWithDelegate(weakAs<platform::ui::InterfaceOwner>());
  presentModalViewController(NavigationController::create(picker), true);
  platform::Analytics::logEvent("ChatList showContactsController");
}

void ChatListViewController::didSelectPerson(const std::vector<std::string>& person) {
  // A missing entry becomes an empty string, so a list holding only "Ann" gives a participant with
  // that first name and no number.
  auto at = [&](size_t i) { return i < person.size() ? person[i] : std::string(); };
  startNewChatWithContact(ChatParticipant::initWithFirstName(at(0), at(1), at(2)));
}

void ChatListViewController::startNewChatWithContact(const std::shared_ptr<ChatParticipant>& participant) {
  if (!participant) return;
  auto screen = NewChatViewController::initWithParticipants({participant});
  presentModalViewController(NavigationController::create(screen), false);
}

void ChatListViewController::resizeCoachmarksViewForiPhone5() {
  if (!coachMarksView) return;
  auto* window = Application::shared().keyWindow();
  if (!window) return;
  const double windowHeight = window->bounds().height();
  const double bottom = view().convertPointTo(Point{0, coachMarksView->bounds().height()}, nullptr).y;
  if (windowHeight == bottom) return;
  if (auto tall = Image::named("coachmarks-568h.png")) {
    coachMarksView->setFrame(Rect(Point{0, 0}, tall->size()));
    // The picture is the first subview because registerInterfaces adds it before the hint. A view
    // added ahead of it would be resized in its place.
    if (!coachMarksView->subviews().empty()) {
      auto& picture = coachMarksView->subviews().front();
      picture->setFrame(coachMarksView->frame());
      if (auto* image = dynamic_cast<ImageView*>(picture.get())) image->setImage(*tall);
    }
  } else {
    // Without the tall picture the default one is stretched to the window.
    coachMarksView->setFrame(Rect(0, 0, window->bounds().width(), windowHeight));
    if (!coachMarksView->subviews().empty()) coachMarksView->subviews().front()->setFrame(coachMarksView->bounds());
  }
}

void ChatListViewController::removeCoachMarks() {
  // If the marks are not up, touches are left as they are.
  if (!coachMarksView || !coachMarksView->superview()) return;
  coachMarksView->removeFromSuperview();
  // Not recorded as shown (they come back at the next load), but the list takes touches again.
  if (isViewLoaded()) view().setUserInteractionEnabled(true);
}

// ---- Incoming traffic ----

void ChatListViewController::didReceiveMessage(const platform::Notification& notification) {
  std::weak_ptr<ChatListViewController> weak = sharedAs<ChatListViewController>();
  // A copy, because the queued work runs after this call has returned, when the notification may
  // be gone.
  auto info = notification.userInfo;
  platform::RunLoop::main().perform([weak, info] {
    if (auto self = weak.lock()) self->handleReceiveMessage(info);
  });
}

void ChatListViewController::handleReceiveMessage(const platform::ValueDict& userInfo) {
  auto it = userInfo.find(chat_notifications::kChatKey);
  if (it == userInfo.end() || !it->second.isText()) return;
  auto chat = ScreenServices::current()->chatManager().getChat(*it->second.asText());
  if (!chat) return;
  bool onScreen = false;
  auto* nav = navigationController();
  // The lookup is made only when another screen is on top, since currentChatViewController can pop
  // the stack to reach a chat.
  if (nav && nav->topViewController() != this) {
    auto current = currentChatViewController();
    onScreen = current && current->chat() && current->chat()->Id() == chat->Id();
  }
  if (onScreen) {
    // Read where it arrived; the file says so too (the chat manager saved it unread).
    chat->setHasUnread(false);
    chat->save();
    return;
  }
  chat->setHasUnread(true);
  reloadChats();
  if (chatListTableView) chatListTableView->reloadData();
}

void ChatListViewController::pttSessionDidStart(const platform::Notification& notification) {
  std::vector<std::string> destinations;
  if (const auto* value = notification.info("PTTDestinationsKey")) {
    if (const auto* array = value->asArray()) {
      // Entries that are not text are skipped; a missing key or a value that is no array leaves
      // the list empty.
      for (const auto& v : *array)
        if (v.isText()) destinations.push_back(*v.asText());
    }
  }
  std::string joined;
  for (const auto& d : destinations) joined += (joined.empty() ? "" : ", ") + d;
  platform::logInfo(kTag, "session started with " + joined);
  std::weak_ptr<ChatListViewController> weak = sharedAs<ChatListViewController>();
  platform::RunLoop::main().perform([weak, destinations] {
    if (auto self = weak.lock()) self->handleSessionDidStart(destinations);
  });
}

void ChatListViewController::pttSessionDidEnd(const platform::Notification&) {
  platform::logInfo(kTag, "session ended");
}

void ChatListViewController::handleSessionDidStart(const std::vector<std::string>& destinations) {
  Chat::Participants participants;
  for (const auto& number : destinations) participants.push_back(ChatParticipant::initWithFirstName("", "", number));
  auto chat = ScreenServices::current()->chatManager().chatWithParticipants(participants);
  if (!chat) return;

  if (Application::shared().applicationState() == ApplicationState::Background) {
    chat->setLastPTTDate(platform::Date{platform::currentClock().now()});
    chat->setHasUnread(true);
    chat->save();
    reloadChats();
    if (chatListTableView) chatListTableView->reloadData();
    return;
  }

  removeCoachMarks();
  auto* nav = navigationController();
  if (!nav) return;
  if (nav->topViewController() == this) {
    if (presentedViewController() || nav->presentedViewController()) dismissModalViewController(true);
    nav->pushViewController(ChatViewController::initWithChat(chat), true);
    return;
  }
  auto current = currentChatViewController();
  if (current && current->chat() && current->chat()->Id() == chat->Id()) {
    current->selectChatModeAtIndex(ChatViewController::kPushToTalkMode);
    return;
  }
  // What the old conversation presented (the photo picker, the SMS composer) goes first: it would
  // stay over the new stack with a delegate that is gone.
  if (nav->presentedViewController()) nav->dismissModalViewController(false);
  nav->setViewControllers({sharedAs<ChatListViewController>(), ChatViewController::initWithChat(chat)}, true);
}

// Not a plain getter: if a chat lies below the top screen, its movie is stopped and the stack is
// popped back to it. Returns null when the stack holds no chat.
std::shared_ptr<ChatViewController> ChatListViewController::currentChatViewController() {
  auto* nav = navigationController();
  if (!nav) return nullptr;
  const auto& stack = nav->viewControllers();
  if (stack.empty()) return nullptr;
  if (auto top = std::dynamic_pointer_cast<ChatViewController>(stack.back())) return top;
  for (const auto& controller : stack) {
    if (auto found = std::dynamic_pointer_cast<ChatViewController>(controller)) {
      if (found->showingMoviePlayer()) found->stopMoviePlayer();
      nav->popToViewController(found.get(), true);
      // Returns right after the pop, because the loop must not go on over a stack that has just
      // changed.
      return found;
    }
  }
  return nullptr;
}

}  // namespace zuvo
