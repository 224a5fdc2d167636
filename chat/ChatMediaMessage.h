#pragma once
// One message of a chat, written here or received: a text, an image, a video or a voice note, with
// the names of its media files and its storage URLs. Shared between threads (the screens, the
// sending thread, the control thread), so every field is read and written under the message's own
// lock or is atomic; getters return copies. This lock is taken last: nothing else is locked while
// it is held.
//
// A chat holds every message it ever had in memory, so a message is kept small: its texts share
// one block, media live apart and only when there are some, and the lock is a byte.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "chat/ChatMessageStatus.h"
#include "chat/ChatMessageType.h"
#include "platform/base/Value.h"
#include "platform/ui/Image.h"

namespace zuvo {

class ChatMediaMessage : public std::enable_shared_from_this<ChatMediaMessage> {
public:
  // An image for an image message; the bytes of a movie or of a voice-note file otherwise.
  using MediaContent = std::variant<platform::Bytes, platform::ui::Image>;

  // Every field but the export path, for the full constructor, the archive and snapshots.
  struct Fields {
    std::int32_t Id = 0;
    ChatMessageType type = ChatMessageType::Text;
    std::optional<std::string> fromName;
    std::optional<std::string> message;
    std::optional<MediaContent> mediaContent;
    std::optional<platform::ui::Image> thumbnail;
    std::optional<std::string> contentFilePath;    // a file name in the folder "media"
    std::optional<std::string> thumbnailFilePath;  // a file name in the folder "media"
    std::optional<std::string> contentUrl;
    std::optional<std::string> thumbnailUrl;
    std::int32_t contentLength = 0;  // seconds of a video or voice note
    std::int32_t numBytesContent = 0;
    std::int32_t numBytesThumbnail = 0;
    platform::Date dateSentOrReceived;
    bool isOutgoing = false;
    ChatMessageStatus status = ChatMessageStatus::New;
    bool unheardAudio = false;
  };

  enum class VideoExportState : std::uint8_t { None, Running, Finished, Failed };
  // Converts the movie at `source` to 3GPP at `target`, then calls `done` (any thread) with the result.
  using VideoExporter = std::function<void(const std::filesystem::path& source, const std::filesystem::path& target,
                                           std::function<void(bool ok)> done)>;

  // The short constructors: a fresh random id, the current time, status New.
  static std::shared_ptr<ChatMediaMessage> initWithMessage(std::optional<std::string> message, bool isOutgoing);
  // Type Image when the content is an image, else Video (the content then holds movie bytes).
  static std::shared_ptr<ChatMediaMessage> initWithImageOrVideo(MediaContent content,
                                                                std::optional<platform::ui::Image> thumbnail,
                                                                std::int32_t length, bool isOutgoing);
  static std::shared_ptr<ChatMediaMessage> initWithAudio(platform::Bytes audio, std::int32_t length, bool isOutgoing);
  // The full constructor: every field as given, then setMediaAttributes().
  static std::shared_ptr<ChatMediaMessage> initWithId(Fields fields);

  // Fields as given, sizes as given (the archive reader uses this).
  explicit ChatMediaMessage(Fields fields);
  ChatMediaMessage(const ChatMediaMessage&) = delete;
  ChatMediaMessage& operator=(const ChatMediaMessage&) = delete;

  // A uniformly random 32-bit id from the process-wide random source; never -1, which marks
  // refresher acknowledgements.
  static std::int32_t randomMessageId();

  std::int32_t Id() const;
  ChatMessageType type() const;
  std::optional<std::string> fromName() const;
  std::optional<std::string> message() const;
  std::optional<MediaContent> mediaContent() const;
  std::optional<platform::ui::Image> thumbnail() const;
  std::optional<std::string> contentFilePath() const;
  std::optional<std::string> thumbnailFilePath() const;
  std::optional<std::string> contentUrl() const;
  std::optional<std::string> thumbnailUrl() const;
  std::int32_t contentLength() const;
  std::int32_t numBytesContent() const;
  std::int32_t numBytesThumbnail() const;
  platform::Date dateSentOrReceived() const;
  bool isOutgoing() const;
  ChatMessageStatus status() const { return static_cast<ChatMessageStatus>(status_.load()); }
  bool unheardAudio() const { return unheardAudio_.load(); }
  std::optional<std::filesystem::path> exportFilePath() const;
  // All fields at one moment.
  Fields fields() const;
  // Moves on with every change of a field, after the change (saves of the chat tell by it which
  // messages changed since they were written).
  std::uint32_t version() const { return version_.load(std::memory_order_acquire); }

  void setId(std::int32_t value);
  void setType(ChatMessageType value);
  void setFromName(std::optional<std::string> value);
  void setMessage(std::optional<std::string> value);
  void setMediaContent(std::optional<MediaContent> value);
  void setThumbnail(std::optional<platform::ui::Image> value);
  void setContentFilePath(std::optional<std::string> value);
  void setThumbnailFilePath(std::optional<std::string> value);
  void setContentUrl(std::optional<std::string> value);
  void setThumbnailUrl(std::optional<std::string> value);
  void setContentLength(std::int32_t value);
  void setNumBytesContent(std::int32_t value);
  void setNumBytesThumbnail(std::int32_t value);
  void setDateSentOrReceived(platform::Date value);
  void setIsOutgoing(bool value);
  void setStatus(ChatMessageStatus value) {
    status_.store(static_cast<std::int32_t>(value));
    changed();
  }
  void setUnheardAudio(bool value) {
    unheardAudio_.store(value);
    changed();
  }
  void setExportFilePath(std::optional<std::filesystem::path> value);

  // Fills numBytesContent (movie or voice-note bytes; JPEG length of an image) and
  // numBytesThumbnail (JPEG length) where they are 0 and the media is there.
  void setMediaAttributes();

  // ---- Media files (folder "media" of the documents folder) ----

  // The absolute path of the folder "media", created when missing.
  static std::filesystem::path getMediaFilesDirectory();
  // An absolute path becomes its last component; anything else is returned unchanged.
  static std::string absoluteToRelative(std::string_view path);

  // Whether archiving must write media files first: there is content or a thumbnail, and the
  // content file is not named or is missing.
  bool needsMediaFiles() const;
  // Writes the missing thumbnail and content files of a message of the chat `chatId` and starts
  // the 3GPP export of an outgoing video.
  void saveMediaFiles(std::string_view chatId);
  // Writes one file atomically and returns its name, or nullopt on failure.
  std::optional<std::string> saveMedia(const MediaContent& media, std::string_view chatId, bool isThumbnail) const;
  // Reads the content file when no content is in memory: an image for an image message, the bytes
  // otherwise. A missing file leaves the content empty.
  void loadMediaFromFile();
  // The absolute path of the content file when it exists in the folder "media".
  std::optional<std::filesystem::path> existingContentFile() const { return existingMediaFile(contentFilePath()); }
  // Reads the thumbnail file when no thumbnail is in memory.
  void loadMediaThumbnailsFromFiles();

  // The 3GPP export of an outgoing video: installed by the media layer; without one an export
  // ends Failed at once.
  static void setVideoExporter(VideoExporter exporter);
  VideoExportState videoExportState() const { return exportState_.load(); }

private:
  // A lock of one byte (messages are many; a std::mutex is forty): waits sleep on the atomic, no
  // spinning. Not re-entrant.
  class Lock {
  public:
    void lock() {
      while (locked_.exchange(true, std::memory_order_acquire)) locked_.wait(true, std::memory_order_relaxed);
    }
    void unlock() {
      locked_.store(false, std::memory_order_release);
      locked_.notify_one();
    }

  private:
    std::atomic<bool> locked_{false};
  };

  // The six optional texts in one block: a byte telling which are there, their lengths, then their
  // characters. No block at all when none is there (most media fields of a text message).
  class Texts {
  public:
    enum Index : std::uint8_t {
      FromName,
      Message,
      ContentFilePath,
      ThumbnailFilePath,
      ContentUrl,
      ThumbnailUrl,
      Count
    };
    Texts() = default;
    explicit Texts(const Fields& fields);
    std::optional<std::string> get(Index index) const;
    void set(Index index, std::optional<std::string> value);

  private:
    using Views = std::optional<std::string_view>[Count];
    void build(const Views& views);
    std::optional<std::string_view> view(Index index) const;
    std::unique_ptr<char[]> block_;
  };

  // Content, thumbnail and export path, made only for a message that has one of them.
  struct Media {
    std::optional<MediaContent> content;
    std::optional<platform::ui::Image> thumbnail;
    std::optional<std::filesystem::path> exportFilePath;
  };
  Media& media();  // lock held

  void startVideoExport(const std::filesystem::path& contentPath);
  std::optional<std::filesystem::path> existingMediaFile(const std::optional<std::string>& name) const;

  void changed() { version_.fetch_add(1, std::memory_order_release); }

  mutable Lock mutex_;
  bool isOutgoing_ = false;
  std::atomic<bool> unheardAudio_;
  std::atomic<VideoExportState> exportState_{VideoExportState::None};
  std::int32_t id_ = 0;
  ChatMessageType type_ = ChatMessageType::Text;
  std::int32_t contentLength_ = 0;
  std::int32_t numBytesContent_ = 0;
  std::int32_t numBytesThumbnail_ = 0;
  std::atomic<std::int32_t> status_;
  std::atomic<std::uint32_t> version_{0};
  platform::Date dateSentOrReceived_;
  Texts texts_;
  std::unique_ptr<Media> media_;
};

}  // namespace zuvo
