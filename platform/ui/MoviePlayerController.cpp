#include "platform/ui/MoviePlayerController.h"

#include <fstream>

#include "platform/foundation/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace zuvo::platform::ui {

MoviePlayerController::MoviePlayerController(std::filesystem::path contentFile) : file_(std::move(contentFile)) {}

MoviePlayerController::~MoviePlayerController() = default;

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
  auto done = Button::create(ButtonType::RoundedRect, Rect(10, 10, 60, 30));
  done->setTitle("Done");
  done->setName("movieDone");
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
    if (!self || self->finished_) return;
    std::error_code ec;
    bool readable = std::filesystem::is_regular_file(self->file_, ec) && std::ifstream(self->file_).good() &&
                    std::filesystem::file_size(self->file_, ec) > 0;
    if (!readable) {
      self->finishPlayback(MovieFinishReason::PlaybackError);
      return;
    }
    self->loadState_ = MovieLoadState::Playable;
    self->post(kMoviePlayerLoadStateDidChangeNotification);
  });
}

void MoviePlayerController::play() {
  if (finished_) return;
  if (!prepared_) prepareToPlay();
  playback_ = MoviePlaybackState::Playing;
}

void MoviePlayerController::pause() {
  if (playback_ == MoviePlaybackState::Playing) playback_ = MoviePlaybackState::Paused;
}

void MoviePlayerController::stop() { playback_ = MoviePlaybackState::Stopped; }

void MoviePlayerController::finishPlayback(MovieFinishReason reason) {
  if (finished_) return;
  finished_ = true;
  playback_ = MoviePlaybackState::Stopped;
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
  auto keep = shared_from_this();
  finishPlayback(MovieFinishReason::UserExited);
  userExitFullscreen();
}

}  // namespace zuvo::platform::ui
