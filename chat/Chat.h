#pragma once
// One conversation between the user and one or more other people: its participants and its
// messages in order of insertion. The chat id is derived from the participants' numbers, so the
// same people always have the same chat; it names the chat's archive file "<id>.chat".
//
// Each chat has one lock over its participant list, its message list (with the set of its message
// ids) and `lastPTTDate`; every operation below takes it. It is taken after the registry lock and
// before a message's own lock, never the other way round. Writing and removing the chat's file take
// a file lock first, held across the write: saves of one chat never overlap, and the list lock is
// held only while the chat is copied for a save, so messages are added while it is written.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "chat/ChatMediaMessage.h"
#include "chat/ChatParticipant.h"
#include "platform/base/Value.h"

namespace zuvo {

class Chat {
public:
  using Participants = std::vector<std::shared_ptr<ChatParticipant>>;
  using Messages = std::vector<std::shared_ptr<ChatMediaMessage>>;
  static constexpr size_t kNotFound = std::numeric_limits<size_t>::max();

  // Everything the archive holds, taken at one moment.
  struct State {
    std::string Id;
    platform::Date dateCreated;
    Participants participants;
    Messages messages;
    std::optional<platform::Date> lastPTTDate;
    bool hasUnread = false;
  };

  // A new chat of these participants (kept as given), created now, its id derived from their
  // numbers.
  static std::shared_ptr<Chat> initWithParticipants(Participants participants);
  // A new chat under a given id: the registry creates chats under the id it looked them up by, so
  // the table key, the chat's id and its file name always agree.
  static std::shared_ptr<Chat> initWithParticipants(Participants participants, std::string chatId);

  // The chat id of these numbers: each brought to the stripped form (in the context of the own
  // number), sorted case-insensitively in the current locale without numeric ordering,
  // concatenated, then MD5 as 32 upper-case hex digits. The same set of people gives the same id
  // in any order and however each number was written.
  static std::string hashForParticipantNumbers(const std::vector<std::string>& numbers);

  Chat(const Chat&) = delete;
  Chat& operator=(const Chat&) = delete;

  const std::string& Id() const { return id_; }
  platform::Date dateCreated() const { return dateCreated_; }

  Participants participants() const;
  void setParticipants(Participants participants);
  std::vector<std::string> participantNumbers() const;
  size_t numParticipants() const;
  // nullptr when the index is out of range.
  std::shared_ptr<ChatParticipant> participantAtIndex(size_t index) const;
  // Full names joined with ", " (empty for a chat without participants).
  std::string participantFullNamesAsString() const;

  // A copy of the message list.
  Messages messages() const;
  void setMessages(Messages messages);
  // Appends the message unless the chat holds one with the same id (a lookup in the chat's set of
  // ids, taken when messages are added); true when appended.
  bool addMessage(std::shared_ptr<ChatMediaMessage> message);
  // Whether the chat holds a message with this id.
  bool holdsMessageId(std::int32_t id) const;
  size_t numMessages() const;
  // nullptr when the index is out of range.
  std::shared_ptr<ChatMediaMessage> messageAtIndex(size_t index) const;
  // The index of that very object, or kNotFound.
  size_t indexOfMessage(const ChatMediaMessage* message) const;
  // Every message in transit becomes unconfirmed; returns how many did.
  size_t clearAllInTransitStatuses();
  // Every outgoing message an earlier run left new or in transit becomes unconfirmed: nothing of
  // that run's sending goes on, so the user sees "!" and can send it again. Returns how many did.
  size_t markInterruptedSendsUnconfirmed();

  bool hasUnread() const { return hasUnread_.load(); }
  void setHasUnread(bool value) { hasUnread_.store(value); }
  std::optional<platform::Date> lastPTTDate() const;
  void setLastPTTDate(std::optional<platform::Date> value);

  // Latest activity: the date of the last inserted message (or, without messages, the last
  // push-to-talk date), the last push-to-talk date when that is strictly later, else dateCreated.
  platform::Date mostRecentMessageDate() const;
  // That date in the list format of DateTimeUtilities (main thread, as that formatter is).
  std::string mostRecentMessageDateString() const;
  // Negative when this chat's latest activity is more recent than the other's (it sorts first),
  // 0 for equal dates, positive otherwise.
  int mostRecentMessageDescendingCompare(const Chat& other) const;

  State snapshot() const;

  // ---- Files (folder "chats" of the documents folder) ----

  // The absolute path of the folder "chats", created when missing.
  static std::filesystem::path getChatFilesDirectory();
  // "<folder>/<id>.chat"; nullopt when the id is not a valid chat id.
  std::optional<std::filesystem::path> archivePath() const;
  // Writes the missing media files of the messages, then the chat. A long chat whose archive is on
  // disk (as written or read) gets what changed since then appended to the archive's journal:
  // messages added or changed, the participants and the chat's own fields; the whole archive is
  // written atomically otherwise (a short chat, a replaced message list, a journal grown large),
  // and the journal then removed. False when the write failed, the id is not a valid chat id, the
  // chat was deleted or its archive is left alone.
  bool save();
  // Writes the whole archive when a journal is beside it (folds the journal in); true when none is
  // left.
  bool foldJournal();
  // Whether saved changes wait in a journal beside the archive.
  bool hasJournal() const;
  // Archives from this size on are kept up to date by their journal.
  static constexpr std::uint64_t kJournalFromBytes = 64 * 1024;
  // Whether messages were added (or the list replaced) since the last save that reached the disk.
  bool hasUnsavedMessages() const;
  // The chat's archive exists but could not be read: it is never written over, every save of this
  // chat fails (the chat lives in memory only).
  void leaveArchiveAlone();
  bool isArchiveLeftAlone() const;
  // Removes the archive file; true when it is gone (also when there was none).
  bool deleteSaved();
  // Marks the chat deleted: from then on save() writes nothing.
  void markDeleted();
  bool isDeleted() const;
  // Removes every file of this chat from the folder "media" (names start with "<id>_").
  void deleteMediaFiles();

private:
  friend class ChatArchive;
  // What the archive on disk (and the journal beside it) hold; guarded by fileMutex_.
  struct OnDisk {
    bool known = false;  // an archive as this chat wrote or read it is there
    std::array<std::uint8_t, 8> mark{};
    std::uint64_t archiveBytes = 0;
    std::uint64_t journalBytes = 0;  // 0: no journal
  };
  bool saveLocked(bool whole);  // fileMutex_ held
  bool writeWhole(const std::filesystem::path& path);
  // Appends what changed to the journal; false when it could not, or the whole archive is due.
  bool writeJournal(const std::filesystem::path& path);
  Chat(std::string id, platform::Date dateCreated, Participants participants);
  static std::shared_ptr<Chat> restore(State state);
  platform::Date mostRecentMessageDateLocked() const;

  const std::string id_;
  const platform::Date dateCreated_;
  mutable std::mutex fileMutex_;  // taken before mutex_, held across a write or removal of the file
  mutable std::mutex mutex_;
  Participants participants_;
  Messages messages_;
  std::unordered_set<std::int32_t> ids_;   // the ids of messages_
  std::uint64_t messageChanges_ = 0;       // additions and replacements of messages_
  std::uint64_t savedMessageChanges_ = 0;  // messageChanges_ as of the last save on disk
  std::uint64_t listReplacements_ = 0;     // setMessages() calls
  // listReplacements_ as of the last whole write; ~0 before any (a journal needs a whole write first)
  std::uint64_t wholeListReplacements_ = ~std::uint64_t(0);
  std::vector<std::uint32_t> savedVersions_;  // per message of messages_: its version() as saved
  OnDisk onDisk_;
  bool archiveLeftAlone_ = false;
  std::optional<platform::Date> lastPTTDate_;
  bool deleted_ = false;
  std::atomic<bool> hasUnread_{false};
};

}  // namespace zuvo
