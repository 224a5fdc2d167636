// Arbitrary bytes as a photo or preview body: JPEG or PNG decoding with limits, then the thumbnail
// and the fit-to-screen scaling a received photo goes through.
//
// Decoding must either refuse or give an image within the limits; the scaling of what it gives must
// keep to the sizes asked for.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/media/ImageCodec.h"
#include "platform/media/ImageScaling.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace zuvo::platform::media;
  ImageLimits limits;
  limits.maxDimension = 2048;
  limits.maxPixels = 1 << 20;
  const auto image = ImageCodec::decode(std::span<const std::uint8_t>(data, size), limits);
  if (!image) return 0;
  if (image->width() <= 0 || image->height() <= 0 || image->width() > limits.maxDimension ||
      image->height() > limits.maxDimension || static_cast<long long>(image->width()) * image->height() > limits.maxPixels) {
    std::abort();
  }
  const auto thumb = ImageScaling::thumbnail(*image);
  if (!thumb || thumb->width() != 64 || thumb->height() != 64) std::abort();
  const auto fitted = ImageScaling::scaledToFit(*image, {320, 460});
  if (!fitted || fitted->width() > 320 || fitted->height() > 460) std::abort();
  return 0;
}
