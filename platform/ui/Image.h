#pragma once
// An immutable bitmap: premultiplied 32-bit ARGB pixels in native byte order (the layout cairo and the
// window texture use), one pixel per point. An image may carry stretch caps, which make it draw as a
// nine-slice image: the cap columns and rows keep their size and the one-pixel middle stretches.
//
// Images are loaded from PNG files (with limits on their size, so a bad file on disk is refused, not
// decoded); other formats go through a decoder the media layer can install.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace zuvo::platform::ui {

class Image {
public:
  // Largest width or height accepted from a file.
  static constexpr int kMaxDimension = 8192;

  Image() = default;
  // A blank (transparent) image.
  Image(int width, int height);

  static Image solid(int width, int height, const Color& color);
  // PNG bytes; nullopt for anything that is not a PNG within the limits.
  static std::optional<Image> fromPngBytes(const std::vector<std::uint8_t>& bytes);
  // A file: PNG here, other formats through the installed decoder; nullopt when unreadable.
  static std::optional<Image> fromFile(const std::filesystem::path& path);
  // A resource of the application bundle ("balloon-left.png", or "pttbuttonon" with type "png"),
  // looked up in resources/images and then resources; cached by name. nullopt when missing.
  static std::optional<Image> named(std::string_view name, std::string_view type = {});
  static void clearNamedCache();

  using Decoder = std::function<std::optional<Image>(const std::filesystem::path&)>;
  // Decoder for files that are not PNG (JPEG, ...); an empty one removes it.
  static void setFileDecoder(Decoder decoder);

  bool isNull() const { return width_ == 0 || height_ == 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  Size size() const { return {static_cast<double>(width_), static_cast<double>(height_)}; }
  int stride() const { return width_ * 4; }
  const std::uint32_t* pixels() const { return pixels_ ? pixels_->data() : nullptr; }
  std::uint32_t* mutablePixels();  // copies on write when shared
  std::uint32_t pixelAt(int x, int y) const;

  // A copy that draws stretched with the given caps (the right cap is width - left - 1, the bottom
  // cap height - top - 1), like a stretchable balloon.
  Image stretchable(int leftCapWidth, int topCapHeight) const;
  int leftCapWidth() const { return leftCap_; }
  int topCapHeight() const { return topCap_; }
  bool isStretchable() const { return leftCap_ > 0 || topCap_ > 0; }

  // Writes the image as PNG; false on failure.
  bool writePng(const std::filesystem::path& path) const;
  // The file or resource it came from, for tests and diagnostics.
  const std::string& sourceName() const { return sourceName_; }
  void setSourceName(std::string name) { sourceName_ = std::move(name); }

  bool operator==(const Image& o) const {
    return pixels_ == o.pixels_ && leftCap_ == o.leftCap_ && topCap_ == o.topCap_;
  }

private:
  int width_ = 0;
  int height_ = 0;
  int leftCap_ = 0;
  int topCap_ = 0;
  std::shared_ptr<std::vector<std::uint32_t>> pixels_;
  std::string sourceName_;
};

}  // namespace zuvo::platform::ui
