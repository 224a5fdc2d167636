#pragma once
// The chat mode of a conversation screen: the chat's messages as a table of bubbles, with a bar at the
// bottom: the text bar (a growing text field, a media button and a send button) or, in its place, the
// audio bar for voice notes. From here the user sends texts, photos, videos and voice notes, and taps
// bubbles: a photo opens in the image viewer, a video plays in the movie player, a voice note plays in
// place. The conversation screen makes it, sets chatController, and calls viewWillAppear /
// viewWillDisappear itself when the user switches modes.
//
// The table's rows follow the chat: the screen keeps the row count the table was last told and, on
// every change, inserts the difference (or reloads), so messages that arrive together never put the
// table out of step.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/IndexPath.h"
#include "platform/ui/TableViewDataSource.h"
#include "platform/ui/TableViewDelegate.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace zuvo::platform {
class HttpClient;
struct Notification;
class Timer;
}  // namespace zuvo::platform

namespace zuvo::platform::ui {
class ActivityIndicatorView;
class Button;
class GradientButton;
class GradientLayer;
class Label;
class TableView;
class TapGestureRecognizer;
class TextField;
class View;
}  // namespace zuvo::platform::ui

namespace zuvo {

class Chat;
class ChatMediaMessage;
class ChatViewController;
class MessageTableViewCell;

enum class ChatAudioState { Stopped = 0, RecordingFile = 1, PlayingFile = 2, PlayingCell = 3 };

class TextViewController : public platform::ui::ViewController,
                           public platform::ui::TableViewDataSource,
                           public platform::ui::TableViewDelegate,
                           public platform::ui::TextViewDelegate,
                           public platform::ui::ActionSheetDelegate,
                           public platform::ui::ImagePickerControllerDelegate {
public:
  static constexpr const char* kMessageCellIdentifier = "message_cell";
  static constexpr std::size_t kMaxTextLength = 500;  // UTF-16 code units
  static constexpr double kMinRowHeight = 44;
  static constexpr int kMaxRecordingSeconds = 181;
  static constexpr double kFetchTimeoutSeconds = 30;
  // The longest the fetch of a message's media may take, however it trickles in.
  static constexpr double kFetchDeadlineSeconds = 300;
  // The longest the fetch of a missing preview (a small picture) may take.
  static constexpr double kPreviewFetchDeadlineSeconds = 20;
  static constexpr const char* kStorageUserAgent = "DarirOravoZavudu";

  TextViewController();
  ~TextViewController() override;
  const char* className() const override { return "TextViewController"; }

  // The conversation screen this mode belongs to (not owned).
  std::weak_ptr<ChatViewController> chatController;

  // Outlets.
  std::shared_ptr<platform::ui::TableView> messagesTableView;
  std::shared_ptr<platform::ui::View> inputContainerView;
  std::shared_ptr<platform::ui::View> inputBarView;
  std::shared_ptr<platform::ui::TextView> inputTextView;
  std::shared_ptr<platform::ui::Button> mediaButton;
  std::shared_ptr<platform::ui::GradientButton> sendButton;
  std::shared_ptr<platform::ui::ActivityIndicatorView> indicator;
  std::shared_ptr<platform::ui::View> audioBarView;
  std::shared_ptr<platform::ui::Button> recordAudioButton;
  std::shared_ptr<platform::ui::Button> playAudioButton;
  std::shared_ptr<platform::ui::Button> sendAudioButton;
  std::shared_ptr<platform::ui::Button> stopAudioButton;
  std::shared_ptr<platform::ui::Button> cancelAudioButton;
  // Opens the media menu while the audio bar is in the container.
  std::shared_ptr<platform::ui::Button> audioMediaButton;
  std::shared_ptr<platform::ui::TextField> recTimeField;
  // Receives a bubble loaded from its interface file; cleared at once.
  std::shared_ptr<MessageTableViewCell> messageCell;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidUnload() override;

  // How often the conversation screen showed and hid this mode (tests read them).
  int appearCount() const { return appearCount_; }
  int disappearCount() const { return disappearCount_; }

  // Actions.
  void sendButtonTapped();
  void mediaButtonTapped();
  void recordAudioButtonTapped();
  void playAudioButtonTapped();
  void sendAudioButtonTapped();
  void stopAudioButtonTapped();
  void messagesTableViewTapped();

  // Table.
  int tableViewNumberOfRowsInSection(platform::ui::TableView&, int section) override;
  std::shared_ptr<platform::ui::TableViewCell> tableViewCellForRowAtIndexPath(
      platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;
  bool tableViewCanEditRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath&) override {
    return false;
  }
  // Heights are measured for the rows the table shows and kept per row (until the message changes);
  // rows not measured yet stand in with the kept height or a typical one.
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::ui::TableView&,
                                                         const platform::ui::IndexPath& indexPath) override;
  std::optional<double> tableViewEstimatedHeightForRowAtIndexPath(platform::ui::TableView&,
                                                                  const platform::ui::IndexPath& indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::ui::TableView&, const platform::ui::IndexPath& indexPath) override;

  // Text view.
  bool textViewShouldChangeTextInRange(platform::ui::TextView&, platform::ui::TextRange range,
                                       const std::string& text) override;
  void textViewDidChange(platform::ui::TextView&) override;
  void textViewDidEndEditing(platform::ui::TextView&) override;

  // Action sheet and picker.
  void actionSheetDidDismissWithButtonIndex(platform::ui::ActionSheet&, int buttonIndex) override;
  void imagePickerControllerDidFinishPickingMediaWithInfo(platform::ui::ImagePickerController&,
                                                          const platform::ui::PickedMediaInfo& info) override;
  void imagePickerControllerDidCancel(platform::ui::ImagePickerController&) override;
  // A picked file that cannot be sent: an alert names it and says why; the picker stays.
  void imagePickerControllerDidRefuseFile(platform::ui::ImagePickerController&, const std::filesystem::path& file,
                                          platform::ui::PickRefusal why) override;

  // Notification handlers.
  void appWillResignActive();
  void keyboardWillShow(const platform::Notification& notification);
  void keyboardWillHide(const platform::Notification& notification);
  void didReceiveMessage(const platform::Notification& notification);
  void didDeliverMessage(const platform::Notification& notification);
  void didFailToConfirmMessageDelivery(const platform::Notification& notification);
  void didFinishPlayingAudioFile();
  // A push-to-talk session started: a running recording stops.
  void sessionDidStart();

  // Steps.
  // Adds the message to the chat and sends it on a thread of its own; false when the chat refused it.
  bool insertMessage(const std::shared_ptr<ChatMediaMessage>& message);
  void didSelectRowAtIndexPath(const platform::ui::IndexPath& indexPath);
  void presentImagePickerControllerWithSourceType(platform::ui::ImagePickerSourceType source);
  void insertTableViewCellForIncoming();
  void showDeliveredAnimationForMessage(std::int32_t messageId);
  void toggleAudioInputView();
  platform::ui::Size sizeOfTextInInputTextView(const std::string& text) const;
  void styleMessageBar();
  void styleAudioBar();
  void resizeForiPhone5();

  // Voice notes.
  ChatAudioState audioState() const { return audioState_; }
  void setAudioStateStopped();
  void setAudioStateRecordingFile();
  void setAudioStatePlayingFile();
  // The recording not sent, if any: its file is removed.
  void discardRecording();
  void setAudioStatePlayingCell(const std::filesystem::path& path, const platform::ui::IndexPath& indexPath);
  static std::string timeFormatted(int totalSeconds);
  const std::optional<std::filesystem::path>& tmpAudioPath() const { return tmpAudioPath_; }
  double recordingLength() const { return recordingLength_; }
  bool audioBarShown() const;
  const std::optional<platform::ui::IndexPath>& playingCellIndexPath() const { return playingCellIndexPath_; }
  int countdown() const { return countdown_; }

  // The screen's chat (through the conversation screen), or null.
  std::shared_ptr<Chat> chat() const;
  // The rows the table was last told of.
  int rowCount() const { return rowCount_; }
  bool cameraAvailable() const { return cameraAvailable_; }
  const platform::ui::Rect& startInputBarViewFrame() const { return startInputBarViewFrame_; }
  double maxVisibleInputTextHeight() const { return maxVisibleInputTextHeight_; }

  // Whether a URL may be fetched: http or https with a host.
  static bool isFetchableUrl(const std::string& url);
  // The client media are fetched with (bodies up to ChatManager::kMaxMediaBytes); made on first use.
  std::shared_ptr<platform::HttpClient> mediaHttpClient();

private:
  void observeNotifications();
  // Brings the table's rows up to the chat's message count: inserts the new rows at the end (fade),
  // or reloads when the count went down. Answers whether rows were inserted.
  bool syncRows(bool reload);
  void scrollToLastRow(bool animated);
  void fetchMediaForMessage(const std::shared_ptr<ChatMediaMessage>& message, const platform::ui::IndexPath& indexPath);
  // A received photo or video kept without its thumbnail (its preview did not come in time, or
  // failed) has its preview fetched again when its bubble is shown: once per message on this screen.
  void fetchMissingPreview(const std::shared_ptr<ChatMediaMessage>& message);
  void showFetchedMedia(const std::shared_ptr<ChatMediaMessage>& message, const platform::ui::IndexPath& indexPath,
                        const std::string& body);
  void stopIndicator();
  void startIndicator();
  MessageTableViewCell* visibleCell(const platform::ui::IndexPath& indexPath) const;
  void updateAudioButtons();
  void updateRecPlayTimer();
  void updateAudioCountdown();
  void recordingFileClosed(const std::string& path);
  platform::ui::Size viewBoundsSize();

  int appearCount_ = 0;
  int disappearCount_ = 0;
  int rowCount_ = 0;
  // The measured height of each row, with what it was measured for.
  struct RowHeight {
    const ChatMediaMessage* message = nullptr;
    std::uint32_t version = 0;
    bool showFrom = false;
    double height = 0;
  };
  std::vector<RowHeight> rowHeights_;
  bool cameraAvailable_ = false;
  platform::ui::Rect startInputBarViewFrame_;
  double maxVisibleInputTextHeight_ = 0;
  bool animatingTextView_ = false;
  std::shared_ptr<platform::ui::GradientLayer> textLayerGradient_;
  std::weak_ptr<platform::ui::View> viewRestoreFirstResponder_;
  platform::ui::Rect boundsRestoreFirstResponder_;
  std::shared_ptr<platform::ui::TapGestureRecognizer> singleTapper_;
  std::shared_ptr<platform::Timer> selectTimer_;
  std::shared_ptr<platform::HttpClient> httpClient_;
  std::set<std::int32_t> previewsFetched_;

  ChatAudioState audioState_ = ChatAudioState::Stopped;
  std::optional<std::filesystem::path> tmpAudioPath_;
  // The current recording's file has been closed by the recorder.
  bool recordingClosed_ = false;
  double startRecordTime_ = 0;
  double recordingLength_ = 0;
  std::shared_ptr<platform::Timer> playRecTimer_;
  int playRecCount_ = 0;
  std::optional<platform::ui::IndexPath> playingCellIndexPath_;
  std::shared_ptr<platform::Timer> countdownTimer_;
  int countdown_ = 0;
  int countdownStart_ = 0;
};

}  // namespace zuvo
