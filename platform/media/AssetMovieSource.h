#pragma once
// The movie source a player draws from: a MovieAsset read forward frame by frame.

#include <filesystem>
#include <memory>

#include "platform/media/MovieAsset.h"
#include "platform/ui/MoviePlayerController.h"

namespace zuvo::platform::media {

class AssetMovieSource final : public ui::MovieSource {
public:
  // null when the file is not a playable movie.
  static std::shared_ptr<AssetMovieSource> open(const std::filesystem::path& path);

  double durationSeconds() const override { return duration_; }
  std::optional<ui::Image> frameAt(double seconds) override;
  void restart() override;

  explicit AssetMovieSource(std::unique_ptr<MovieAsset> asset);

private:
  std::unique_ptr<MovieAsset> asset_;
  double duration_ = 0;
  std::optional<MovieAsset::Frame> pending_;  // read ahead, not yet due
  bool ended_ = false;
  bool started_ = false;  // a frame has been handed out since the start
};

// Installs the media layer behind the toolkit: JPEG files for ui::Image::fromFile (upright, and
// scaled down while decoding when beyond the decode limits) and movie files for the movie player.
// Idempotent.
void installPlatformMedia();

}  // namespace zuvo::platform::media
