/*
 * Drives playback with two main run loop timers: a repeating one that draws frames and a single
 * one that ends the movie. play() prepares the file if needed, and whichever comes last, the play
 * request or the loading, starts the timers. The position is playedBefore_ plus the Clock time
 * since playStartedAt_, so pausing folds the elapsed part into playedBefore_. finishPlayback() is
 * the one way to finished_, which is never cleared, while stop() only rewinds. Callbacks hold the
 * player weakly, so it must be owned by a shared_ptr.
 */
#include "platform/ui/MoviePlayerController.h"

#include <algorithm>
#include <fstream>
#include <mutex>

#include "platform/base/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

namespace zuvo::platform::ui {
namespace {

// Frames drawn per second while playing in a view.
constexpr double kFrameInterval = 1.0 / 15.0;

std::mutex& openerMutex() {
  static std::mutex m;
  return m;
}

MoviePlayerController::MovieOpener& opener() {
  static MoviePlayerController::MovieOpener o;
  return o;
}

}  // namespace

void MoviePlayerController::setMovieOpener(MovieOpener o) {
  std::lock_guard lock(openerMutex());
  opener() = std::move(o);
}

bool MoviePlayerController::hasMovieOpener() {
  std::lock_guard lock(openerMutex());
  return static_cast<bool>(opener());
}

std::shared_ptr<MovieSource> MoviePlayerController::openMovie(const std::filesystem::path& file) {
  MovieOpener open;
  {
    std::lock_guard lock(openerMutex());
    // Copied under the lock and called outside it, so a slow opener blocks nobody and may itself
    // use the functions that take this mutex.
    open = opener();
  }
  return open ? open(file) : nullptr;
}

MoviePlayerController::MoviePlayerController(std::filesystem::path contentFile) : file_(std::move(contentFile)) {}

MoviePlayerController::~MoviePlayerController() { stopTimers(); }

View& MoviePlayerController::view() { return *viewPtr(); }

std::shared_ptr<View> MoviePlayerController::viewPtr() {
  if (view_) return view_;
  view_ = View::make(Rect(0, 0, 320, 460));
  view_->setBackgroundColor(Color::black());
  view_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  auto title = Label::create(Rect(10, 200, 300, 24), "\u25B6 " + file_.filename().string());
  title->setTextColor(Color::whiteColor());
  title->setTextAlignment(TextAlignment::Center);
  title->setAutoresizingMask(kFlexibleWidth | kFlexibleTopMargin | kFlexibleBottomMargin);
  view_->addSubview(title);
  frameView_ = ImageView::create(view_->bounds());
  frameView_->setContentMode(ContentMode::ScaleAspectFit);
  frameView_->setAutoresizingMask(kFlexibleWidth | kFlexibleHeight);
  frameView_->setName("movieFrame");
  // A frame decoded before the view existed shows at once.
  frameView_->setImage(frame_);
  view_->addSubview(frameView_);
  auto done = Button::create(ButtonType::RoundedRect, Rect(10, 10, 60, 30));
  done->setTitle("Done");
  done->setName("movieDone");
  // The player owns the view and so the button; a strong capture would be a cycle that never frees
  // them.
  std::weak_ptr<MoviePlayerController> weak = weak_from_this();
  done->addAction(kTouchUpInside, [weak](Control&) {
    if (auto p = weak.lock()) p->userDone();
  });
  view_->addSubview(done);
  return view_;
}

void MoviePlayerController::post(const char* name, ValueDict info) {
  NotificationCenter::defaultCenter().post(name, this, std::move(info));
}

// Changes the flag without a notification; only userExitFullscreen() announces leaving.
void MoviePlayerController::setFullscreen(bool fullscreen, bool) {
  fullscreen_ = fullscreen;
  View::markChanged();
}

void MoviePlayerController::prepareToPlay() {
  if (prepared_) return;
  prepared_ = true;
  std::weak_ptr<MoviePlayerController> weak = weak_from_this();
  RunLoop::main().perform([weak] {
    auto self = weak.lock();
    // Playback may have been finished between the request and this turn; the file is then not
    // opened.
    if (!self || self->finished_) return;
    MovieOpener open;
    {
      std::lock_guard lock(openerMutex());
      open = opener();
    }
    bool readable;
    if (open) {
      self->source_ = open(self->file_);
      readable = self->source_ != nullptr;
    } else {
      std::error_code ec;
      // Without an opener the contents are not examined: a regular, readable file with at least
      // one byte counts as playable.
      readable = std::filesystem::is_regular_file(self->file_, ec) && std::ifstream(self->file_).good() &&
                 std::filesystem::file_size(self->file_, ec) > 0;
    }
    if (!readable) {
      self->finishPlayback(MovieFinishReason::PlaybackError);
      return;
    }
    self->loadState_ = MovieLoadState::Playable;
    // Drawn before the notification, so observers can already read currentFrame().
    if (self->source_) self->showFrame();
    self->post(kMoviePlayerLoadStateDidChangeNotification);
    // Covers a play() that came before loading. If an observer has just called play(), the timers
    // start twice, which is harmless because startTimers() first stops the old ones.
    if (self->playback_ == MoviePlaybackState::Playing) self->startTimers();
  });
}

double MoviePlayerController::duration() const { return source_ ? source_->durationSeconds() : 0; }

double MoviePlayerController::currentPlaybackTime() const {
  double t = playedBefore_;
  // Time counts only while the end timer exists, so waiting for the file to open adds nothing.
  if (playback_ == MoviePlaybackState::Playing && endTimer_) t += currentClock().monotonic() - playStartedAt_;
  return source_ ? std::min(t, duration()) : t;
}

void MoviePlayerController::startTimers() {
  stopTimers();
  if (!source_ || finished_) return;
  playStartedAt_ = currentClock().monotonic();
  // A 10 second movie paused at 5.5 gets an end timer of 4.5 seconds on resuming.
  const double left = std::max(0.0, duration() - playedBefore_);
  std::weak_ptr<MoviePlayerController> weak = weak_from_this();
  endTimer_ = RunLoop::main().addTimer(left, false, [weak](Timer&) {
    if (auto self = weak.lock()) {
      self->showFrame();
      self->finishPlayback(MovieFinishReason::PlaybackEnded);
    }
  });
  frameTimer_ = RunLoop::main().addTimer(kFrameInterval, true, [weak](Timer&) {
    if (auto self = weak.lock()) self->showFrame();
  });
}

void MoviePlayerController::stopTimers() {
  if (endTimer_) endTimer_->invalidate();
  if (frameTimer_) frameTimer_->invalidate();
  endTimer_.reset();
  frameTimer_.reset();
}

void MoviePlayerController::showFrame() {
  if (!source_) return;
  // Frames are only decoded while someone can see them.
  if (!frameView_ && frame_) return;
  // Past the last frame the source gives nothing, and the previous image stays on show.
  if (auto image = source_->frameAt(currentPlaybackTime())) {
    frame_ = std::move(image);
    if (frameView_) frameView_->setImage(frame_);
  }
}

void MoviePlayerController::play() {
  if (finished_ || playback_ == MoviePlaybackState::Playing) return;
  if (!prepared_) prepareToPlay();
  playback_ = MoviePlaybackState::Playing;
  if (loadState_ != MovieLoadState::Unknown) startTimers();
}

void MoviePlayerController::pause() {
  if (playback_ != MoviePlaybackState::Playing) return;
  // Read before the timers and state change, since the running part counts only while both say
  // playing. With 2 seconds played before and 3.5 since resuming, this stores 5.5.
  playedBefore_ = currentPlaybackTime();
  stopTimers();
  playback_ = MoviePlaybackState::Paused;
}

void MoviePlayerController::stop() {
  stopTimers();
  playback_ = MoviePlaybackState::Stopped;
  playedBefore_ = 0;
  // The source hands out frames in increasing time, so going back to 0 needs a restart.
  if (source_) source_->restart();
}

void MoviePlayerController::finishPlayback(MovieFinishReason reason) {
  if (finished_) return;
  stopTimers();
  finished_ = true;
  playback_ = MoviePlaybackState::Stopped;
  // An observer may release the player while the notification is being posted.
  auto keep = shared_from_this();
  ValueDict info;
  info[kMoviePlayerPlaybackDidFinishReasonKey] = static_cast<int>(reason);
  post(kMoviePlayerPlaybackDidFinishNotification, std::move(info));
}

void MoviePlayerController::userExitFullscreen() {
  if (!fullscreen_) return;
  fullscreen_ = false;
  auto keep = shared_from_this();
  post(kMoviePlayerDidExitFullscreenNotification);
}

void MoviePlayerController::userDone() {
  // Held across both calls, because an observer of the finish may let go of the player before full
  // screen is left.
  auto keep = shared_from_this();
  finishPlayback(MovieFinishReason::UserExited);
  userExitFullscreen();
}

}  // namespace zuvo::platform::ui
