#pragma once
// The archive of one chat: a keyed archive (platform/foundation/KeyedArchive) whose root
// dictionary is the chat, with its participants and messages as lists of dictionaries. Each
// dictionary names its class under "$class" ("Chat", "ChatParticipant", "ChatMediaMessage") and
// holds the fields under their own names; a missing text is stored as null. Media content and
// thumbnails are not in the archive: it names their files in the folder "media".
//
// Reading takes any bytes: an archive that is damaged, truncated, of another kind or that holds a
// field of the wrong type gives no chat at all, never half of one. Names of media files read back
// are reduced to bare file names; one that still points elsewhere is dropped.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "chat/Chat.h"
#include "platform/base/Value.h"

namespace zuvo {

class ChatArchive {
public:
  // Our own archives; a bigger file is not read.
  static constexpr std::uintmax_t kMaxArchiveBytes = std::uintmax_t(256) << 20;

  static platform::ValueDict chatDictionary(const Chat::State& state);
  static platform::ValueDict participantDictionary(const ChatParticipant& participant);
  static platform::ValueDict messageDictionary(const ChatMediaMessage& message);

  // The chat of a root dictionary; nullptr when it is not a well-formed chat. Thumbnails are not
  // loaded (see readFile).
  static std::shared_ptr<Chat> chatFromDictionary(const platform::ValueDict& root);
  // The archive bytes of a chat and back. Decoding reads the bytes in place into the chat (no
  // Value tree in between) and accepts exactly what chatFromDictionary of the decoded tree does.
  static platform::Bytes encode(const Chat& chat);
  // The same of a chat's state: the bytes KeyedArchive::encode(chatDictionary(state)) gives, written
  // one message at a time.
  static platform::Bytes encodeState(const Chat::State& state);
  static std::shared_ptr<Chat> decode(std::span<const std::uint8_t> bytes);
  // The same on a payload without header and checksum.
  static std::shared_ptr<Chat> decodePayload(std::span<const std::uint8_t> payload);

  // One record of the journal beside an archive (ChatJournal): the participants, the chat's own
  // fields and the messages added or changed, each whole, as in the archive.
  static platform::Bytes encodeJournalRecord(const Chat::Participants& participants, const Chat::Messages& messages,
                                             std::optional<platform::Date> lastPTTDate, bool hasUnread);

  struct ReadResult {
    enum class Status { Loaded, Unreadable, Damaged };
    Status status = Status::Unreadable;
    std::shared_ptr<Chat> chat;  // set when Loaded
    size_t journalRecords = 0;   // records of the journal applied to it
    bool staleJournal = false;   // a journal of another archive (or a damaged one) lies beside it
  };
  // Reads an archive file and the records of its journal. Unreadable: the file could not be read
  // (absent, no permission); Damaged: its bytes are not a chat archive (or it is too big to be one).
  // A journal record that is not well formed ends the journal there.
  static ReadResult readFile(const std::filesystem::path& path);
};

}  // namespace zuvo
