#include "chat/ChatMediaMessage.h"

#include <limits>

#include "chat/ChatImageCodec.h"
#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"

namespace zuvo {
namespace {

std::int32_t clampedSize(size_t size) {
  return size > static_cast<size_t>(std::numeric_limits<std::int32_t>::max()) ? std::numeric_limits<std::int32_t>::max()
                                                                              : static_cast<std::int32_t>(size);
}

std::int32_t jpegLength(const platform::ui::Image& image) {
  auto jpeg = ChatImageCodec::jpegData(image, 1.0);
  return jpeg ? clampedSize(jpeg->size()) : 0;
}

ChatMediaMessage::Fields shortFields(ChatMessageType type, bool isOutgoing) {
  ChatMediaMessage::Fields f;
  f.Id = ChatMediaMessage::randomMessageId();
  f.type = type;
  f.dateSentOrReceived = platform::Date{platform::currentClock().now()};
  f.isOutgoing = isOutgoing;
  f.status = ChatMessageStatus::New;
  return f;
}

}  // namespace

std::shared_ptr<ChatMediaMessage> ChatMediaMessage::initWithMessage(std::optional<std::string> message,
                                                                    bool isOutgoing) {
  Fields f = shortFields(ChatMessageType::Text, isOutgoing);
  f.message = std::move(message);
  return initWithId(std::move(f));
}

std::shared_ptr<ChatMediaMessage> ChatMediaMessage::initWithImageOrVideo(MediaContent content,
                                                                         std::optional<platform::ui::Image> thumbnail,
                                                                         std::int32_t length, bool isOutgoing) {
  const bool isImage = std::holds_alternative<platform::ui::Image>(content);
  Fields f = shortFields(isImage ? ChatMessageType::Image : ChatMessageType::Video, isOutgoing);
  f.mediaContent = std::move(content);
  f.thumbnail = std::move(thumbnail);
  f.contentLength = length;
  return initWithId(std::move(f));
}

std::shared_ptr<ChatMediaMessage> ChatMediaMessage::initWithAudio(platform::Bytes audio, std::int32_t length,
                                                                  bool isOutgoing) {
  Fields f = shortFields(ChatMessageType::VoiceNote, isOutgoing);
  f.mediaContent = MediaContent(std::move(audio));
  f.contentLength = length;
  return initWithId(std::move(f));
}

std::shared_ptr<ChatMediaMessage> ChatMediaMessage::initWithId(Fields fields) {
  auto m = std::make_shared<ChatMediaMessage>(std::move(fields));
  m->setMediaAttributes();
  return m;
}

ChatMediaMessage::ChatMediaMessage(Fields fields)
    : fields_(std::move(fields)),
      status_(static_cast<std::int32_t>(fields_.status)),
      unheardAudio_(fields_.unheardAudio) {}

std::int32_t ChatMediaMessage::randomMessageId() {
  for (;;) {
    const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(platform::currentRandom().nextU64()));
    if (id != -1) return id;
  }
}

#define ZUVO_GETTER(Type, name, member) \
  Type ChatMediaMessage::name() const { \
    std::lock_guard lock(mutex_);       \
    return fields_.member;              \
  }
#define ZUVO_SETTER(Type, name, member)     \
  void ChatMediaMessage::name(Type value) { \
    std::lock_guard lock(mutex_);           \
    fields_.member = std::move(value);      \
  }

ZUVO_GETTER(std::int32_t, Id, Id)
ZUVO_GETTER(ChatMessageType, type, type)
ZUVO_GETTER(std::optional<std::string>, fromName, fromName)
ZUVO_GETTER(std::optional<std::string>, message, message)
ZUVO_GETTER(std::optional<ChatMediaMessage::MediaContent>, mediaContent, mediaContent)
ZUVO_GETTER(std::optional<platform::ui::Image>, thumbnail, thumbnail)
ZUVO_GETTER(std::optional<std::string>, contentFilePath, contentFilePath)
ZUVO_GETTER(std::optional<std::string>, thumbnailFilePath, thumbnailFilePath)
ZUVO_GETTER(std::optional<std::string>, contentUrl, contentUrl)
ZUVO_GETTER(std::optional<std::string>, thumbnailUrl, thumbnailUrl)
ZUVO_GETTER(std::int32_t, contentLength, contentLength)
ZUVO_GETTER(std::int32_t, numBytesContent, numBytesContent)
ZUVO_GETTER(std::int32_t, numBytesThumbnail, numBytesThumbnail)
ZUVO_GETTER(platform::Date, dateSentOrReceived, dateSentOrReceived)
ZUVO_GETTER(bool, isOutgoing, isOutgoing)

ZUVO_SETTER(std::int32_t, setId, Id)
ZUVO_SETTER(ChatMessageType, setType, type)
ZUVO_SETTER(std::optional<std::string>, setFromName, fromName)
ZUVO_SETTER(std::optional<std::string>, setMessage, message)
ZUVO_SETTER(std::optional<ChatMediaMessage::MediaContent>, setMediaContent, mediaContent)
ZUVO_SETTER(std::optional<platform::ui::Image>, setThumbnail, thumbnail)
ZUVO_SETTER(std::optional<std::string>, setContentFilePath, contentFilePath)
ZUVO_SETTER(std::optional<std::string>, setThumbnailFilePath, thumbnailFilePath)
ZUVO_SETTER(std::optional<std::string>, setContentUrl, contentUrl)
ZUVO_SETTER(std::optional<std::string>, setThumbnailUrl, thumbnailUrl)
ZUVO_SETTER(std::int32_t, setContentLength, contentLength)
ZUVO_SETTER(std::int32_t, setNumBytesContent, numBytesContent)
ZUVO_SETTER(std::int32_t, setNumBytesThumbnail, numBytesThumbnail)
ZUVO_SETTER(platform::Date, setDateSentOrReceived, dateSentOrReceived)
ZUVO_SETTER(bool, setIsOutgoing, isOutgoing)

#undef ZUVO_GETTER
#undef ZUVO_SETTER

std::optional<std::filesystem::path> ChatMediaMessage::exportFilePath() const {
  std::lock_guard lock(mutex_);
  return exportFilePath_;
}

void ChatMediaMessage::setExportFilePath(std::optional<std::filesystem::path> value) {
  std::lock_guard lock(mutex_);
  exportFilePath_ = std::move(value);
}

ChatMediaMessage::Fields ChatMediaMessage::fields() const {
  std::lock_guard lock(mutex_);
  Fields f = fields_;
  f.status = status();
  f.unheardAudio = unheardAudio();
  return f;
}

void ChatMediaMessage::setMediaAttributes() {
  // The encodings run without the lock (they can be slow); the sizes are written only if still 0.
  std::optional<MediaContent> content;
  std::optional<platform::ui::Image> thumbnail;
  ChatMessageType type;
  {
    std::lock_guard lock(mutex_);
    type = fields_.type;
    if (fields_.numBytesContent == 0) content = fields_.mediaContent;
    if (fields_.numBytesThumbnail == 0) thumbnail = fields_.thumbnail;
  }
  std::int32_t contentBytes = 0;
  if (content) {
    if ((type == ChatMessageType::Video || type == ChatMessageType::VoiceNote) &&
        std::holds_alternative<platform::Bytes>(*content)) {
      contentBytes = clampedSize(std::get<platform::Bytes>(*content).size());
    } else if (type == ChatMessageType::Image && std::holds_alternative<platform::ui::Image>(*content)) {
      contentBytes = jpegLength(std::get<platform::ui::Image>(*content));
    }
  }
  const std::int32_t thumbnailBytes = thumbnail ? jpegLength(*thumbnail) : 0;
  std::lock_guard lock(mutex_);
  if (fields_.numBytesContent == 0) fields_.numBytesContent = contentBytes;
  if (fields_.numBytesThumbnail == 0) fields_.numBytesThumbnail = thumbnailBytes;
}

}  // namespace zuvo
