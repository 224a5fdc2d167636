#pragma once
// Plays a movie file. prepareToPlay() opens the file on the next turn of the main run loop: a movie
// becomes playable (load-state notification), anything else finishes with the error reason. With a
// movie source installed (the media layer installs one at start-up) the player knows the movie's
// duration and frames: playing draws the frames into its view on the main run loop and ends by
// itself with the ended reason when the duration has passed on the Clock. Without one it shows a
// still panel and the end comes from the user or the driver. The notifications are posted on the
// process-wide centre with the player as sender.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Value.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Image.h"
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

class ImageView;

// What a player needs of a movie file: its length and its frames in order.
class MovieSource {
public:
  virtual ~MovieSource() = default;
  virtual double durationSeconds() const = 0;
  // The frame to show at `seconds` from the start (frames are asked for in increasing time, after
  // restart() from 0 again); nullopt past the end.
  virtual std::optional<Image> frameAt(double seconds) = 0;
  virtual void restart() = 0;
};

class MoviePlayerController : public std::enable_shared_from_this<MoviePlayerController> {
public:
  // Opens a movie file; null when it is not a playable movie. An empty opener removes it.
  using MovieOpener = std::function<std::shared_ptr<MovieSource>(const std::filesystem::path&)>;
  static void setMovieOpener(MovieOpener opener);
  static bool hasMovieOpener();
  // The file through the installed opener; null without one or when it is not a playable movie.
  static std::shared_ptr<MovieSource> openMovie(const std::filesystem::path& file);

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
  // Seconds played (on the Clock) and the movie's length; 0 without a movie source.
  double currentPlaybackTime() const;
  double duration() const;
  // The frame on show in the view, if any.
  const std::optional<Image>& currentFrame() const { return frame_; }
  // User input: leaves full screen.
  void userExitFullscreen();
  // User input: the Done button: playback ends as user-exited and full screen is left.
  void userDone();

private:
  void post(const char* name, ValueDict info = {});
  void startTimers();
  void stopTimers();
  void showFrame();

  std::filesystem::path file_;
  std::shared_ptr<View> view_;
  MovieControlStyle controlStyle_ = MovieControlStyle::Default;
  bool useAppAudio_ = true;
  bool fullscreen_ = false;
  bool prepared_ = false;
  bool finished_ = false;
  MovieLoadState loadState_ = MovieLoadState::Unknown;
  MoviePlaybackState playback_ = MoviePlaybackState::Stopped;
  std::shared_ptr<MovieSource> source_;
  // Playing: the Clock time at which playback (re)started and the position it started from.
  double playStartedAt_ = 0;
  double playedBefore_ = 0;
  std::shared_ptr<Timer> endTimer_;
  std::shared_ptr<Timer> frameTimer_;
  std::shared_ptr<ImageView> frameView_;
  std::optional<Image> frame_;
};

}  // namespace zuvo::platform::ui
