#pragma once
// Plays a movie file (on the desktop: shows it as a still panel; the end comes from the user or the
// driver). prepareToPlay() reads the file on the next turn of the main run loop: a readable file
// becomes playable (load-state notification), an unreadable one finishes with the error reason. The
// notifications are posted on the process-wide centre with the player as sender.

#include <filesystem>
#include <memory>

#include "platform/base/Value.h"
#include "platform/ui/View.h"

namespace zuvo::platform::ui {

inline constexpr const char* kMoviePlayerLoadStateDidChangeNotification = "MoviePlayerLoadStateDidChangeNotification";
inline constexpr const char* kMoviePlayerDidExitFullscreenNotification = "MoviePlayerDidExitFullscreenNotification";
inline constexpr const char* kMoviePlayerPlaybackDidFinishNotification = "MoviePlayerPlaybackDidFinishNotification";
// User-info key of the finish notification: a MovieFinishReason as an integer.
inline constexpr const char* kMoviePlayerPlaybackDidFinishReasonKey = "MoviePlayerPlaybackDidFinishReason";

enum class MovieLoadState { Unknown = 0, Playable = 1, PlaythroughOK = 2, Stalled = 4 };
enum class MoviePlaybackState { Stopped, Playing, Paused };
enum class MovieFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };
enum class MovieControlStyle { None, Embedded, Fullscreen, Default };

class MoviePlayerController : public std::enable_shared_from_this<MoviePlayerController> {
public:
  explicit MoviePlayerController(std::filesystem::path contentFile);
  ~MoviePlayerController();
  static std::shared_ptr<MoviePlayerController> create(std::filesystem::path contentFile) {
    return std::make_shared<MoviePlayerController>(std::move(contentFile));
  }

  const std::filesystem::path& contentFile() const { return file_; }
  View& view();
  std::shared_ptr<View> viewPtr();

  MovieControlStyle controlStyle() const { return controlStyle_; }
  void setControlStyle(MovieControlStyle style) { controlStyle_ = style; }
  bool useApplicationAudioSession() const { return useAppAudio_; }
  void setUseApplicationAudioSession(bool on) { useAppAudio_ = on; }
  bool isFullscreen() const { return fullscreen_; }
  void setFullscreen(bool fullscreen, bool animated);

  MovieLoadState loadState() const { return loadState_; }
  MoviePlaybackState playbackState() const { return playback_; }
  void prepareToPlay();
  void play();
  void pause();
  void stop();

  // The end of playback (the user, the driver, or the desktop panel's Done button).
  void finishPlayback(MovieFinishReason reason);
  // User input: leaves full screen.
  void userExitFullscreen();
  // User input: the Done button: playback ends as user-exited and full screen is left.
  void userDone();

private:
  void post(const char* name, ValueDict info = {});

  std::filesystem::path file_;
  std::shared_ptr<View> view_;
  MovieControlStyle controlStyle_ = MovieControlStyle::Default;
  bool useAppAudio_ = true;
  bool fullscreen_ = false;
  bool prepared_ = false;
  bool finished_ = false;
  MovieLoadState loadState_ = MovieLoadState::Unknown;
  MoviePlaybackState playback_ = MoviePlaybackState::Stopped;
};

}  // namespace zuvo::platform::ui
