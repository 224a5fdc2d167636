#include "platform/media/AssetMovieSource.h"

#include <fstream>
#include <iterator>

#include "platform/media/ImageCodec.h"

namespace zuvo::platform::media {

std::shared_ptr<AssetMovieSource> AssetMovieSource::open(const std::filesystem::path& path) {
  auto asset = MovieAsset::open(path);
  if (!asset) return nullptr;
  return std::make_shared<AssetMovieSource>(std::move(asset));
}

// asset must not be null: its duration is read here, after asset_ has been initialised.
AssetMovieSource::AssetMovieSource(std::unique_ptr<MovieAsset> asset)
    : asset_(std::move(asset)), duration_(asset_->duration().seconds()) {}

std::optional<ui::Image> AssetMovieSource::frameAt(double seconds) {
  std::optional<ui::Image> shown;
  while (!ended_) {
    if (!pending_) {
      pending_ = asset_->nextFrame();
      if (!pending_) {
        ended_ = true;
        break;
      }
    }
    // The first frame always shows; later ones when their time has come.
    if (started_ && pending_->time > seconds) break;
    started_ = true;
    shown = std::move(pending_->image);
    pending_.reset();
  }
  return shown;
}

void AssetMovieSource::restart() {
  pending_.reset();
  started_ = false;
  // After a failed rewind the source counts as ended, and frameAt() yields nothing.
  ended_ = !asset_->rewind();
}

void installPlatformMedia() {
  // Photos kept as files by the client are small; a bigger file is not read.
  constexpr std::uintmax_t kMaxImageFileBytes = 64u << 20;
  ui::Image::setFileDecoder([](const std::filesystem::path& path) -> std::optional<ui::Image> {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > kMaxImageFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A phone's photo may be larger than the decode limit (48 megapixels): read at a smaller scale.
    ImageLimits limits;
    limits.scaleDown = true;
    return ImageCodec::decode(bytes, limits);
  });
  ui::MoviePlayerController::setMovieOpener([](const std::filesystem::path& path) -> std::shared_ptr<ui::MovieSource> {
    return AssetMovieSource::open(path);
  });
}

}  // namespace zuvo::platform::media
