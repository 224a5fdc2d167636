/*
 * Connects the chat code's image encoding and video export to the platform's media layer by
 * storing one callback for each.
 */
#include "chat/ChatMediaCodecs.h"

#include "chat/ChatImageCodec.h"
#include "chat/ChatMediaMessage.h"
#include "platform/media/AssetMovieSource.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/MovieExportSession.h"

namespace zuvo {

void installChatMediaCodecs() {
  platform::media::installPlatformMedia();
  ChatImageCodec::setJpegEncoder(
      [](const platform::ui::Image& image, double quality) { return platform::media::ImageCodec::encodeJpeg(image, quality); });
  // The completion callback is handed on, so the export session reports the result and this lambda
  // returns without one.
  ChatMediaMessage::setVideoExporter(
      [](const std::filesystem::path& source, const std::filesystem::path& target, std::function<void(bool)> done) {
        platform::media::MovieExportSession::exportAsynchronously(source, target, std::move(done));
      });
}

}  // namespace zuvo
