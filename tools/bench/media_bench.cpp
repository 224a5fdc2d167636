// A photo as the chat screen sends it: JPEG at quality 1.0 of a 640 x 480 picture together with its
// 64 x 64 rounded thumbnail (goal: at most 20 ms together), and the parts on their own.

#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/media/ImageCodec.h"
#include "platform/media/ImageScaling.h"

namespace {

using zuvo::platform::media::ImageCodec;
using zuvo::platform::media::ImageScaling;
using zuvo::platform::ui::Image;

// A photo-like picture: smooth shading with some fine detail, so the encoder has real work.
Image photo(int w, int h) {
  Image image(w, h);
  std::uint32_t* p = image.mutablePixels();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto r = static_cast<std::uint32_t>(127 + 120 * std::sin(x * 0.05));
      const auto g = static_cast<std::uint32_t>(127 + 120 * std::cos(y * 0.07));
      const auto b = static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFF);
      p[y * w + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
  }
  return image;
}

void BM_PhotoJpegAndThumbnail(benchmark::State& state) {
  const Image picture = photo(640, 480);
  for (auto _ : state) {
    auto jpeg = ImageCodec::encodeJpeg(picture, 1.0);
    auto thumb = ImageScaling::thumbnail(picture);
    auto thumbJpeg = ImageCodec::encodeJpeg(*thumb, 1.0);
    benchmark::DoNotOptimize(jpeg);
    benchmark::DoNotOptimize(thumbJpeg);
  }
}
BENCHMARK(BM_PhotoJpegAndThumbnail)->Unit(benchmark::kMillisecond);

void BM_PhotoJpegOnly(benchmark::State& state) {
  const Image picture = photo(640, 480);
  for (auto _ : state) benchmark::DoNotOptimize(ImageCodec::encodeJpeg(picture, 1.0));
}
BENCHMARK(BM_PhotoJpegOnly)->Unit(benchmark::kMillisecond);

void BM_Thumbnail(benchmark::State& state) {
  const Image picture = photo(640, 480);
  for (auto _ : state) benchmark::DoNotOptimize(ImageScaling::thumbnail(picture));
}
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond);

void BM_FitToScreen(benchmark::State& state) {
  const Image picture = photo(1280, 960);
  for (auto _ : state) benchmark::DoNotOptimize(ImageScaling::scaledToFit(picture, {320, 460}));
}
BENCHMARK(BM_FitToScreen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
