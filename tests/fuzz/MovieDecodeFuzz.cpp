// Arbitrary bytes as a movie (a downloaded video): opening with FFmpeg's demuxers and decoders, the
// duration, the still at the start and a few frames in order.
//
// Nothing may crash or hang, and every picture it gives stays within the limits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/media/MovieAsset.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace zuvo::platform::media;
  ImageLimits limits;
  limits.maxDimension = 1024;
  limits.maxPixels = 1 << 18;
  auto asset = MovieAsset::openBytes(std::span<const std::uint8_t>(data, size), limits);
  if (!asset) return 0;
  auto check = [&](const zuvo::platform::ui::Image& image) {
    if (image.width() <= 0 || image.height() <= 0 ||
        static_cast<long long>(image.width()) * image.height() > limits.maxPixels) {
      std::abort();
    }
  };
  (void)asset->duration().wholeSeconds();
  if (auto still = asset->stillAt(0.0)) check(*still);
  asset->rewind();
  for (int i = 0; i < 8; ++i) {
    auto frame = asset->nextFrame();
    if (!frame) break;
    check(frame->image);
  }
  return 0;
}
