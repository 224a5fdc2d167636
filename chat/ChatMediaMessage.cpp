/*
 * Builds chat messages and guards their state: the short factories fill a Fields value and hand it
 * to initWithId(), which constructs the message and then measures its media. Scalars sit in plain
 * members, the six optional texts are packed into one heap block that is rebuilt whenever one of
 * them is set, and media sit in a separate allocation made on demand. The accessors here take the
 * message's one-byte lock, and the setters move the version on before letting go. That lock is not
 * re-entrant, so code holding it must work on the members and not through the locking accessors.
 */
#include "chat/ChatMediaMessage.h"

#include <cstring>
#include <limits>

#include "chat/ChatImageCodec.h"
#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"

namespace zuvo {
namespace {

// Sizes are kept as signed 32-bit counts, so anything above 2147483647 is reported as 2147483647;
// a plain cast would turn 3000000000 bytes into -1294967296.
std::int32_t clampedSize(size_t size) {
  return size > static_cast<size_t>(std::numeric_limits<std::int32_t>::max()) ? std::numeric_limits<std::int32_t>::max()
                                                                              : static_cast<std::int32_t>(size);
}

// Returns 0 when the image yields no JPEG. That is also the value of a size not measured yet, so
// the next setMediaAttributes() tries again. The whole image is encoded just to learn its length,
// which is why this is called outside the lock.
std::int32_t jpegLength(const platform::ui::Image& image) {
  auto jpeg = ChatImageCodec::jpegData(image, 1.0);
  return jpeg ? clampedSize(jpeg->size()) : 0;
}

// Texts, media and sizes stay at their defaults for the caller to fill in; a size left at 0 is
// what makes initWithId() measure it.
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
  // Asked before content is moved from. Bytes of whatever kind become a Video here; voice notes
  // have to come through initWithAudio().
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

// The constructor takes sizes as given, so measuring is a second step; a size in fields that is
// not 0 survives it. With an image inside and a size of 0 this encodes a JPEG and can be slow.
std::shared_ptr<ChatMediaMessage> ChatMediaMessage::initWithId(Fields fields) {
  auto m = std::make_shared<ChatMediaMessage>(std::move(fields));
  m->setMediaAttributes();
  return m;
}

// ---- Texts ----

ChatMediaMessage::Texts::Texts(const Fields& f) {
  Views views;
  // The order of this table must be the order of enum Index: position alone decides which text is
  // which.
  const std::optional<std::string>* texts[Count] = {&f.fromName,          &f.message,    &f.contentFilePath,
                                                    &f.thumbnailFilePath, &f.contentUrl, &f.thumbnailUrl};
  for (int i = 0; i < Count; ++i) {
    // An absent text stays nullopt while an empty one becomes a view of length 0, so the two
    // remain distinct in the block.
    if (*texts[i]) views[i] = std::string_view(**texts[i]);
  }
  build(views);
}

// Lays out a presence byte, a 4-byte length for each text that is there, then the characters
// without terminators. With fromName "Bo" and message "Hi!" the presence byte is 3, the size is 1
// + (4 + 2) + (4 + 3) = 14, the lengths start at offset 1 and the characters at 9, so the message
// begins at 11. Bit i stands for Index i, which limits the byte to eight texts.
void ChatMediaMessage::Texts::build(const Views& views) {
  std::uint8_t present = 0;
  size_t size = 1;
  for (int i = 0; i < Count; ++i) {
    if (!views[i]) continue;
    present = static_cast<std::uint8_t>(present | (1u << i));
    size += sizeof(std::uint32_t) + views[i]->size();
  }
  if (present == 0) {
    block_.reset();
    return;
  }
  std::unique_ptr<char[]> block(new char[size]);
  block[0] = static_cast<char>(present);
  char* lengths = block.get() + 1;
  char* chars = lengths + sizeof(std::uint32_t) * static_cast<size_t>(__builtin_popcount(present));
  for (int i = 0; i < Count; ++i) {
    if (!views[i]) continue;
    // Texts of messages are far below 4 GiB (archives and wire frames are smaller still).
    const auto n = static_cast<std::uint32_t>(views[i]->size());
    // Copied bytewise because the lengths start at offset 1 and are not aligned for a 32-bit
    // access.
    std::memcpy(lengths, &n, sizeof n);
    lengths += sizeof n;
    std::memcpy(chars, views[i]->data(), n);
    chars += n;
  }
  block_ = std::move(block);
}

// Walks the lengths and moves chars past each earlier text: for "Bo" and "Hi!" a call for Message
// reads 2, steps from offset 9 to 11, reads 3 and returns those characters. The view points into
// block_ and dies with the next set(), so it must not leave the lock; get() makes the copy that
// may.
std::optional<std::string_view> ChatMediaMessage::Texts::view(Index index) const {
  if (!block_) return std::nullopt;
  const auto present = static_cast<std::uint8_t>(block_[0]);
  if (!(present & (1u << index))) return std::nullopt;
  const char* lengths = block_.get() + 1;
  const char* chars = lengths + sizeof(std::uint32_t) * static_cast<size_t>(__builtin_popcount(present));
  for (int i = 0; i < Count; ++i) {
    if (!(present & (1u << i))) continue;
    std::uint32_t n;
    std::memcpy(&n, lengths, sizeof n);
    lengths += sizeof n;
    if (i == index) return std::string_view(chars, n);
    chars += n;
  }
  return std::nullopt;
}

std::optional<std::string> ChatMediaMessage::Texts::get(Index index) const {
  auto v = view(index);
  if (!v) return std::nullopt;
  return std::string(*v);
}

void ChatMediaMessage::Texts::set(Index index, std::optional<std::string> value) {
  Views views;
  // The slot being set is left out, so a nullopt value removes that text from the new block. The
  // other views still point into the old one.
  for (int i = 0; i < Count; ++i) views[i] = i == index ? std::optional<std::string_view>() : view(Index(i));
  if (value) views[index] = std::string_view(*value);
  // The old block is read while the new one is made, then let go.
  Texts next;
  next.build(views);
  block_ = std::move(next.block_);
}

// ---- The message ----

ChatMediaMessage::ChatMediaMessage(Fields f)
    : isOutgoing_(f.isOutgoing),
      unheardAudio_(f.unheardAudio),
      id_(f.Id),
      type_(f.type),
      contentLength_(f.contentLength),
      numBytesContent_(f.numBytesContent),
      numBytesThumbnail_(f.numBytesThumbnail),
      status_(static_cast<std::int32_t>(f.status)),
      dateSentOrReceived_(f.dateSentOrReceived),
      texts_(f) {
  // The export path has no place in Fields, so it starts absent even for a message rebuilt from a
  // snapshot.
  if (f.mediaContent || f.thumbnail) {
    media_ = std::make_unique<Media>();
    media_->content = std::move(f.mediaContent);
    media_->thumbnail = std::move(f.thumbnail);
  }
}

ChatMediaMessage::Media& ChatMediaMessage::media() {
  if (!media_) media_ = std::make_unique<Media>();
  return *media_;
}

// Keeps the low 32 bits of the random number, so negative ids are normal; only the pattern
// 0xFFFFFFFF, which reads as -1, is drawn again.
std::int32_t ChatMediaMessage::randomMessageId() {
  for (;;) {
    const auto id = static_cast<std::int32_t>(static_cast<std::uint32_t>(platform::currentRandom().nextU64()));
    if (id != -1) return id;
  }
}

// The version moves on after the assignment and still under the lock, also when the new value
// equals the old one.
#define ZUVO_FIELD(Type, getter, setter, member) \
  Type ChatMediaMessage::getter() const {        \
    std::lock_guard lock(mutex_);                \
    return member;                               \
  }                                              \
  void ChatMediaMessage::setter(Type value) {    \
    std::lock_guard lock(mutex_);                \
    member = std::move(value);                   \
    changed();                                   \
  }
// Setting one text rebuilds the block and so copies all the others; nullopt removes the text.
#define ZUVO_TEXT(getter, setter, index)                            \
  std::optional<std::string> ChatMediaMessage::getter() const {     \
    std::lock_guard lock(mutex_);                                   \
    return texts_.get(Texts::index);                                \
  }                                                                 \
  void ChatMediaMessage::setter(std::optional<std::string> value) { \
    std::lock_guard lock(mutex_);                                   \
    texts_.set(Texts::index, std::move(value));                     \
    changed();                                                      \
  }

ZUVO_FIELD(std::int32_t, Id, setId, id_)
ZUVO_FIELD(ChatMessageType, type, setType, type_)
ZUVO_FIELD(std::int32_t, contentLength, setContentLength, contentLength_)
ZUVO_FIELD(std::int32_t, numBytesContent, setNumBytesContent, numBytesContent_)
ZUVO_FIELD(std::int32_t, numBytesThumbnail, setNumBytesThumbnail, numBytesThumbnail_)
ZUVO_FIELD(platform::Date, dateSentOrReceived, setDateSentOrReceived, dateSentOrReceived_)
ZUVO_FIELD(bool, isOutgoing, setIsOutgoing, isOutgoing_)
ZUVO_TEXT(fromName, setFromName, FromName)
ZUVO_TEXT(message, setMessage, Message)
ZUVO_TEXT(contentFilePath, setContentFilePath, ContentFilePath)
ZUVO_TEXT(thumbnailFilePath, setThumbnailFilePath, ThumbnailFilePath)
ZUVO_TEXT(contentUrl, setContentUrl, ContentUrl)
ZUVO_TEXT(thumbnailUrl, setThumbnailUrl, ThumbnailUrl)

#undef ZUVO_FIELD
#undef ZUVO_TEXT

std::optional<ChatMediaMessage::MediaContent> ChatMediaMessage::mediaContent() const {
  std::lock_guard lock(mutex_);
  return media_ ? media_->content : std::nullopt;
}

void ChatMediaMessage::setMediaContent(std::optional<MediaContent> value) {
  std::lock_guard lock(mutex_);
  // Clearing content that was never there must not allocate a Media; once made, a Media stays even
  // when emptied. numBytesContent_ is left as it was.
  if (value || media_) media().content = std::move(value);
  changed();
}

std::optional<platform::ui::Image> ChatMediaMessage::thumbnail() const {
  std::lock_guard lock(mutex_);
  return media_ ? media_->thumbnail : std::nullopt;
}

void ChatMediaMessage::setThumbnail(std::optional<platform::ui::Image> value) {
  std::lock_guard lock(mutex_);
  if (value || media_) media().thumbnail = std::move(value);
  changed();
}

std::optional<std::filesystem::path> ChatMediaMessage::exportFilePath() const {
  std::lock_guard lock(mutex_);
  return media_ ? media_->exportFilePath : std::nullopt;
}

void ChatMediaMessage::setExportFilePath(std::optional<std::filesystem::path> value) {
  std::lock_guard lock(mutex_);
  if (value || media_) media().exportFilePath = std::move(value);
  changed();
}

// One lock spans the whole copy, so the type cannot be paired with content set later. The locking
// getters would wait for themselves here; status() and unheardAudio() only load atomics and may be
// called.
ChatMediaMessage::Fields ChatMediaMessage::fields() const {
  std::lock_guard lock(mutex_);
  Fields f;
  f.Id = id_;
  f.type = type_;
  f.fromName = texts_.get(Texts::FromName);
  f.message = texts_.get(Texts::Message);
  if (media_) {
    f.mediaContent = media_->content;
    f.thumbnail = media_->thumbnail;
  }
  f.contentFilePath = texts_.get(Texts::ContentFilePath);
  f.thumbnailFilePath = texts_.get(Texts::ThumbnailFilePath);
  f.contentUrl = texts_.get(Texts::ContentUrl);
  f.thumbnailUrl = texts_.get(Texts::ThumbnailUrl);
  f.contentLength = contentLength_;
  f.numBytesContent = numBytesContent_;
  f.numBytesThumbnail = numBytesThumbnail_;
  f.dateSentOrReceived = dateSentOrReceived_;
  f.isOutgoing = isOutgoing_;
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
    type = type_;
    // Media whose size is already known is not copied out, so it costs no encoding below.
    if (numBytesContent_ == 0 && media_) content = media_->content;
    if (numBytesThumbnail_ == 0 && media_) thumbnail = media_->thumbnail;
  }
  std::int32_t contentBytes = 0;
  if (content) {
    // A size is taken only when type and content agree: bytes in an Image message, or an image in
    // a Video, leave it at 0.
    if ((type == ChatMessageType::Video || type == ChatMessageType::VoiceNote) &&
        std::holds_alternative<platform::Bytes>(*content)) {
      contentBytes = clampedSize(std::get<platform::Bytes>(*content).size());
    } else if (type == ChatMessageType::Image && std::holds_alternative<platform::ui::Image>(*content)) {
      contentBytes = jpegLength(std::get<platform::ui::Image>(*content));
    }
  }
  const std::int32_t thumbnailBytes = thumbnail ? jpegLength(*thumbnail) : 0;
  std::lock_guard lock(mutex_);
  // Tested again because another thread may have set a size while the encoding ran; that value is
  // kept.
  if (numBytesContent_ == 0) numBytesContent_ = contentBytes;
  if (numBytesThumbnail_ == 0) numBytesThumbnail_ = thumbnailBytes;
  changed();
}

}  // namespace zuvo
