// The media files of a message: naming, writing, reading back and the export of outgoing videos.
#include <mutex>

#include "chat/ChatFileNames.h"
#include "chat/ChatImageCodec.h"
#include "chat/ChatMediaMessage.h"
#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/HomeFolder.h"

namespace zuvo {
namespace {

// Keeps a message's content and thumbnail as files in one media directory and turns a recorded
// outgoing video into a 3gp file beside it. The message stores bare file names, and
// existingMediaFile turns a name into a path before a save, a load or an export. saveMediaFiles
// writes what has no file yet and then starts the export, whose progress is kept in exportState_.
// Fields are copied under mutex_ and the file work runs after the lock is released, so the load
// methods look again before they store a result.
constexpr std::string_view kTag = "ChatMediaMessage";
// Our own media files; a bigger file is not read into memory.
constexpr std::uintmax_t kMaxMediaFileBytes = std::uintmax_t(256) << 20;

// A function-local static is built on first use, so an exporter can be installed even while other
// files are still initialising their globals.
std::mutex& exporterMutex() {
  static std::mutex m;
  return m;
}

ChatMediaMessage::VideoExporter& exporter() {
  static ChatMediaMessage::VideoExporter e;
  return e;
}

// An outgoing video is a mov so that the 3gp name beside it stays free for its export; a received
// one is stored as 3gp directly.
std::string contentExtension(ChatMessageType type, bool isOutgoing) {
  switch (type) {
    case ChatMessageType::VoiceNote: return "zvm";
    case ChatMessageType::Video: return isOutgoing ? "mov" : "3gp";
    default: return "jpg";
  }
}

std::optional<platform::Bytes> encodedMedia(const ChatMediaMessage::MediaContent& media, ChatMessageType type,
                                            bool isThumbnail) {
  const auto* image = std::get_if<platform::ui::Image>(&media);
  const auto* bytes = std::get_if<platform::Bytes>(&media);
  // A thumbnail must be held as a decoded image; one given as bytes yields nullopt and is not
  // written.
  if (isThumbnail || type == ChatMessageType::Image) {
    if (image) return ChatImageCodec::pngData(*image);
    // An image that is held as its encoded bytes (a download) is stored as it came.
    if (bytes && !isThumbnail) return *bytes;
    return std::nullopt;
  }
  if ((type == ChatMessageType::Video || type == ChatMessageType::VoiceNote) && bytes) return *bytes;
  return std::nullopt;
}

}  // namespace

std::filesystem::path ChatMediaMessage::getMediaFilesDirectory() {
  const std::filesystem::path dir = platform::HomeFolder::current().documentsPath() / "media";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a failure shows in the writes that follow
  return dir;
}

// Only an absolute path is cut to its last component: "/a/b/" loses the trailing slash and gives
// "b", while "a/b" comes back unchanged.
std::string ChatMediaMessage::absoluteToRelative(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::string(path);
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::string_view trimmed = path.substr(0, end);
  const size_t slash = trimmed.rfind('/');
  // For "/" alone the cut after the slash would leave an empty string, so the slash itself is
  // returned.
  if (trimmed.size() == 1) return std::string(trimmed);
  return std::string(trimmed.substr(slash + 1));
}

// Gives nullopt for an absent name, a name that is not bare, and anything but a regular file. The
// error_code overload keeps a failed lookup from throwing.
std::optional<std::filesystem::path> ChatMediaMessage::existingMediaFile(const std::optional<std::string>& name) const {
  if (!name || !ChatFileNames::isBareFileName(*name)) return std::nullopt;
  std::filesystem::path path = getMediaFilesDirectory() / *name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

// Looks at the content file alone: a missing thumbnail file does not make this true when the
// content file exists.
bool ChatMediaMessage::needsMediaFiles() const {
  std::optional<std::string> contentPath;
  {
    std::lock_guard lock(mutex_);
    if (!media_ || (!media_->content && !media_->thumbnail)) return false;
    contentPath = texts_.get(Texts::ContentFilePath);
  }
  return !existingMediaFile(contentPath);
}

void ChatMediaMessage::saveMediaFiles(std::string_view chatId) {
  std::optional<platform::ui::Image> thumbnail;
  std::optional<std::string> thumbnailPath;
  std::optional<MediaContent> content;
  std::optional<std::string> contentPath;
  ChatMessageType type;
  bool outgoing;
  {
    std::lock_guard lock(mutex_);
    if (media_) {
      thumbnail = media_->thumbnail;
      content = media_->content;
    }
    thumbnailPath = texts_.get(Texts::ThumbnailFilePath);
    contentPath = texts_.get(Texts::ContentFilePath);
    type = type_;
    outgoing = isOutgoing_;
  }
  // An existing file is never rewritten here. When the save fails, the setter receives nullopt in
  // place of a name.
  if (thumbnail && !existingMediaFile(thumbnailPath)) {
    setThumbnailFilePath(saveMedia(MediaContent(*thumbnail), chatId, true));
  }
  if (!content) return;
  if (!existingMediaFile(contentPath)) {
    contentPath = saveMedia(*content, chatId, false);
    setContentFilePath(contentPath);
  }
  if (outgoing && type == ChatMessageType::Video) {
    const auto state = videoExportState();
    // An export that failed or was never started gets another try at each save.
    if (state == VideoExportState::Running || state == VideoExportState::Finished) return;
    // After a failed save contentPath is empty, so no export starts without a source file.
    if (auto file = existingMediaFile(contentPath)) startVideoExport(*file);
  }
}

std::optional<std::string> ChatMediaMessage::saveMedia(const MediaContent& media, std::string_view chatId,
                                                       bool isThumbnail) const {
  ChatMessageType type;
  bool outgoing;
  std::int32_t id;
  {
    std::lock_guard lock(mutex_);
    type = type_;
    outgoing = isOutgoing_;
    id = id_;
  }
  const auto name = isThumbnail ? ChatFileNames::thumbnailFileName(chatId, id)
                                : ChatFileNames::mediaFileName(chatId, id, contentExtension(type, outgoing));
  if (!name) {
    platform::logError(kTag, "refusing to name a media file for an invalid chat id");
    return std::nullopt;
  }
  const std::filesystem::path path = getMediaFilesDirectory() / *name;
  platform::logDebug(kTag, "Saving media to :" + path.string());
  const auto bytes = encodedMedia(media, type, isThumbnail);
  if (!bytes || !platform::AtomicFile::write(path, *bytes)) return std::nullopt;
  // The directory is joined again at each use, so the stored name does not depend on where the
  // documents folder lies.
  return name;
}

void ChatMediaMessage::loadMediaFromFile() {
  std::optional<std::string> name;
  ChatMessageType type;
  {
    std::lock_guard lock(mutex_);
    if (media_ && media_->content) return;
    name = texts_.get(Texts::ContentFilePath);
    type = type_;
  }
  const auto path = existingMediaFile(name);
  if (!path) return;
  std::optional<MediaContent> loaded;
  if (type == ChatMessageType::Image) {
    if (auto image = platform::ui::Image::fromFile(*path)) loaded = MediaContent(std::move(*image));
  } else if (auto bytes = platform::AtomicFile::read(*path, kMaxMediaFileBytes)) {
    loaded = MediaContent(platform::Bytes(bytes->begin(), bytes->end()));
  }
  if (!loaded) return;
  std::lock_guard lock(mutex_);
  // The file was read without the lock, so content set by another thread in the meantime wins over
  // the loaded copy.
  if (!media().content) media().content = std::move(loaded);
}

void ChatMediaMessage::loadMediaThumbnailsFromFiles() {
  std::optional<std::string> name;
  {
    std::lock_guard lock(mutex_);
    if (media_ && media_->thumbnail) return;
    name = texts_.get(Texts::ThumbnailFilePath);
    if (!name) return;  // most messages have none
  }
  const auto path = existingMediaFile(name);
  if (!path) return;
  auto image = platform::ui::Image::fromFile(*path);
  if (!image) return;
  std::lock_guard lock(mutex_);
  if (!media().thumbnail) media().thumbnail = std::move(image);
}

void ChatMediaMessage::setVideoExporter(VideoExporter e) {
  std::lock_guard lock(exporterMutex());
  exporter() = std::move(e);
}

void ChatMediaMessage::startVideoExport(const std::filesystem::path& contentPath) {
  std::filesystem::path target = contentPath;
  target.replace_extension("3gp");
  setExportFilePath(target);
  VideoExporter e;
  {
    std::lock_guard lock(exporterMutex());
    // The exporter is copied so that it runs without the lock held, and replacing it does not
    // disturb a call under way.
    e = exporter();
  }
  if (!e) {
    exportState_.store(VideoExportState::Failed);
    platform::logWarning(kTag, "no video exporter installed; " + target.filename().string() + " not made");
    return;
  }
  // Set before the call, because an exporter may report back before it returns; setting it
  // afterwards would overwrite the result.
  exportState_.store(VideoExportState::Running);
  // The export does not keep the message alive; if the message is gone by the end, the result is
  // dropped.
  std::weak_ptr<ChatMediaMessage> weak = weak_from_this();
  e(contentPath, target, [weak](bool ok) {
    if (auto self = weak.lock()) self->exportState_.store(ok ? VideoExportState::Finished : VideoExportState::Failed);
  });
}

}  // namespace zuvo
