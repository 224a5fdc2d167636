/*
 * Runs the message list and input bar of a conversation: it draws the chat's messages, grows the
 * bar with the typed text, sends text and media, and fetches media that is not on the device yet.
 * The chat comes from the owning controller, which is held weakly, so it is looked up anew in each
 * step. rowCount_ is the number of rows the table has been told about, and syncRows() brings it up
 * to the chat. A new message goes through insertMessage(): into the chat, to a background send,
 * then into the table. Work that starts from chat or audio notifications moves to the main run
 * loop before it touches views.
 */
#include "app/screens/TextViewController.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "app/screens/ChatViewController.h"
#include "app/screens/MessageTableViewCell.h"
#include "app/screens/ScreenServices.h"
#include "chat/Chat.h"
#include "chat/ChatManager.h"
#include "chat/ChatMediaMessage.h"
#include "chat/ChatNotifications.h"
#include "chat/ChatPreviewThumbnail.h"
#include "platform/base/Analytics.h"
#include "platform/base/Log.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImageScaling.h"
#include "platform/media/MovieAsset.h"
#include "platform/net/HttpClient.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/GradientButton.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextMeasure.h"
#include "platform/ui/Utf16.h"
#include "platform/ui/Window.h"
#include "session/SpeexFile.h"

namespace zuvo {

using namespace platform::ui;
using platform::localized;

namespace {

constexpr const char* kTag = "TextViewController";
constexpr const char* kSessionDidStartNotification = "SESSION_DID_START";
constexpr double kTextBarHeight = 44;
constexpr double kAudioBarHeight = 54;
constexpr Color kBarTop = Color::rgb(0.93, 0.94, 0.96);
constexpr Color kBarBottom = Color::rgb(0.78, 0.80, 0.84);
constexpr Color kAudioBarBottom = Color::rgb(0.62, 0.65, 0.70);
// A voice-note file is a run of 29-byte Speex packets.
constexpr std::size_t kVoicePacketBytes = 29;

std::string lowerPrefix(const std::string& text, std::size_t n) {
  std::string out = text.substr(0, std::min(n, text.size()));
  // The characters go through unsigned char because std::tolower is undefined for negative values.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Gives nullopt for a file that is missing, unreadable or over `cap`. The size is checked first,
// so an oversized file is not read into memory. An empty file gives an empty string, which the
// caller has to check for itself.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::size_t cap) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > cap) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// A GET of a media file or preview from the storage service, with its idle time-out and deadline.
platform::HttpRequest storageGet(const std::string& url, double idleSeconds, double deadlineSeconds) {
  platform::HttpRequest request;
  request.method = platform::HttpMethod::Get;
  request.url = url;
  // "Connection: close" asks the server to end the connection after this one answer.
  request.headers = {{"Connection", "close"},
                     {"User-Agent", TextViewController::kStorageUserAgent},
                     {"Content-Type", "application/octet-stream"}};
  request.timeoutSeconds = idleSeconds;
  request.totalTimeoutSeconds = deadlineSeconds;
  return request;
}

}  // namespace

TextViewController::TextViewController() {
  // Asked once and kept: mediaButtonTapped() builds the menu from this answer and the dismissal
  // handler shifts its indexes by it, so both must see the same value.
  cameraAvailable_ = ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType::Camera);
}

TextViewController::~TextViewController() {
  platform::logDebug("screens", "-[TextViewController dealloc]");
  // The observers were added with `this` as their key, so this one call removes them all.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (countdownTimer_) countdownTimer_->invalidate();
  if (playRecTimer_) playRecTimer_->invalidate();
  if (selectTimer_) selectTimer_->invalidate();
}

// Null once the owning controller is gone; callers check for that before use.
std::shared_ptr<Chat> TextViewController::chat() const {
  auto owner = chatController.lock();
  return owner ? owner->chat() : nullptr;
}

Size TextViewController::viewBoundsSize() { return view().bounds().size; }

// --- loading ---

void TextViewController::loadView() {
  auto self = sharedAs<TextViewController>();
  auto root = View::make(Rect(0, 0, 320, 416));
  root->setBackgroundColor(Color::rgb(0.86, 0.89, 0.93));
  root->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  // The frames are worked out for a height of 416: the list takes 416 - 44 = 372 points and the
  // bar starts at y = 372.
  const double h = root->bounds().size.height;

  messagesTableView = TableView::create(Rect(0, 0, 320, h - kTextBarHeight));
  messagesTableView->setName("messagesTableView");
  messagesTableView->setBackgroundColor(Color::clear());
  // On a tall screen the view grows and the bar is moved down to its bottom: the list grows with it.
  messagesTableView->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  root->addSubview(messagesTableView);

  inputContainerView = View::make(Rect(0, h - kTextBarHeight, 320, kTextBarHeight));
  inputContainerView->setName("inputContainerView");
  root->addSubview(inputContainerView);
  inputBarView = View::make(Rect(0, 0, 320, kTextBarHeight));
  inputBarView->setName("inputBarView");
  // The bar stretches with its container. Inside it the text view takes up the extra height, while
  // the buttons have a flexible top margin and stay at the bottom edge.
  inputBarView->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  inputContainerView->addSubview(inputBarView);
  mediaButton = Button::create(ButtonType::RoundedRect, Rect(6, 7, 34, 30));
  mediaButton->setTitle("+");
  mediaButton->setName("mediaButton");
  mediaButton->setAutoresizingMask(kFlexibleTopMargin);
  mediaButton->addTarget(self, &TextViewController::mediaButtonTapped, kTouchUpInside);
  inputBarView->addSubview(mediaButton);
  inputTextView = TextView::create(Rect(46, 5, 206, 34));
  inputTextView->setName("inputTextView");
  inputTextView->setAutoresizingMask(kFlexibleHeight);
  inputTextView->setBackgroundColor(Color::whiteColor());
  // Off while the whole text fits. textViewShouldChangeTextInRange() turns it on once the bar has
  // reached the top of the view.
  inputTextView->setScrollEnabled(false);
  inputBarView->addSubview(inputTextView);
  sendButton = GradientButton::create(Rect(258, 7, 56, 30));
  sendButton->setTitle(localized("Send"));
  sendButton->setName("sendButton");
  sendButton->setAutoresizingMask(kFlexibleTopMargin);
  sendButton->addTarget(self, &TextViewController::sendButtonTapped, kTouchUpInside);
  inputBarView->addSubview(sendButton);

  // Built together with the rest but not added to the view tree here, so the screen starts with
  // the text bar.
  audioBarView = View::make(Rect(0, 0, 320, kAudioBarHeight));
  audioBarView->setName("audioBarView");
  auto audioButton = [&](const char* name, double x, void (TextViewController::*action)()) {
    auto b = Button::create(ButtonType::Custom, Rect(x, 5, 44, 44));
    b->setName(name);
    b->addTarget(self, action, kTouchUpInside);
    audioBarView->addSubview(b);
    return b;
  };
  // The media menu from the audio bar too: its "Send Text" brings the text bar back.
  audioMediaButton = Button::create(ButtonType::RoundedRect, Rect(6, 12, 34, 30));
  audioMediaButton->setTitle("+");
  audioMediaButton->setName("audioMediaButton");
  audioMediaButton->addTarget(self, &TextViewController::mediaButtonTapped, kTouchUpInside);
  audioBarView->addSubview(audioMediaButton);
  recordAudioButton = audioButton("recordAudioButton", 44, &TextViewController::recordAudioButtonTapped);
  playAudioButton = audioButton("playAudioButton", 92, &TextViewController::playAudioButtonTapped);
  stopAudioButton = Button::create(ButtonType::RoundedRect, Rect(140, 12, 52, 30));
  stopAudioButton->setTitle(localized("Stop"));
  stopAudioButton->setName("stopAudioButton");
  stopAudioButton->addTarget(self, &TextViewController::stopAudioButtonTapped, kTouchUpInside);
  audioBarView->addSubview(stopAudioButton);
  recTimeField = std::make_shared<TextField>(Rect(196, 14, 52, 26));
  recTimeField->setName("recTimeField");
  // The field only displays the time; the user cannot type in it.
  recTimeField->setEnabled(false);
  audioBarView->addSubview(recTimeField);
  sendAudioButton = Button::create(ButtonType::RoundedRect, Rect(252, 12, 62, 30));
  sendAudioButton->setTitle(localized("Send"));
  sendAudioButton->setName("sendAudioButton");
  sendAudioButton->addTarget(self, &TextViewController::sendAudioButtonTapped, kTouchUpInside);
  audioBarView->addSubview(sendAudioButton);
  // No action of its own: going back to the text bar is the media menu's "Send Text".
  cancelAudioButton = Button::create(ButtonType::Custom, Rect(0, 0, 0, 0));
  cancelAudioButton->setHidden(true);
  audioBarView->addSubview(cancelAudioButton);

  indicator = ActivityIndicatorView::create(ActivityIndicatorStyle::Gray);
  // Centred over the list and not over the whole view: (416 - 44) / 2 = 186.
  indicator->setCenter(Point{160, (h - kTextBarHeight) / 2});
  indicator->setHidesWhenStopped(true);
  indicator->setName("indicator");
  root->addSubview(indicator);
  setView(root);
}

void TextViewController::resizeForiPhone5() {
  Window* window = Application::shared().keyWindow();
  if (!window) return;
  // Converted to window coordinates, to find the gap between the bottom of the view and the bottom
  // of the window. A view without a superview is counted as ending 64 points lower. With the
  // bottom edge at 416, a window 480 high gives 480 - 416 - 64 = 0 and nothing moves; one 568 high
  // gives 88, and the bar goes from y = 372 to 460.
  const Point bottomLeft = view().convertPointTo(Point{0, view().bounds().size.height}, nullptr);
  const double d = window->bounds().size.height - bottomLeft.y - (view().superview() ? 0 : 64);
  if (d == 0) return;
  Rect frame = inputContainerView->frame();
  frame.origin.y += d;
  inputContainerView->setFrame(frame);
}

void TextViewController::viewDidLoad() {
  auto self = sharedAs<TextViewController>();
  resizeForiPhone5();
  // Recorded after the resize above. The height is the resting height that the bar returns to
  // after sending and when the keyboard hides.
  startInputBarViewFrame_ = inputContainerView->frame();
  sendButton->setEnabled(false);
  mediaButton->setEnabled(true);
  textLayerGradient_.reset();
  inputTextView->layer().setCornerRadius(5);
  inputTextView->setClipsToBounds(true);
  inputTextView->layer().setBorderWidth(2);
  inputTextView->layer().setBorderColor(Color::rgb(0.5, 0.5, 0.5, 0.5));
  sendButton->useWhiteActionSheetStyle();
  inputTextView->setDelegate(self);
  messagesTableView->setDataSource(self);
  messagesTableView->setDelegate(self);
  styleMessageBar();
  styleAudioBar();
  // Set before the reload, because the table asks this screen for rowCount_. An empty chat is not
  // loaded here; syncRows() does that when the screen appears, as the table has no data yet.
  rowCount_ = chat() ? static_cast<int>(chat()->numMessages()) : 0;
  if (rowCount_ > 0) {
    messagesTableView->reloadData();
    scrollToLastRow(false);
  }
  setAudioStateStopped();
  recTimeField->setHidden(true);
  playRecTimer_.reset();
  // Held weakly: the table keeps the recognizer and this screen keeps the table, so a strong
  // capture would keep the screen alive for good.
  std::weak_ptr<TextViewController> weak = self;
  singleTapper_ = TapGestureRecognizer::create([weak](TapGestureRecognizer&) {
    if (auto s = weak.lock()) s->messagesTableViewTapped();
  });
  // The touch still reaches the table, so one tap on a bubble both closes the keyboard and selects
  // the row.
  singleTapper_->cancelsTouchesInView = false;
  singleTapper_->delaysTouchesBegan = false;
  singleTapper_->delaysTouchesEnded = false;
  messagesTableView->addGestureRecognizer(singleTapper_);
  observeNotifications();
}

void TextViewController::observeNotifications() {
  // The callbacks hold the screen weakly, so a registered observer does not keep it alive, and a
  // notice that comes after its end does nothing.
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(this, kApplicationWillResignActiveNotification, nullptr, [weak](const platform::Notification&) {
    if (auto s = weak.lock()) s->appWillResignActive();
  });
  center.addObserver(this, kKeyboardWillShowNotification, nullptr, [weak](const platform::Notification& n) {
    if (auto s = weak.lock()) s->keyboardWillShow(n);
  });
  center.addObserver(this, kKeyboardWillHideNotification, nullptr, [weak](const platform::Notification& n) {
    if (auto s = weak.lock()) s->keyboardWillHide(n);
  });
  // This callback and the two delivery ones below run right where the notice is posted; their
  // handlers make the move to the main run loop themselves.
  center.addObserver(this, chat_notifications::kDidReceiveChat, nullptr, [weak](const platform::Notification& n) {
    if (auto s = weak.lock()) s->didReceiveMessage(n);
  });
  center.addObserver(this, chat_notifications::kDidDeliverChat, nullptr, [weak](const platform::Notification& n) {
    if (auto s = weak.lock()) s->didDeliverMessage(n);
  });
  center.addObserver(this, chat_notifications::kDidFailToConfirmChatDelivery, nullptr,
                     [weak](const platform::Notification& n) {
                       if (auto s = weak.lock()) s->didFailToConfirmMessageDelivery(n);
                     });
  center.addObserver(this, kDidFinishPlayingAudioFileNotification, nullptr, [weak](const platform::Notification&) {
    // Posted from audio-queue callbacks on the main run loop.
    platform::RunLoop::main().perform([weak] {
      if (auto s = weak.lock()) s->didFinishPlayingAudioFile();
    });
  });
  center.addObserver(this, kSessionDidStartNotification, nullptr, [weak](const platform::Notification&) {
    // Posted on the session's thread.
    platform::RunLoop::main().perform([weak] {
      if (auto s = weak.lock()) s->sessionDidStart();
    });
  });
  center.addObserver(this, kDidCloseRecordingFileNotification, nullptr, [weak](const platform::Notification& n) {
    const platform::Value* path = n.info(kRecordingPathKey);
    // A notice without a path as text is ignored. The path is copied before the hop, because the
    // notification is lent for the length of this call only.
    if (!path || !path->asText()) return;
    std::string p = *path->asText();
    platform::RunLoop::main().perform([weak, p] {
      if (auto s = weak.lock()) s->recordingFileClosed(p);
    });
  });
}

void TextViewController::styleMessageBar() {
  // The old gradient goes first; otherwise each call would stack another layer on the bar. The new
  // one takes the bar's bounds as they are now, so this has to be called again after the bar
  // changes its size.
  if (textLayerGradient_) textLayerGradient_->removeFromSuperlayer();
  textLayerGradient_ = GradientLayer::create();
  textLayerGradient_->setFrame(inputBarView->bounds());
  textLayerGradient_->setColors({kBarTop, kBarBottom});
  // Index 0 puts the gradient behind the controls.
  inputBarView->layer().insertSublayer(textLayerGradient_, 0);
  inputBarView->setBackgroundColor(kBarBottom);
}

void TextViewController::styleAudioBar() {
  auto gradient = GradientLayer::create();
  // Made once, from viewDidLoad(), at the bar's full size of 320 by 54.
  gradient->setFrame(audioBarView->bounds());
  gradient->setColors({kBarTop, kAudioBarBottom});
  audioBarView->layer().insertSublayer(gradient, 0);
}

void TextViewController::viewWillAppear(bool) {
  ++appearCount_;
  platform::Analytics::logEvent("ChatScreen Shown");
  // Picks up messages that came in while the screen was away.
  syncRows(false);
  if (auto restore = viewRestoreFirstResponder_.lock()) {
    ScopedAnimationsDisabled off;
    // The bar gets its size back before the text view takes the focus, because keyboardWillShow()
    // places the bar by its current height. `off` lasts to the end of this block, so both happen
    // without animation.
    inputContainerView->setBounds(boundsRestoreFirstResponder_);
    restore->becomeFirstResponder();
  }
  // The saved focus is used for one return only.
  viewRestoreFirstResponder_.reset();
  boundsRestoreFirstResponder_ = Rect();
}

void TextViewController::viewWillDisappear(bool) {
  ++disappearCount_;
  if (isViewLoaded()) {
    if (View* responder = getFirstResponder()) {
      viewRestoreFirstResponder_ = responder->shared_from_this();
      // Saved before the focus is given up: hiding the keyboard sets the bar back to its resting
      // height, and the size for a text of several lines would be lost.
      boundsRestoreFirstResponder_ = inputContainerView->bounds();
      ScopedAnimationsDisabled off;
      responder->resignFirstResponder();
    } else {
      viewRestoreFirstResponder_.reset();
      boundsRestoreFirstResponder_ = Rect();
    }
  }
  if (auto c = chat()) {
    // Cleared before saving, so the chat is stored without messages marked as in transit.
    c->clearAllInTransitStatuses();
    c->save();
  }
}

void TextViewController::viewDidUnload() {
  // viewDidLoad() adds the observers again on the next load; left in place, each notice would be
  // handled twice.
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  messagesTableView.reset();
  inputContainerView.reset();
  inputBarView.reset();
  inputTextView.reset();
  mediaButton.reset();
  sendButton.reset();
  audioBarView.reset();
  recordAudioButton.reset();
  playAudioButton.reset();
  sendAudioButton.reset();
  cancelAudioButton.reset();
  audioMediaButton.reset();
  if (countdownTimer_) countdownTimer_->invalidate();
  countdownTimer_.reset();
}

// --- rows ---

bool TextViewController::syncRows(bool reload) {
  // Returns true only when rows were inserted, which callers take as the sign to scroll. After a
  // full reload, or with nothing new, it returns false.
  if (!messagesTableView) return false;
  auto c = chat();
  const int count = c ? static_cast<int>(c->numMessages()) : 0;
  // A full reload is made on request, when the chat has become shorter, and when the table has not
  // loaded yet. Otherwise only the new tail is inserted: with 5 rows shown and 7 messages, rows 5
  // and 6 are added.
  if (reload || count < rowCount_ || !messagesTableView->hasLoadedData()) {
    rowCount_ = count;
    rowHeights_.clear();  // the rows may hold other messages now
    messagesTableView->reloadData();
    return false;
  }
  if (count == rowCount_) return false;
  std::vector<IndexPath> rows;
  for (int i = rowCount_; i < count; ++i) rows.push_back(IndexPath::forRow(i));
  // Updated before the insert, since the table asks for the new count while inserting, and that
  // count must be the old one plus the inserted rows.
  rowCount_ = count;
  messagesTableView->insertRows(rows, RowAnimation::Fade);
  return true;
}

void TextViewController::scrollToLastRow(bool animated) {
  // Goes by rowCount_ and not by the chat, which may already hold messages the table has no row
  // for.
  if (!messagesTableView || rowCount_ <= 0) return;
  messagesTableView->scrollToRow(IndexPath::forRow(rowCount_ - 1), ScrollPosition::Bottom, animated);
}

// Not the chat's live count: a message added between two calls of syncRows() would make the
// table's rows and its count disagree.
int TextViewController::tableViewNumberOfRowsInSection(TableView&, int) { return rowCount_; }

// Measuring a bubble is costly, so each row keeps its height. The kept value counts only for the
// same message object, at the same version, with the same choice about the sender's name. A row
// without a message gets the minimum height.
std::optional<double> TextViewController::tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& indexPath) {
  auto c = chat();
  auto message = c ? c->messageAtIndex(static_cast<size_t>(indexPath.row)) : nullptr;
  if (!message) return kMinRowHeight;
  // The sender's name takes up room only in a chat with at least two participants, and only above
  // incoming messages.
  const bool showFrom = c->numParticipants() >= 2 && !message->isOutgoing();
  const auto row = static_cast<size_t>(indexPath.row);
  // Rows may be asked for in any order: row 7 first makes the list 8 long. A height above 0 marks
  // an entry that has been measured. The reference below is taken after this resize, which can
  // move the entries.
  if (row >= rowHeights_.size()) rowHeights_.resize(row + 1);
  RowHeight& kept = rowHeights_[row];
  // The version is taken before measuring: a change during the measure is measured again next time.
  const std::uint32_t version = message->version();
  if (kept.message == message.get() && kept.version == version && kept.showFrom == showFrom && kept.height > 0) {
    return kept.height;
  }
  const double height = std::max(kMinRowHeight, MessageTableViewCell::sizeOfCellForMessage(*message, showFrom).height);
  kept = RowHeight{message.get(), version, showFrom, height};
  return height;
}

std::optional<double> TextViewController::tableViewEstimatedHeightForRowAtIndexPath(TableView&,
                                                                                    const IndexPath& indexPath) {
  // Does not measure anything, so the table can ask for many rows cheaply. A kept height is used
  // even if the message has changed since, as this is only an estimate.
  const auto row = static_cast<size_t>(indexPath.row);
  if (row < rowHeights_.size() && rowHeights_[row].height > 0) return rowHeights_[row].height;
  return kMinRowHeight + 20;  // a one-line bubble
}

std::shared_ptr<TableViewCell> TextViewController::tableViewCellForRowAtIndexPath(TableView& table,
                                                                                  const IndexPath& indexPath) {
  std::shared_ptr<MessageTableViewCell> cell =
      std::dynamic_pointer_cast<MessageTableViewCell>(table.dequeueReusableCell(kMessageCellIdentifier));
  if (!cell) {
    // Loading with this screen as owner puts the new cell into the messageCell outlet. It is moved
    // out at once, so the outlet is empty for the next load. If the interface gives no cell, a
    // plain one is made.
    MessageTableViewCell::loadFromInterface(*this);
    cell = std::move(messageCell);
    messageCell.reset();
    if (!cell) cell = std::make_shared<MessageTableViewCell>();
  }
  auto c = chat();
  auto message = c ? c->messageAtIndex(static_cast<size_t>(indexPath.row)) : nullptr;
  // The table needs a cell for each row it asks for, even when the message is no longer there.
  if (!message) return cell;
  std::optional<std::string> from;
  if (c->numParticipants() >= 2) from = message->fromName();
  cell->setMessage(*message, from);
  // Drawing a row is what starts the download of its missing preview.
  fetchMissingPreview(message);
  // The playing bubble may have been scrolled away and come back in a reused cell, so its state is
  // put back. With 10 seconds at the start and 4 left, the progress is (10 - 4) / 10 = 0.6; a
  // start of 0 gives 0 and avoids the division.
  if (audioState_ == ChatAudioState::PlayingCell && playingCellIndexPath_ == indexPath) {
    cell->setAudioPlaying(true);
    cell->updateAudioCountdownProgress(countdownStart_ > 0 ? static_cast<float>(countdownStart_ - countdown_) /
                                                                 static_cast<float>(countdownStart_)
                                                           : 0.f);
  }
  return cell;
}

// Null when the table has no cell for the row at the moment. The pointer is not owned and is meant
// to be used at once, before the table can reuse the cell.
MessageTableViewCell* TextViewController::visibleCell(const IndexPath& indexPath) const {
  if (!messagesTableView) return nullptr;
  return dynamic_cast<MessageTableViewCell*>(messagesTableView->cellForRowAtIndexPath(indexPath));
}

// --- text bar ---

Size TextViewController::sizeOfTextInInputTextView(const std::string& text) const {
  // The text is measured 16 points narrower than the field: 206 - 16 = 190 at the field's first
  // width.
  const double width = inputTextView->frame().size.width - 16;
  auto measure = [&](std::string_view t) { return TextMeasure::sizeOfText(t, inputTextView->font(), width, 999999); };
  Size size = measure(text);
  // Empty text counts as one line of 18 points, not as no height at all.
  if (size.height == 0) size.height = 18;
  // The line after a final newline gets its height, once: only when the measure left it out.
  if (!text.empty() && text.back() == '\n' &&
      size.height <= measure(std::string_view(text).substr(0, text.size() - 1)).height) {
    // If "a" and "a" with a newline after it both measure 18, the second becomes 36 and the bar
    // grows as soon as the newline is typed.
    size.height += 18;
  }
  return {width, size.height};
}

// Decides whether an edit may go through and, before it does, resizes the bar for the text as it
// will be afterwards.
bool TextViewController::textViewShouldChangeTextInRange(TextView& textView, TextRange range, const std::string& text) {
  // The text travels in one control message: it is held to kMaxTextLength UTF-16 code units. A change
  // that does not lengthen the text is always let through; a longer one beyond the cap is refused,
  // also while the bar resizes (a paste right after a newline would otherwise pass uncapped).
  const std::string current = textView.text();
  const std::string next = replaceUtf16Range(current, range, text);
  if (utf16Length(next) > kMaxTextLength && utf16Length(next) > utf16Length(current)) return false;
  // While an earlier resize is still running the edit goes through, but no second resize starts on
  // top of it.
  if (animatingTextView_) return true;
  const Size now = sizeOfTextInInputTextView(current);
  const Size then = sizeOfTextInInputTextView(next);
  const double d = then.height - now.height;
  if (d == 0) return true;
  if (maxVisibleInputTextHeight_ > 0) {
    // The bar is at its full height before and after the edit, so only the text inside moves. With
    // a limit of 100, going from 118 to 136 or back to 100 changes nothing, while going from 100
    // to 82 makes the bar smaller.
    if ((d < 0 && then.height >= maxVisibleInputTextHeight_) || (d > 0 && now.height >= maxVisibleInputTextHeight_)) {
      return true;
    }
  }
  const Rect frame = inputContainerView->frame();
  // The top moves by as much as the height changes, so the bottom edge stays put. A bar at y = 200
  // with height 44 that grows by 18 goes to y = 182 and height 62; its bottom is at 244 both
  // times.
  Rect target(frame.origin.x, frame.origin.y - d, frame.size.width, frame.size.height + d);
  if (frame.origin.y - d < 0) {
    inputTextView->setScrollEnabled(true);
    // The text height that just reaches the top of the view, recorded once. With y = 10, a growth
    // of 18 and a new text height of 90, the bar would stick out by 8, so the limit is 90 - 8 =
    // 82.
    if (maxVisibleInputTextHeight_ == 0) maxVisibleInputTextHeight_ = then.height + (frame.origin.y - d);
    // Fixed to the top of the view, with the bottom edge kept where it was.
    target = Rect(frame.origin.x, 0, frame.size.width, frame.origin.y + frame.size.height);
  } else {
    inputTextView->setScrollEnabled(false);
    // Never below the resting height, with the bottom edge where it is (above the keyboard when it is up).
    const double resting = startInputBarViewFrame_.size.height;
    if (target.size.height < resting) {
      // Example with a resting height of 44: a bar at y = 182 and height 62 that would shrink to
      // 40 gets y = 182 + 62 - 44 = 200 and height 44.
      target = Rect(frame.origin.x, frame.origin.y + frame.size.height - resting, frame.size.width, resting);
    }
  }
  // Set before the animation starts and cleared by its completion. That runs later, so it holds
  // the screen weakly, while the frame block can use locals by reference.
  animatingTextView_ = true;
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  View::animate(
      0.3, [&] { inputContainerView->setFrame(target); },
      [weak](bool) {
        if (auto s = weak.lock()) s->animatingTextView_ = false;
      });
  // The gradient does not follow the bar by itself, so it is made again for the new size.
  styleMessageBar();
  return true;
}

void TextViewController::textViewDidChange(TextView& textView) {
  sendButton->setEnabled(!textView.text().empty());
  // The opposite of the send button: media can be picked only while no text is waiting.
  mediaButton->setEnabled(!sendButton->isEnabled());
}

void TextViewController::textViewDidEndEditing(TextView&) { styleMessageBar(); }

void TextViewController::messagesTableViewTapped() {
  // Gives up the focus only if the text view has it. The pointer is null after viewDidUnload().
  if (inputTextView && inputTextView->isFirstResponder()) inputTextView->resignFirstResponder();
}

void TextViewController::appWillResignActive() { messagesTableViewTapped(); }

void TextViewController::keyboardWillShow(const platform::Notification& notification) {
  const KeyboardInfo info = KeyboardInfo::fromUserInfo(notification.userInfo);
  const double keyboardTop = info.frameEnd.origin.y;
  // The keyboard's frame is in window coordinates and the bar's in those of the view. With the
  // keyboard's top at 264 and a bar 44 high, the bar's top is 220 in the window; in a view that
  // starts 64 points down, that is y = 156.
  const Point p = view().convertPointFrom(Point{0, keyboardTop - inputContainerView->frame().size.height}, nullptr);
  // The table ends where the bar starts, worked out from the keyboard's top edge each time, so two
  // notices in a row (a keyboard that changes its height) never shrink it twice.
  View::animate(info.duration, [&] {
    Rect bar = inputContainerView->frame();
    bar.origin.y = p.y;
    inputContainerView->setFrame(bar);
    Rect table = messagesTableView->frame();
    table.size.height = std::max(0.0, p.y - table.origin.y);
    messagesTableView->setFrame(table);
  });
  if (auto c = chat(); c && c->numMessages() > 0) {
    // The smaller of the two counts, because the chat may hold a message that has no row yet. An
    // empty table gives -1 and nothing is scrolled.
    const int row = std::min(static_cast<int>(c->numMessages()), messagesTableView->numberOfRowsInSection(0)) - 1;
    if (row >= 0) messagesTableView->scrollToRow(IndexPath::forRow(row), ScrollPosition::Bottom, true);
  }
}

void TextViewController::keyboardWillHide(const platform::Notification& notification) {
  const KeyboardInfo info = KeyboardInfo::fromUserInfo(notification.userInfo);
  const double resting = startInputBarViewFrame_.size.height;
  View::animate(info.duration, [&] {
    Rect bar = inputContainerView->frame();
    // The bar goes back to its one-line height at the bottom of the view, however many lines the
    // text has: in a view 504 high with a resting height of 44, to y = 460. The table then ends
    // where the bar starts.
    bar.origin.y = view().bounds().size.height - resting;
    bar.size.height = resting;
    inputContainerView->setFrame(bar);
    Rect table = messagesTableView->frame();
    table.size.height = std::max(0.0, bar.origin.y - table.origin.y);
    messagesTableView->setFrame(table);
  });
  char line[64];
  std::snprintf(line, sizeof line, "DEBUG %1.2f", info.frameEnd.size.height);
  platform::logDebug(kTag, line);
}

// --- sending ---

void TextViewController::sendButtonTapped() {
  platform::Analytics::logEvent("Chat SendTextClicked");
  // The text is read before insertMessage() clears the field. If the chat refuses the message, the
  // field keeps its text.
  insertMessage(ChatMediaMessage::initWithMessage(inputTextView->text(), true));
  // Both buttons are set by hand here and do not rely on textViewDidChange() being called for a
  // text cleared in code.
  sendButton->setEnabled(false);
  mediaButton->setEnabled(true);
  const Rect frame = inputContainerView->frame();
  const double resting = startInputBarViewFrame_.size.height;
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  View::animate(
      0.3,
      [&] {
        // Back to the resting height with the bottom edge kept: y = 182 and height 62 become y =
        // 200 and height 44.
        inputContainerView->setFrame(
            Rect(frame.origin.x, frame.origin.y + frame.size.height - resting, frame.size.width, resting));
      },
      [weak](bool) {
        // Scrolls once the bar has settled. insertMessage() leaves the scrolling for text messages
        // to this callback.
        if (auto s = weak.lock()) s->scrollToLastRow(true);
      });
}

// The one way into the chat for outgoing messages of this screen. Returns false, with nothing
// shown or sent, when there is no chat or no message or when the chat refuses it.
bool TextViewController::insertMessage(const std::shared_ptr<ChatMediaMessage>& message) {
  auto c = chat();
  if (!c || !message) return false;
  // In transit before its row is drawn; the sending thread sets the same status.
  message->setStatus(ChatMessageStatus::InTransit);
  if (!c->addMessage(message)) {
    // The chat already holds a message with this id: nothing is shown and nothing is sent.
    platform::logWarning(kTag, "the chat refused a new message");
    return false;
  }
  // The background work owns the services, the message and the chat, so sending goes on even if
  // this screen is closed meanwhile.
  auto services = ScreenServices::current();
  services->performInBackground("sendMessageInBackground",
                                [services, message, c] { services->chatManager().sendMessage(message, c); });
  // Only a text message empties the field; sending a photo, movie or voice note leaves it alone.
  if (message->type() == ChatMessageType::Text) inputTextView->setText("");
  syncRows(false);
  // A text message is scrolled into view by sendButtonTapped(), after its animation.
  if (message->type() != ChatMessageType::Text) scrollToLastRow(true);
  return true;
}

// --- media menu and picker ---

void TextViewController::mediaButtonTapped() {
  platform::Analytics::logEvent("Chat MediaMenuClicked");
  std::vector<std::string> entries;
  // Without a camera this entry is left out and the others move up by one;
  // actionSheetDidDismissWithButtonIndex() undoes that shift. The order of the entries here has to
  // match its cases.
  if (cameraAvailable_) entries.push_back(localized("Take Photo or Video"));
  entries.push_back(localized("Choose Existing"));
  entries.push_back(audioBarShown() ? localized("Send Text") : localized("Record Audio"));
  const bool tablet = platform::ui::Device::current().idiom == UserInterfaceIdiom::Pad;
  auto sheet = ActionSheet::create("", sharedAs<TextViewController>(),
                                   tablet ? std::nullopt : std::optional<std::string>(localized("Cancel")),
                                   std::nullopt, entries);
  // Shown in the key window when there is one, else in this screen's own view.
  if (Window* window = Application::shared().keyWindow()) {
    sheet->showInView(*window);
  } else {
    sheet->showInView(view());
  }
}

void TextViewController::actionSheetDidDismissWithButtonIndex(ActionSheet& sheet, int buttonIndex) {
  // "No entry" and "Cancel" first, before the indexes are shifted: a dismissal never opens anything.
  if (buttonIndex < 0 || buttonIndex == sheet.cancelButtonIndex()) return;
  int index = buttonIndex;
  // Without a camera "Choose Existing" comes in as 0 and becomes 1, and the audio or text entry
  // goes from 1 to 2.
  if (!cameraAvailable_) ++index;  // counted as if "Take Photo or Video" were always there
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  auto present = [&](ImagePickerSourceType source) {
    startIndicator();
    // The short timer lets the run loop draw the spinner before the picker is made on the same
    // thread.
    platform::RunLoop::main().addTimer(0.01, false, [weak, source](platform::Timer&) {
      if (auto s = weak.lock()) s->presentImagePickerControllerWithSourceType(source);
    });
  };
  switch (index) {
    case 0: present(ImagePickerSourceType::Camera); break;
    case 1: present(ImagePickerSourceType::SavedPhotosAlbum); break;
    case 2:
      if (inputTextView->isFirstResponder()) {
        inputTextView->resignFirstResponder();
        // The keyboard goes away first and the bars change places 0.4 seconds later, so the change
        // does not run into keyboardWillHide(), which moves the same container.
        platform::RunLoop::main().addTimer(0.4, false, [weak](platform::Timer&) {
          if (auto s = weak.lock()) s->toggleAudioInputView();
        });
      } else {
        toggleAudioInputView();
      }
      break;
    default: break;
  }
}

void TextViewController::presentImagePickerControllerWithSourceType(ImagePickerSourceType source) {
  auto picker = ImagePickerController::create();
  picker->setSourceType(source);
  picker->setMediaTypes(ImagePickerController::availableMediaTypesForSourceType(source));
  picker->setAllowsEditing(false);
  // What the other side could not fetch is not sent.
  picker->setMaximumMovieBytes(ChatManager::kMaxMediaBytes);
  picker->setDelegate(sharedAs<TextViewController>());
  if (auto owner = chatController.lock()) {
    owner->presentModalViewController(picker, true);
  } else {
    // With no owner nothing is presented, so no picker callback will come to stop the spinner.
    stopIndicator();
  }
}

void TextViewController::imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                            const PickedMediaInfo& info) {
  stopIndicator();
  if (info.mediaType == kMediaTypeImage && info.originalImage) {
    // The photo goes out scaled to this view's size, not in its original size.
    auto content = platform::media::ImageScaling::scaledToFit(*info.originalImage, viewBoundsSize());
    auto thumbnail = platform::media::ImageScaling::thumbnail(*info.originalImage, 64, 0, 10);
    if (!content) {
      // Returns without dismissing the picker, so the user can choose something else once the
      // alert is read.
      imagePickerControllerDidRefuseFile(picker, info.mediaPath, PickRefusal::Unreadable);
      return;
    }
    insertMessage(ChatMediaMessage::initWithImageOrVideo(*content, thumbnail, 0, true));
  } else if (info.mediaType == kMediaTypeMovie) {
    // The picker has seen its first picture; a file that changed since, or went past the limit, is
    // refused here the same way.
    auto asset = platform::media::MovieAsset::open(info.mediaPath);
    // Each step runs only if the one before gave a value, so the single test of `bytes` covers a
    // movie that does not open, one without a first picture and one that is too large. Past that
    // test `asset` and `still` are known to be set.
    auto still = asset ? asset->stillAt(0.0) : std::nullopt;
    auto bytes = still ? readWholeFile(info.mediaPath, ChatManager::kMaxMediaBytes) : std::nullopt;
    if (!bytes || bytes->empty()) {
      platform::logWarning(kTag, "the picked movie cannot be read; nothing is sent");
      imagePickerControllerDidRefuseFile(picker, info.mediaPath, PickRefusal::Unreadable);
      return;
    }
    auto thumbnail = platform::media::ImageScaling::thumbnail(*still, 64, 0, 10);
    const auto length = static_cast<std::int32_t>(asset->duration().wholeSeconds());
    insertMessage(
        ChatMediaMessage::initWithImageOrVideo(platform::Bytes(bytes->begin(), bytes->end()), thumbnail, length, true));
  }
  // Reached after media was handed to insertMessage(), and also when the pick was neither a usable
  // photo nor a movie; then the picker closes and nothing is sent.
  picker.dismissModalViewController(true);
}

void TextViewController::imagePickerControllerDidCancel(ImagePickerController& picker) {
  stopIndicator();
  picker.dismissModalViewController(true);
}

void TextViewController::imagePickerControllerDidRefuseFile(ImagePickerController&, const std::filesystem::path& file,
                                                            PickRefusal why) {
  const std::string name = file.filename().string();
  // The limit is shown in whole megabytes: shifting right by 20 divides by 1,048,576, so
  // 16,777,216 bytes would read as 16. The alert shows the file's name, not its full path.
  const std::string message =
      why == PickRefusal::TooLarge
          ? platform::formatString(localized("\"%@\" cannot be sent: a movie may have at most %@ MB."),
                                   {name, std::to_string(ChatManager::kMaxMediaBytes >> 20)})
          : platform::formatString(localized("\"%@\" cannot be sent: it is not a photo or movie that can be read."),
                                   {name});
  AlertView::create("", message, {}, localized("OK"))->show();
}

void TextViewController::startIndicator() {
  if (indicator) indicator->startAnimating();
}

void TextViewController::stopIndicator() {
  if (indicator) indicator->stopAnimating();
}

// --- tapping a bubble and fetching its content ---

void TextViewController::tableViewDidSelectRowAtIndexPath(TableView& table, const IndexPath& indexPath) {
  table.deselectRow(indexPath, true);
  auto c = chat();
  auto message = c ? c->messageAtIndex(static_cast<size_t>(indexPath.row)) : nullptr;
  if (!message || message->type() == ChatMessageType::Text) return;
  // A voice note plays in its bubble, so tapping one does not start the spinner.
  if (message->type() != ChatMessageType::VoiceNote) startIndicator();
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  // A second tap within the 0.1 seconds replaces the first, so only the row tapped last is opened.
  // The delay also gives the spinner time to appear.
  if (selectTimer_) selectTimer_->invalidate();
  selectTimer_ = platform::RunLoop::main().addTimer(0.1, false, [weak, indexPath](platform::Timer&) {
    if (auto s = weak.lock()) s->didSelectRowAtIndexPath(indexPath);
  });
}

void TextViewController::didSelectRowAtIndexPath(const IndexPath& indexPath) {
  // Looked up again, since the chat may have changed during the delay.
  auto c = chat();
  auto message = c ? c->messageAtIndex(static_cast<size_t>(indexPath.row)) : nullptr;
  if (!message) {
    stopIndicator();
    return;
  }
  // Content that is neither in memory nor in a file is fetched, and showFetchedMedia() goes on
  // from there. Content that is only in a file is loaded just below.
  if (!message->mediaContent() && !message->existingContentFile()) {
    fetchMediaForMessage(message, indexPath);
    return;
  }
  if (!message->mediaContent()) message->loadMediaFromFile();
  const std::filesystem::path path =
      ChatMediaMessage::getMediaFilesDirectory() / message->contentFilePath().value_or(std::string());
  auto owner = chatController.lock();
  switch (message->type()) {
    case ChatMessageType::Image: {
      stopIndicator();
      auto content = message->mediaContent();
      // Gives null if the content is not a decoded image; then nothing opens.
      const Image* image = content ? std::get_if<Image>(&*content) : nullptr;
      if (image && owner) owner->showImageViewForImage(*image);
      break;
    }
    case ChatMessageType::Video:
      stopIndicator();
      if (owner) owner->showMoviePlayerViewControllerForFilePath(path);
      break;
    case ChatMessageType::VoiceNote:
      // Nothing plays while recording or while the recording plays.
      if (audioState_ == ChatAudioState::Stopped) {
        setAudioStatePlayingCell(path, indexPath);
      } else if (audioState_ == ChatAudioState::PlayingCell) {
        // Tapping the playing bubble stops it; tapping another one switches to that. The
        // comparison comes before the stop, so it does not depend on what stopping does to the
        // stored row.
        const bool same = playingCellIndexPath_ == indexPath;
        setAudioStateStopped();
        if (!same) setAudioStatePlayingCell(path, indexPath);
      }
      break;
    default: break;
  }
}

bool TextViewController::isFetchableUrl(const std::string& url) {
  std::size_t hostStart;
  if (lowerPrefix(url, 7) == "http://") {
    hostStart = 7;
  } else if (lowerPrefix(url, 8) == "https://") {
    hostStart = 8;
  } else {
    return false;
  }
  // The length is tested first, so the character after the slashes is read only if there is one.
  if (url.size() <= hostStart || url[hostStart] == '/' || url[hostStart] == '?' || url[hostStart] == '#') return false;
  // Blanks and control characters are refused, line breaks among them, as they would break up the
  // text of the request. Bytes from 0x80 upwards pass.
  return std::none_of(url.begin(), url.end(), [](unsigned char ch) { return ch <= 0x20 || ch == 0x7f; });
}

std::shared_ptr<platform::HttpClient> TextViewController::mediaHttpClient() {
  // Made on first use and then kept. It starts from the shared client's settings and changes only
  // the largest response it accepts, so other requests keep their own limit.
  if (!httpClient_) {
    platform::HttpClientOptions options;
    options.http = platform::HttpClient::shared().options().http;
    options.http.maxResponseBytes = ChatManager::kMaxMediaBytes;
    httpClient_ = std::make_shared<platform::HttpClient>(options);
  }
  return httpClient_;
}

void TextViewController::fetchMediaForMessage(const std::shared_ptr<ChatMediaMessage>& message,
                                              const IndexPath& indexPath) {
  const auto url = message->contentUrl();
  // Nothing is fetched for a message without an address, or for one that is not plain http(s).
  if (!url || !isFetchableUrl(*url)) {
    platform::logWarning(kTag, url ? "not fetching media from an address that is not http or https"
                                   : "the message has no media address");
    stopIndicator();
    return;
  }
  platform::HttpRequest request = storageGet(*url, kFetchTimeoutSeconds, kFetchDeadlineSeconds);
  auto client = mediaHttpClient();
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  // The callbacks hold the message strongly, so it lasts until the answer is there, but the screen
  // only weakly: closing the screen does not wait for the download.
  client->start(
      std::move(request),
      [weak, message, indexPath](const platform::HttpResponse& response) {
        auto self = weak.lock();
        if (!self) return;
        // Status and length only: media bodies are never logged.
        char line[96];
        std::snprintf(line, sizeof line, "statusCode:%d\n\tresponseLength:%zu", response.status, response.body.size());
        platform::logInfo(kTag, line);
        // Any status but 200 ends the fetch quietly: the spinner stops and the message keeps no
        // content, so another tap tries again.
        if (response.status != 200) {
          self->stopIndicator();
          return;
        }
        if (response.body.size() > ChatManager::kMaxMediaBytes) {
          platform::logWarning(kTag, "the media body is larger than allowed");
          self->stopIndicator();
          return;
        }
        self->showFetchedMedia(message, indexPath, response.body);
      },
      [weak](const platform::HttpResponse& response) {
        platform::logWarning(kTag,
                             std::string("ERROR DOWNLOADING MEDIA FILE:") + platform::httpErrorName(response.error));
        if (auto self = weak.lock()) self->stopIndicator();
      });
}

void TextViewController::fetchMissingPreview(const std::shared_ptr<ChatMediaMessage>& message) {
  // Only incoming photos and videos without a thumbnail go on from here.
  if (message->isOutgoing() || message->thumbnail()) return;
  if (message->type() != ChatMessageType::Image && message->type() != ChatMessageType::Video) return;
  const auto url = message->thumbnailUrl();
  // The id is recorded last, after the address has passed, so a message that has no usable address
  // yet can be tried at a later drawing. Once recorded, drawing the row again starts no second
  // request, even while the first is still running.
  if (!url || !isFetchableUrl(*url) || !previewsFetched_.insert(message->Id()).second) return;
  platform::HttpRequest request = storageGet(*url, kPreviewFetchDeadlineSeconds, kPreviewFetchDeadlineSeconds);
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  mediaHttpClient()->start(
      std::move(request),
      [weak, message](const platform::HttpResponse& response) {
        auto self = weak.lock();
        if (!self || response.status != 200 || response.body.size() > ChatManager::kMaxPreviewBytes) return;
        auto thumbnail =
            ChatPreviewThumbnail::thumbnailFromPreview(platform::Bytes(response.body.begin(), response.body.end()));
        if (!thumbnail) {
          platform::logWarning(kTag, "the preview of message " + std::to_string(message->Id()) + " does not decode");
          return;
        }
        message->setThumbnail(std::move(thumbnail));
        // The message may have left the chat during the download; an index that is not below the
        // count means it is not there. The full reload also drops the kept heights, so the row is
        // measured again with its preview.
        if (auto c = self->chat(); c && c->indexOfMessage(message.get()) < c->numMessages()) {
          c->save();
          self->syncRows(true);
        }
      },
      [message](const platform::HttpResponse& response) {
        platform::logInfo(kTag, "preview of message " + std::to_string(message->Id()) +
                                    " still not there: " + platform::httpErrorName(response.error));
      });
}

void TextViewController::showFetchedMedia(const std::shared_ptr<ChatMediaMessage>& message, const IndexPath& indexPath,
                                          const std::string& body) {
  auto c = chat();
  auto owner = chatController.lock();
  // A view of the response without a copy, valid only during this call. What the message keeps is
  // copied or decoded from it.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
  // A body that does not decode as what the message says it is counts as a failed fetch.
  switch (message->type()) {
    case ChatMessageType::Image: {
      auto image = platform::media::ImageCodec::decode(bytes);
      auto fitted = image ? platform::media::ImageScaling::scaledToFit(*image, viewBoundsSize()) : std::nullopt;
      stopIndicator();
      if (!fitted) {
        platform::logWarning(kTag, "the fetched photo does not decode");
        return;
      }
      // The message keeps the photo as fitted to this view, the same picture that is shown.
      message->setMediaContent(ChatMediaMessage::MediaContent(*fitted));
      if (owner) owner->showImageViewForImage(*fitted);
      break;
    }
    case ChatMessageType::Video: {
      // Opened just to see that the bytes are a movie; the result is not kept.
      if (!platform::media::MovieAsset::openBytes(bytes)) {
        platform::logWarning(kTag, "the fetched video is not a movie");
        stopIndicator();
        return;
      }
      message->setMediaContent(ChatMediaMessage::MediaContent(platform::Bytes(bytes.begin(), bytes.end())));
      if (c) c->save();
      stopIndicator();
      // The player works from a file, so the path is asked for after the content has been set.
      // Without a file the video is not opened.
      if (auto file = message->existingContentFile(); file && owner) {
        owner->showMoviePlayerViewControllerForFilePath(*file);
      }
      break;
    }
    case ChatMessageType::VoiceNote: {
      // Only whole packets are accepted: 290 bytes are 10 packets and pass, while 300 leave a rest
      // of 10 and are refused. An empty body would pass the division, so it is tested separately.
      if (body.empty() || body.size() % kVoicePacketBytes != 0) {
        platform::logWarning(kTag, "the fetched voice note is not a voice-note file");
        stopIndicator();
        return;
      }
      message->setMediaContent(ChatMediaMessage::MediaContent(platform::Bytes(bytes.begin(), bytes.end())));
      if (c) c->save();
      stopIndicator();
      // Played as a tap on a bubble on the device would be: a playing bubble gives way to it, a
      // recording or the recording's playback is left alone.
      if (auto file = message->existingContentFile()) {
        // Two separate tests on purpose: stopping a playing bubble makes the second one true, so
        // the new note starts right after. While recording, or playing the recording, neither
        // applies.
        if (audioState_ == ChatAudioState::PlayingCell) setAudioStateStopped();
        if (audioState_ == ChatAudioState::Stopped) setAudioStatePlayingCell(*file, indexPath);
      }
      break;
    }
    default: stopIndicator(); break;
  }
}

// --- chat manager notifications ---

void TextViewController::didReceiveMessage(const platform::Notification& notification) {
  auto c = chat();
  const auto id = chat_notifications::chatId(notification);
  // Notices for other chats are dropped here, before any work is queued on the main run loop.
  if (!c || !id || *id != c->Id()) return;
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  platform::RunLoop::main().perform([weak] {
    if (auto s = weak.lock()) s->insertTableViewCellForIncoming();
  });
}

void TextViewController::insertTableViewCellForIncoming() {
  // Scrolls only if rows were really inserted, so a notice for a message already shown leaves the
  // reader's place alone.
  if (syncRows(false)) scrollToLastRow(true);
}

void TextViewController::didDeliverMessage(const platform::Notification& notification) {
  platform::Analytics::logEvent("Chat DeliveryConfirmed");
  const auto id = chat_notifications::messageId(notification);
  if (!id) return;
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  // The id is copied into the queued work, because the notification is not kept until then.
  platform::RunLoop::main().perform([weak, id = *id] {
    if (auto s = weak.lock()) s->showDeliveredAnimationForMessage(id);
  });
}

void TextViewController::showDeliveredAnimationForMessage(std::int32_t messageId) {
  auto c = chat();
  if (!c) return;
  // Limited to messages that already have a row in the table.
  const size_t n = std::min(c->numMessages(), static_cast<size_t>(rowCount_));
  for (size_t i = 0; i < n; ++i) {
    auto message = c->messageAtIndex(i);
    // The id has to belong to an outgoing message; an incoming one with the same id is passed
    // over. If the row is not on screen there is no cell, and the animation is left out.
    if (message && message->Id() == messageId && message->isOutgoing()) {
      if (auto* cell = visibleCell(IndexPath::forRow(static_cast<int>(i)))) cell->showDeliveredAnimation();
      return;
    }
  }
}

void TextViewController::didFailToConfirmMessageDelivery(const platform::Notification&) {
  platform::Analytics::logEvent("Chat DeliveryUnconfirmed");
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  platform::RunLoop::main().perform([weak] {
    // A full reload, because the number of messages is unchanged and syncRows(false) would return
    // without drawing the new status.
    if (auto s = weak.lock()) s->syncRows(true);
  });
}

}  // namespace zuvo
