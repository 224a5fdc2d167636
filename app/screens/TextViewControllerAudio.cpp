// The chat screen's voice notes: the audio bar, recording, playing the recording, sending it, and
// playing voice-note bubbles in place with their countdown.
#include <cmath>
#include <fstream>
#include <iterator>

#include "app/screens/ChatViewController.h"
#include "app/screens/MessageTableViewCell.h"
#include "app/screens/ScreenServices.h"
#include "app/screens/TextViewController.h"
#include "chat/Chat.h"
#include "chat/ChatMediaMessage.h"
#include "platform/base/Analytics.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "session/SpeexFile.h"
#include "session/VoiceNotePath.h"

namespace zuvo {

using namespace platform::ui;

namespace {

constexpr const char* kTag = "TextViewController";
// Largest recording read for sending: the recorder's own cap is below this.
constexpr std::uintmax_t kMaxVoiceNoteBytes = 1u << 20;

std::optional<Image> image(const char* name) { return Image::named(name); }

}  // namespace

// Whole hours are dropped, so the text stays two fields wide: 181 gives "03:01", and 3661 gives 61
// - 60 = 1 minute and 1 second, "01:01".
std::string TextViewController::timeFormatted(int totalSeconds) {
  const int minutes = totalSeconds / 60 - (totalSeconds / 3600) * 60;
  const int seconds = totalSeconds % 60;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", minutes, seconds);
  return text;
}

// Read from the view tree instead of a flag, so the answer follows whichever bar sits in the
// container. Before the outlets are loaded the answer is false.
bool TextViewController::audioBarShown() const {
  return audioBarView && inputContainerView && audioBarView->superview() == inputContainerView.get();
}

// Derives the look of the three buttons from audioState_, tmpAudioPath_ and recordingClosed_. It
// has to run after a change to one of these, since nothing else here brings the buttons back in
// step. A null recordAudioButton stands for outlets that are not loaded; the other two buttons are
// then not touched either.
void TextViewController::updateAudioButtons() {
  if (!recordAudioButton) return;
  // Send (and play) need a finished recording: one whose file the recorder has closed.
  const bool hasRecording = tmpAudioPath_.has_value() && recordingClosed_;
  switch (audioState_) {
    case ChatAudioState::Stopped:
      recordAudioButton->setImage(image("im_rec_off.png"), kStateNormal);
      recordAudioButton->setEnabled(true);
      if (hasRecording) {
        playAudioButton->setImage(image("im_play_on.png"), kStateNormal);
      } else {
        playAudioButton->setImage(image("im_play_off.png"), kStateDisabled);
      }
      playAudioButton->setEnabled(hasRecording);
      sendAudioButton->setEnabled(hasRecording);
      break;
    case ChatAudioState::RecordingFile:
      recordAudioButton->setImage(image("im_rec_on.png"), kStateNormal);
      recordAudioButton->setEnabled(true);
      playAudioButton->setImage(image("im_play_off.png"), kStateDisabled);
      playAudioButton->setEnabled(false);
      sendAudioButton->setEnabled(false);
      break;
    case ChatAudioState::PlayingFile:
      recordAudioButton->setImage(image("im_rec_off.png"), kStateDisabled);
      recordAudioButton->setEnabled(false);
      playAudioButton->setImage(image("im_play_on.png"), kStateNormal);
      // Play stays enabled while the recording plays because the same button stops it; see
      // playAudioButtonTapped.
      playAudioButton->setEnabled(true);
      sendAudioButton->setEnabled(false);
      break;
    case ChatAudioState::PlayingCell:
      recordAudioButton->setImage(image("im_rec_off.png"), kStateDisabled);
      recordAudioButton->setEnabled(false);
      playAudioButton->setImage(image("im_play_off.png"), kStateNormal);
      playAudioButton->setEnabled(false);
      sendAudioButton->setEnabled(false);
      break;
  }
}

// The common way out of all states, and the first step into a new one: the methods that start
// recording or playing call it before setting their own state. Calling it when already stopped is
// fine. It leaves tmpAudioPath_ alone, so a stopped recording can still be played, sent or
// discarded.
void TextViewController::setAudioStateStopped() {
  if (playRecTimer_) playRecTimer_->invalidate();
  playRecTimer_.reset();
  SpeexFile::instance().stopRecordingToFile();
  SpeexFile::instance().stopPlaybackOfFile();
  // audioState_ still holds the state being left, so this and the next check must come before it
  // is set to Stopped. Recording from 100.0 to 107.6 gives a length of 7.6 seconds; stopping
  // playback leaves the earlier length as it was.
  if (audioState_ == ChatAudioState::RecordingFile) {
    recordingLength_ = platform::currentClock().now() - startRecordTime_;
  }
  if (audioState_ == ChatAudioState::PlayingCell && playingCellIndexPath_) {
    // The bubble may have scrolled out of view, in which case there is no cell to reset. The index
    // path is cleared either way.
    if (auto* cell = visibleCell(*playingCellIndexPath_)) cell->setAudioPlaying(false);
    playingCellIndexPath_.reset();
  }
  if (countdownTimer_) countdownTimer_->invalidate();
  countdownTimer_.reset();
  audioState_ = ChatAudioState::Stopped;
  updateAudioButtons();
}

void TextViewController::setAudioStateRecordingFile() {
  // A running push-to-talk session ends first: the microphone is the recording's.
  ScreenServices::current()->stopSession();
  setAudioStateStopped();
  audioState_ = ChatAudioState::RecordingFile;
  // A recording not sent is replaced: its file goes. Each recording has a file of its own, so the
  // previous one drains into its (removed) file undisturbed.
  discardRecording();
  tmpAudioPath_ = newVoiceNotePath();  // a folder that cannot be made shows as a recording that cannot be sent
  // Send and play stay off for the new file until recordingFileClosed reports its path.
  recordingClosed_ = false;
  SpeexFile::instance().startRecordingToFileAtPath(*tmpAudioPath_);
  startRecordTime_ = platform::currentClock().now();
  updateAudioButtons();
  playRecCount_ = 0;
  recTimeField->setText(timeFormatted(0));
  recTimeField->setHidden(false);
  // The timer repeats until it is invalidated, so its callback holds the screen weakly: a strong
  // pointer would keep the screen alive through its own timer.
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  playRecTimer_ = platform::RunLoop::main().addTimer(1.0, true, [weak](platform::Timer&) {
    if (auto s = weak.lock()) s->updateRecPlayTimer();
  });
}

// Counts timer ticks for display, while the length that gets sent comes from the clock in
// setAudioStateStopped. At tick 181 the field shows "03:01" and the recording stops by itself; it
// can then be sent like one stopped by hand.
void TextViewController::updateRecPlayTimer() {
  ++playRecCount_;
  recTimeField->setText(timeFormatted(playRecCount_));
  if (playRecCount_ >= kMaxRecordingSeconds) setAudioStateStopped();
}

void TextViewController::recordingFileClosed(const std::string& path) {
  // The recorder may close a file after the next recording has begun or after the bar was closed.
  // Comparing paths keeps such a late report from marking the current, still open recording as
  // finished.
  if (!tmpAudioPath_ || tmpAudioPath_->string() != path) return;
  recordingClosed_ = true;
  updateAudioButtons();
}

// Forgets the recording whether or not its file could be removed: the error code form of remove
// does not throw on a file system error, and a file already gone is no error. The recorder and
// player are not stopped here, so callers call setAudioStateStopped first.
void TextViewController::discardRecording() {
  if (tmpAudioPath_) {
    std::error_code ec;
    std::filesystem::remove(*tmpAudioPath_, ec);
  }
  tmpAudioPath_.reset();
  recordingClosed_ = false;
}

void TextViewController::setAudioStatePlayingFile() {
  setAudioStateStopped();
  // With nothing recorded the screen simply ends up stopped, with its buttons already refreshed by
  // the call above.
  if (!tmpAudioPath_) return;
  audioState_ = ChatAudioState::PlayingFile;
  SpeexFile::instance().startPlaybackOfFileAtPath(*tmpAudioPath_);
  updateAudioButtons();
}

// Plays the voice note of one row, replacing whatever was recording or playing before. The path
// names the audio, while indexPath finds the bubble to animate and the message that gives the
// countdown its length.
void TextViewController::setAudioStatePlayingCell(const std::filesystem::path& path, const IndexPath& indexPath) {
  setAudioStateStopped();
  audioState_ = ChatAudioState::PlayingCell;
  SpeexFile::instance().startPlaybackOfFileAtPath(path);
  updateAudioButtons();
  // Set only after setAudioStateStopped, which needs the previous row to reset its bubble and then
  // clears this field.
  playingCellIndexPath_ = indexPath;
  if (auto* cell = visibleCell(indexPath)) cell->setAudioPlaying(true);
  auto c = chat();
  auto message = c ? c->messageAtIndex(static_cast<size_t>(indexPath.row)) : nullptr;
  // Without a message playback still runs; there is just no countdown and nothing to mark as
  // heard.
  if (!message) return;
  if (countdownTimer_) countdownTimer_->invalidate();
  countdown_ = countdownStart_ = message->contentLength();
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  countdownTimer_ = platform::RunLoop::main().addTimer(1.0, true, [weak](platform::Timer&) {
    if (auto s = weak.lock()) s->updateAudioCountdown();
  });
  // The chat is saved only when the mark really changes, so replaying a heard note causes no
  // further save.
  if (message->type() == ChatMessageType::VoiceNote && message->unheardAudio()) {
    message->setUnheardAudio(false);
    c->save();
  }
}

// Moves the bubble's progress once a second. For a length of 4 the ticks give 0.25, 0.5, 0.75 and
// 1.0, and the fifth finds 0 left and ends the timer. A length of 0 ends at the first tick, before
// any division. Only the timer ends here; the playing state lasts until setAudioStateStopped runs.
void TextViewController::updateAudioCountdown() {
  if (countdown_ < 1) {
    if (countdownTimer_) countdownTimer_->invalidate();
    countdownTimer_.reset();
    return;
  }
  --countdown_;
  if (playingCellIndexPath_ && countdownStart_ > 0) {
    if (auto* cell = visibleCell(*playingCellIndexPath_)) {
      cell->updateAudioCountdownProgress(static_cast<float>(countdownStart_ - countdown_) /
                                         static_cast<float>(countdownStart_));
    }
  }
}

// Serves the recording and the bubbles alike, since setAudioStateStopped resets the bubble only if
// one was playing.
void TextViewController::didFinishPlayingAudioFile() { setAudioStateStopped(); }

void TextViewController::sessionDidStart() {
  // The microphone belongs to the push-to-talk session now: the recording ends and can be sent.
  if (audioState_ == ChatAudioState::RecordingFile) setAudioStateStopped();
}

void TextViewController::recordAudioButtonTapped() {
  platform::Analytics::logEvent("Chat AudioRecordClicked");
  if (audioState_ == ChatAudioState::RecordingFile) {
    setAudioStateStopped();
  } else {
    setAudioStateRecordingFile();
  }
}

void TextViewController::playAudioButtonTapped() {
  platform::Analytics::logEvent("Chat AudioPlayClicked");
  if (audioState_ == ChatAudioState::PlayingFile || audioState_ == ChatAudioState::PlayingCell) {
    setAudioStateStopped();
  } else {
    setAudioStatePlayingFile();
  }
}

void TextViewController::stopAudioButtonTapped() {
  platform::Analytics::logEvent("Chat AudioStopClicked");
  setAudioStateStopped();
}

void TextViewController::sendAudioButtonTapped() {
  platform::Analytics::logEvent("Chat AudioSendClicked");
  // The file must be closed before it is read, or its last part could be missing from the message.
  if (!tmpAudioPath_ || !recordingClosed_ || audioState_ != ChatAudioState::Stopped) return;
  recTimeField->setHidden(true);
  const std::filesystem::path path = *tmpAudioPath_;
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::string bytes;
  // The size is checked before reading, so at most 1,048,576 bytes are expected in memory. If the
  // file cannot be opened, the read yields no bytes and ends in the empty case below.
  if (!ec && size > 0 && size <= kMaxVoiceNoteBytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (bytes.empty()) {
    // An empty or unreadable recording is never sent: the state stays and send goes off.
    platform::logWarning(kTag, "the recording is empty or unreadable; nothing is sent");
    sendAudioButton->setEnabled(false);
    return;
  }
  // Whole seconds, rounded down: 7.6 is sent as 7. The lower bound of 0 covers a clock set back
  // during the recording, which would make the difference negative.
  const auto length = static_cast<std::int32_t>(std::floor(std::max(0.0, recordingLength_)));
  insertMessage(ChatMediaMessage::initWithAudio(platform::Bytes(bytes.begin(), bytes.end()), length, true));
  // The bytes are in the message now; the temporary file goes.
  std::filesystem::remove(path, ec);
  tmpAudioPath_.reset();
  recordingClosed_ = false;
  recordingLength_ = 0;
  // Comes after the path is cleared, because the button refresh inside it reads that path: play
  // and send go off.
  setAudioStateStopped();
}

// Swaps the text bar and the audio bar in the container. The view height is taken once, before the
// animations, and each completion locks the weak pointer again because the screen may be gone by
// then.
void TextViewController::toggleAudioInputView() {
  const double viewHeight = view().bounds().size.height;
  std::weak_ptr<TextViewController> weak = sharedAs<TextViewController>();
  if (!audioBarShown()) {
    const double barHeight = audioBarView->frame().size.height;
    // The container takes the audio bar's height at the bottom edge: with a view of 460 and a bar
    // of 60 it starts at 400, and after the flip the table becomes 400 high.
    inputContainerView->setFrame(Rect(0, viewHeight - barHeight, 320, barHeight));
    audioBarView->setFrame(Rect(0, 0, 320, barHeight));
    View::transition(*inputBarView, audioBarView, 0.3, ViewTransition::FlipFromBottom,
                     [weak, viewHeight, barHeight](bool) {
                       auto s = weak.lock();
                       if (!s || !s->messagesTableView) return;
                       Rect table = s->messagesTableView->frame();
                       s->messagesTableView->setFrame(Rect(0, 0, table.size.width, viewHeight - barHeight));
                       s->scrollToLastRow(true);
                     });
    return;
  }
  recTimeField->setHidden(true);
  setAudioStateStopped();
  discardRecording();  // the bar closed without sending: the recording goes
  // setAudioStateStopped refreshed the buttons while the recording still existed; this second
  // refresh turns play and send off now that it is gone.
  updateAudioButtons();
  View::transition(*audioBarView, inputBarView, 0.3, ViewTransition::FlipFromTop, [weak, viewHeight](bool) {
    auto s = weak.lock();
    if (!s || !s->inputContainerView) return;
    // The container returns to its starting frame first, and only then does the table grow to meet
    // it.
    View::animate(
        0.3, [&] { s->inputContainerView->setFrame(s->startInputBarViewFrame()); },
        [weak, viewHeight](bool) {
          auto t = weak.lock();
          if (!t || !t->messagesTableView) return;
          View::animate(0.3, [&] {
            Rect table = t->messagesTableView->frame();
            t->messagesTableView->setFrame(
                Rect(0, 0, table.size.width, viewHeight - t->startInputBarViewFrame().size.height));
          });
        });
  });
}

}  // namespace zuvo
