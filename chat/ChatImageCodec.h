#pragma once
// The image encodings chat messages need: PNG for the media files, JPEG (quality 1.0) for the sizes
// a message reports and the bytes an upload sends. PNG is made here; JPEG comes from an encoder the
// media layer installs at start-up. Without one, JPEG encodings are unavailable and the sizes that
// depend on them stay 0 ("unknown"). Thread-safe.

#include <functional>
#include <optional>

#include "platform/base/Value.h"
#include "platform/ui/Image.h"

namespace zuvo {

class ChatImageCodec {
public:
  using JpegEncoder = std::function<std::optional<platform::Bytes>(const platform::ui::Image&, double quality)>;

  // PNG bytes of the image; nullopt for an empty image or when encoding fails.
  static std::optional<platform::Bytes> pngData(const platform::ui::Image& image);
  // JPEG bytes at `quality` (0 to 1) through the installed encoder; nullopt without one.
  static std::optional<platform::Bytes> jpegData(const platform::ui::Image& image, double quality);
  // Installs the JPEG encoder (an empty one removes it).
  static void setJpegEncoder(JpegEncoder encoder);
};

}  // namespace zuvo
