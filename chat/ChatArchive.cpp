/*
 * Turns chats into archive bytes and back. Writing streams a chat's state key by key, while
 * reading a whole archive walks the bytes in place with readChat(); journal records and ready-made
 * dictionaries instead go through a decoded tree and FieldReader. Both reading paths must accept
 * the same fields under the same rules, because a message may be loaded from the archive first and
 * replaced by one from the journal later. readFile() joins the two and then fills in the chat's
 * record of what is on disk, which later saves compare against.
 */
#include "chat/ChatArchive.h"

#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

#include "chat/ChatFileNames.h"
#include "chat/ChatJournal.h"
#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/KeyedArchive.h"

namespace zuvo {
namespace {

using platform::Date;
using platform::Value;
using platform::ValueArray;
using platform::ValueDict;

constexpr std::string_view kTag = "ChatArchive";
constexpr std::string_view kClassKey = "$class";

// Keeps "no text" apart from an empty text: nullopt is written as null, and object() and
// readObject() turn null back into nullopt.
Value textOrNull(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Reads the fields of one dictionary; the first field of a wrong type spoils the whole reading.
class FieldReader {
public:
  // Only a reference is kept, so the dictionary must outlive the reader and any pointer array()
  // returned.
  explicit FieldReader(const ValueDict& dict) : dict_(dict) {}

  // Callers read all their fields first and ask once at the end; until this is true, the values
  // read may be mere placeholders from fail().
  bool ok() const { return ok_; }

  // A missing class entry fails like a wrong one. The result is the reader's overall state, so it
  // is also false after an earlier failure.
  bool hasClass(std::string_view name) {
    const Value* v = find(kClassKey);
    if (!v || !v->isText() || *v->asText() != name) ok_ = false;
    return ok_;
  }
  // A text or null; absent reads as null.
  std::optional<std::string> object(std::string_view key) {
    const Value* v = find(key);
    if (!v || v->isNull()) return std::nullopt;
    if (!v->isText()) return fail<std::optional<std::string>>();
    return *v->asText();
  }
  // Absent, null and empty all come out as an empty string here; use object() where the difference
  // matters, as the message texts do.
  std::string text(std::string_view key) { return object(key).value_or(std::string()); }
  // An absent number reads as 0, but a present null is a wrong type here, unlike in object() and
  // date().
  std::int32_t int32(std::string_view key) {
    const Value* v = find(key);
    if (!v) return 0;
    if (!v->isInt()) return fail<std::int32_t>();
    const std::int64_t i = *v->asInt();
    // Tested before the cast so that a number too large is refused instead of wrapped: 2147483648
    // spoils the reading rather than turning into -2147483648.
    if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) {
      return fail<std::int32_t>();
    }
    return static_cast<std::int32_t>(i);
  }
  bool boolean(std::string_view key) {
    const Value* v = find(key);
    if (!v) return false;
    if (!v->isBool()) return fail<bool>();
    return *v->asBool();
  }
  // A finite date or null; absent reads as null.
  std::optional<Date> date(std::string_view key) {
    const Value* v = find(key);
    if (!v || v->isNull()) return std::nullopt;
    // NaN and infinities are refused because dates are compared to order chats and messages, and
    // NaN compares false with everything.
    if (!v->isDate() || !std::isfinite(v->asDate()->secondsSince1970)) return fail<std::optional<Date>>();
    return *v->asDate();
  }
  // Absent and null, which date() lets through, spoil the reading here.
  Date requiredDate(std::string_view key) {
    auto d = date(key);
    if (!d) return fail<Date>();
    return *d;
  }
  // Unlike the other fields, an absent array is a failure. The pointer is nullptr then, so callers
  // must check ok() before they dereference it.
  const ValueArray* array(std::string_view key) {
    const Value* v = find(key);
    if (!v || !v->isArray()) return fail<const ValueArray*>();
    return v->asArray();
  }
  // A media file name: an absolute path is cut to its last component; a name that still is not a
  // bare file name is dropped.
  std::optional<std::string> mediaFileName(std::string_view key) {
    auto name = object(key);
    if (!name) return std::nullopt;
    std::string bare = ChatMediaMessage::absoluteToRelative(*name);
    // A bad name costs only the file reference: ok() stays true and the message is loaded without
    // that name.
    if (!ChatFileNames::isBareFileName(bare)) {
      platform::logWarning(kTag, "dropping a media file name that is not a plain name");
      return std::nullopt;
    }
    return bare;
  }

private:
  const Value* find(std::string_view key) const {
    auto it = dict_.find(key);
    return it == dict_.end() ? nullptr : &it->second;
  }
  // Hands back an empty T (nullptr, 0, false or nullopt), so the caller can go on reading its
  // other fields without a check after each one.
  template <class T>
  T fail() {
    ok_ = false;
    return T{};
  }

  const ValueDict& dict_;
  // Goes from true to false once and is never set back, so one late check covers every read before
  // it.
  bool ok_ = true;
};

std::shared_ptr<ChatParticipant> participantFrom(const Value& value) {
  if (!value.isDict()) return nullptr;
  FieldReader r(*value.asDict());
  if (!r.hasClass("ChatParticipant")) return nullptr;
  // The compiler may evaluate these arguments in any order; that is harmless because each field is
  // looked up by key, not by position.
  auto p = std::make_shared<ChatParticipant>(r.text("firstName"), r.text("lastName"), r.text("phoneNumber"),
                                             r.text("addressBookNumber"));
  return r.ok() ? p : nullptr;
}

std::shared_ptr<ChatMediaMessage> messageFrom(const Value& value) {
  if (!value.isDict()) return nullptr;
  FieldReader r(*value.asDict());
  if (!r.hasClass("ChatMediaMessage")) return nullptr;
  ChatMediaMessage::Fields f;
  f.Id = r.int32("Id");
  // The type, like the status below, is stored as the plain number of its enumerator. Renumbering
  // either enum would change the meaning of chats already on disk.
  f.type = static_cast<ChatMessageType>(r.int32("type"));
  f.fromName = r.object("fromName");
  f.message = r.object("message");
  f.contentFilePath = r.mediaFileName("contentFilePath");
  f.thumbnailFilePath = r.mediaFileName("thumbnailFilePath");
  f.contentUrl = r.object("contentUrl");
  f.thumbnailUrl = r.object("thumbnailUrl");
  f.contentLength = r.int32("contentLength");
  f.numBytesContent = r.int32("numBytesContent");
  f.numBytesThumbnail = r.int32("numBytesThumbnail");
  f.dateSentOrReceived = r.requiredDate("dateSentOrReceived");
  f.isOutgoing = r.boolean("isOutgoing");
  f.status = static_cast<ChatMessageStatus>(r.int32("status"));
  f.unheardAudio = r.boolean("unheardAudio");
  // This one check covers all the reads above; without it a message with a wrongly typed field
  // would be kept with placeholder values.
  if (!r.ok()) return nullptr;
  return std::make_shared<ChatMediaMessage>(std::move(f));
}

// ---- Reading the bytes in place ----
//
// The same rules as FieldReader, applied while the archive is read: a value of the wrong kind
// spoils the whole chat; absent fields read as null, false or 0; unknown keys are skipped (their
// values still checked); a key twice in one dictionary spoils it, as in the decoded tree.

using Reader = platform::KeyedArchiveReader;

// The keys of one dictionary seen so far: the known ones by bit, any others by name.
class SeenKeys {
public:
  // Each known key owns one bit: index 2 sets the value 4, and a second key with index 2 finds
  // that bit set and is refused. With 32 bits, a key table may have at most 32 entries; the
  // message table uses 16.
  bool first(int known) {
    const std::uint32_t bit = 1u << known;
    if (known_ & bit) return false;
    known_ |= bit;
    return true;
  }
  bool firstOther(std::string_view key) {
    for (auto k : others_)
      if (k == key) return false;
    others_.push_back(key);
    return true;
  }

private:
  std::uint32_t known_ = 0;
  // Views, not copies: the bytes behind each key must stay in place until the whole dictionary has
  // been read.
  std::vector<std::string_view> others_;
};

// The index of `key` in `keys`, or -1; tries `hint` first (archives we write keep their keys
// sorted, so the next key is usually the next entry of a sorted table).
int keyIndex(std::string_view key, const std::string_view* keys, int count, int hint) {
  // The bounds test is needed because the hint runs one past the table after its last key: once
  // "phoneNumber" (index 4 of 5) is read, the hint is 5 and only the loop below may look further.
  if (hint >= 0 && hint < count && keys[hint] == key) return hint;
  for (int i = 0; i < count; ++i)
    if (keys[i] == key) return i;
  return -1;
}

// Reads the next key of a dictionary: its index in `keys` (each known key at most once), kSkippedKey
// for a key not in `keys` (its value skipped, up to `depth` levels deep), or kBrokenKey when the
// archive is broken here. `hint` follows the keys read.
constexpr int kSkippedKey = -1;
// Both special results are negative, so they can't be mistaken for an index into the key table.
constexpr int kBrokenKey = -2;
// For a known key only the key itself is consumed; the caller must read its value before calling
// again, or the reader would take the value for the next key.
int readNextKey(Reader& r, SeenKeys& seen, const std::string_view* keys, int count, std::uint32_t& hint, int depth) {
  std::string_view key;
  if (!r.readKey(key)) return kBrokenKey;
  const int k = keyIndex(key, keys, count, static_cast<int>(hint));
  // The hint stays as it was for an unknown key. After "Id" (index 1) it is 2; a foreign key
  // leaves it at 2, so a following "contentFilePath" (index 2) still matches on the first try.
  if (k < 0) return seen.firstOther(key) && r.skipValue(depth) ? kSkippedKey : kBrokenKey;
  hint = static_cast<std::uint32_t>(k) + 1;
  return seen.first(k) ? k : kBrokenKey;
}

// Null is tried first, and the text is then read from the same place, which relies on readNull()
// consuming nothing when the value is something else.
bool readObject(Reader& r, std::optional<std::string>& out) {
  if (r.readNull()) {
    out.reset();
    return true;
  }
  std::string_view text;
  if (!r.readText(text)) return false;
  out.emplace(text);
  return true;
}

bool readString(Reader& r, std::string& out) {
  std::optional<std::string> text;
  if (!readObject(r, text)) return false;
  out = text ? std::move(*text) : std::string();
  return true;
}

// The range tests must stay behind readInt(), since v holds no value until that call succeeds. On
// failure `out` is left untouched.
bool readInt32(Reader& r, std::int32_t& out) {
  std::int64_t v;
  if (!r.readInt(v) || v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

bool readOptionalDate(Reader& r, std::optional<Date>& out) {
  if (r.readNull()) {
    out.reset();
    return true;
  }
  double d;
  if (!r.readDate(d) || !std::isfinite(d)) return false;
  out = Date{d};
  return true;
}

// A different class name is still a successful read; the mismatch is reported through `matches`.
// The caller judges it after the loop, so the class entry may stand anywhere in the dictionary and
// a missing one is caught by the same test.
bool readClass(Reader& r, std::string_view expected, bool& matches) {
  std::string_view name;
  if (!r.readText(name)) return false;
  matches = name == expected;
  return true;
}

// The in-place twin of FieldReader::mediaFileName(): change both together, or a name accepted from
// the archive would be dropped when the same message comes from the journal.
std::optional<std::string> bareMediaFileName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string bare = ChatMediaMessage::absoluteToRelative(*name);
  if (!ChatFileNames::isBareFileName(bare)) {
    platform::logWarning(kTag, "dropping a media file name that is not a plain name");
    return std::nullopt;
  }
  return bare;
}

std::shared_ptr<ChatParticipant> readParticipant(Reader& r) {
  static constexpr std::string_view kKeys[] = {"$class", "addressBookNumber", "firstName", "lastName", "phoneNumber"};
  std::uint32_t count;
  if (!r.beginDict(count)) return nullptr;
  SeenKeys seen;
  bool isParticipant = false;
  // Fields that are absent stay empty strings, which matches FieldReader::text().
  std::string fields[4];
  for (std::uint32_t i = 0, hint = 0; i < count; ++i) {
    const int k = readNextKey(r, seen, kKeys, 5, hint, 3);
    if (k == kBrokenKey) return nullptr;
    if (k == kSkippedKey) continue;
    // Index 0 is the class, so the text fields are shifted down by one: "firstName" has index 2
    // and lands in fields[1].
    const bool ok = k == 0 ? readClass(r, "ChatParticipant", isParticipant) : readString(r, fields[k - 1]);
    if (!ok) return nullptr;
  }
  if (!isParticipant) return nullptr;
  // The table is sorted by key while the constructor wants first name, last name, phone number,
  // address book number, hence the order 1, 2, 3, 0. A key added to the table shifts these
  // numbers.
  return std::make_shared<ChatParticipant>(std::move(fields[1]), std::move(fields[2]), std::move(fields[3]),
                                           std::move(fields[0]));
}

std::shared_ptr<ChatMediaMessage> readMessage(Reader& r) {
  // Each enumerator is the index of its name in kKeys, so a new field goes into both lists at the
  // same place and gets a case in the switch below. kCount follows by itself and sizes the table.
  enum Key {
    kClass,
    kId,
    kContentFilePath,
    kContentLength,
    kContentUrl,
    kDate,
    kFromName,
    kIsOutgoing,
    kMessage,
    kNumBytesContent,
    kNumBytesThumbnail,
    kStatus,
    kThumbnailFilePath,
    kThumbnailUrl,
    kType,
    kUnheardAudio,
    kCount
  };
  // In the order the archive writer sorts them.
  static constexpr std::string_view kKeys[kCount] = {"$class",
                                                     "Id",
                                                     "contentFilePath",
                                                     "contentLength",
                                                     "contentUrl",
                                                     "dateSentOrReceived",
                                                     "fromName",
                                                     "isOutgoing",
                                                     "message",
                                                     "numBytesContent",
                                                     "numBytesThumbnail",
                                                     "status",
                                                     "thumbnailFilePath",
                                                     "thumbnailUrl",
                                                     "type",
                                                     "unheardAudio"};
  std::uint32_t count;
  if (!r.beginDict(count)) return nullptr;
  SeenKeys seen;
  bool isMessage = false;
  // Kept optional outside `f` so that a date that was absent or null can be told from one that was
  // read.
  std::optional<Date> date;
  std::int32_t type = 0;
  std::int32_t status = 0;
  std::optional<std::string> contentFile;
  std::optional<std::string> thumbnailFile;
  ChatMediaMessage::Fields f;
  for (std::uint32_t i = 0, hint = 0; i < count; ++i) {
    const int k = readNextKey(r, seen, kKeys, kCount, hint, 3);
    if (k == kBrokenKey) return nullptr;
    if (k == kSkippedKey) continue;
    bool ok = false;
    switch (k) {
      case kClass: ok = readClass(r, "ChatMediaMessage", isMessage); break;
      case kId: ok = readInt32(r, f.Id); break;
      case kType: ok = readInt32(r, type); break;
      case kFromName: ok = readObject(r, f.fromName); break;
      case kMessage: ok = readObject(r, f.message); break;
      case kContentFilePath: ok = readObject(r, contentFile); break;
      case kThumbnailFilePath: ok = readObject(r, thumbnailFile); break;
      case kContentUrl: ok = readObject(r, f.contentUrl); break;
      case kThumbnailUrl: ok = readObject(r, f.thumbnailUrl); break;
      case kContentLength: ok = readInt32(r, f.contentLength); break;
      case kNumBytesContent: ok = readInt32(r, f.numBytesContent); break;
      case kNumBytesThumbnail: ok = readInt32(r, f.numBytesThumbnail); break;
      case kDate: ok = readOptionalDate(r, date); break;
      case kIsOutgoing: ok = r.readBool(f.isOutgoing); break;
      case kStatus: ok = readInt32(r, status); break;
      case kUnheardAudio: ok = r.readBool(f.unheardAudio); break;
    }
    if (!ok) return nullptr;
  }
  // Class and date are the only entries a message can't do without; the other fields keep their
  // defaults when absent.
  if (!isMessage || !date) return nullptr;
  f.type = static_cast<ChatMessageType>(type);
  f.status = static_cast<ChatMessageStatus>(status);
  f.dateSentOrReceived = *date;
  f.contentFilePath = bareMediaFileName(contentFile);
  f.thumbnailFilePath = bareMediaFileName(thumbnailFile);
  return std::make_shared<ChatMediaMessage>(std::move(f));
}

// One item that can't be read fails the whole list. `out` then still holds the items before it, so
// the caller has to discard it.
template <class Item, class ReadItem>
bool readList(Reader& r, std::vector<std::shared_ptr<Item>>& out, ReadItem readItem) {
  std::uint32_t count;
  if (!r.beginArray(count)) return false;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto item = readItem(r);
    if (!item) return false;
    out.push_back(std::move(item));
  }
  return true;
}

// Fills `state` while it reads, so after false it may be partly filled and must be thrown away.
bool readChat(std::span<const std::uint8_t> payload, Chat::State& state) {
  enum Key { kClass, kId, kDateCreated, kHasUnread, kLastPTTDate, kMessages, kParticipants, kCount };
  static constexpr std::string_view kKeys[kCount] = {"$class",      "Id",       "dateCreated", "hasUnread",
                                                     "lastPTTDate", "messages", "participants"};
  Reader r(payload);
  std::uint32_t count;
  if (!r.beginDict(count)) return false;
  SeenKeys seen;
  bool isChat = false;
  std::optional<std::string> id;
  std::optional<Date> created;
  bool haveParticipants = false;
  bool haveMessages = false;
  for (std::uint32_t i = 0, hint = 0; i < count; ++i) {
    const int k = readNextKey(r, seen, kKeys, kCount, hint, 1);
    if (k == kBrokenKey) return false;
    if (k == kSkippedKey) continue;
    bool ok = false;
    switch (k) {
      case kClass: ok = readClass(r, "Chat", isChat); break;
      case kId: ok = readObject(r, id); break;
      case kDateCreated: ok = readOptionalDate(r, created); break;
      case kHasUnread: ok = r.readBool(state.hasUnread); break;
      case kLastPTTDate: ok = readOptionalDate(r, state.lastPTTDate); break;
      // The flag records that the list was present, which the list itself can't show: an empty
      // list is a valid chat, a missing one is not.
      case kMessages: ok = haveMessages = readList(r, state.messages, readMessage); break;
      case kParticipants: ok = haveParticipants = readList(r, state.participants, readParticipant); break;
    }
    if (!ok) return false;
  }
  // Bytes left over after the root dictionary refuse the archive too. The id is checked because it
  // becomes part of file names.
  if (!r.atEnd() || !isChat || !id || !ChatFileNames::isValidChatId(*id) || !created || !haveParticipants ||
      !haveMessages)
    return false;
  state.Id = std::move(*id);
  state.dateCreated = *created;
  return true;
}

constexpr std::string_view kJournalRecordClass = "ChatJournalRecord";

// Applies one journal record to a chat being read: its participants and fields replace the chat's,
// each message replaces the one of its id or is appended. False, with nothing changed, when the
// record is not well formed. `positions` maps message ids to their index in the list.
bool applyJournalRecord(std::span<const std::uint8_t> payload, Chat::State& state,
                        std::unordered_map<std::int32_t, size_t>& positions) {
  // The tree must live until the function ends: the reader and both array pointers below refer
  // into it.
  const auto root = platform::KeyedArchive::decodePayload(payload);
  if (!root) return false;
  FieldReader r(*root);
  if (!r.hasClass(kJournalRecordClass)) return false;
  const auto lastPTTDate = r.date("lastPTTDate");
  const bool hasUnread = r.boolean("hasUnread");
  const ValueArray* participants = r.array("participants");
  const ValueArray* messages = r.array("messages");
  // Has to come before the loops, because either pointer is nullptr when its array was absent or
  // of the wrong kind.
  if (!r.ok()) return false;
  // People and messages are built aside first. A bad entry can then return false while the chat
  // still stands exactly as the previous record left it.
  Chat::Participants people;
  for (const Value& v : *participants) {
    auto p = participantFrom(v);
    if (!p) return false;
    people.push_back(std::move(p));
  }
  Chat::Messages changed;
  for (const Value& v : *messages) {
    auto m = messageFrom(v);
    if (!m) return false;
    changed.push_back(std::move(m));
  }
  state.participants = std::move(people);
  state.lastPTTDate = lastPTTDate;
  state.hasUnread = hasUnread;
  for (auto& m : changed) {
    // The size before the append is the index a new message will get. With ids 7, 8, 9 in the
    // list, a record holding 8 and 10 replaces index 1 and appends 10 at index 3. An id twice in
    // one record ends with the later message.
    const auto [it, added] = positions.try_emplace(m->Id(), state.messages.size());
    if (added) {
      state.messages.push_back(std::move(m));
    } else {
      // Replacing in place keeps the message's position in the conversation, so the indices in
      // `positions` stay valid for the records that follow.
      state.messages[it->second] = std::move(m);
    }
  }
  return true;
}

}  // namespace

// The key names are part of the file format and must match both participantFrom() and
// readParticipant().
ValueDict ChatArchive::participantDictionary(const ChatParticipant& p) {
  return ValueDict{{std::string(kClassKey), Value("ChatParticipant")},
                   {"firstName", Value(p.firstName())},
                   {"lastName", Value(p.lastName())},
                   {"phoneNumber", Value(p.phoneNumber())},
                   {"addressBookNumber", Value(p.addressBookNumber())}};
}

// Every key is written even when its value is null. A new field needs its counterpart in
// messageFrom() and readMessage(); otherwise it is written but lost on loading.
ValueDict ChatArchive::messageDictionary(const ChatMediaMessage& message) {
  const ChatMediaMessage::Fields f = message.fields();
  return ValueDict{{std::string(kClassKey), Value("ChatMediaMessage")},
                   {"Id", Value(f.Id)},
                   {"type", Value(static_cast<int>(f.type))},
                   {"fromName", textOrNull(f.fromName)},
                   {"message", textOrNull(f.message)},
                   {"contentFilePath", textOrNull(f.contentFilePath)},
                   {"thumbnailFilePath", textOrNull(f.thumbnailFilePath)},
                   {"contentUrl", textOrNull(f.contentUrl)},
                   {"thumbnailUrl", textOrNull(f.thumbnailUrl)},
                   {"contentLength", Value(f.contentLength)},
                   {"numBytesContent", Value(f.numBytesContent)},
                   {"numBytesThumbnail", Value(f.numBytesThumbnail)},
                   {"dateSentOrReceived", Value(f.dateSentOrReceived)},
                   {"isOutgoing", Value(f.isOutgoing)},
                   {"status", Value(static_cast<int>(f.status))},
                   {"unheardAudio", Value(f.unheardAudio)}};
}

// Holds the same content as encodeState() writes, but as one complete tree, so a field added to
// one belongs in the other.
ValueDict ChatArchive::chatDictionary(const Chat::State& state) {
  ValueArray participants;
  participants.reserve(state.participants.size());
  for (const auto& p : state.participants) participants.emplace_back(participantDictionary(*p));
  ValueArray messages;
  messages.reserve(state.messages.size());
  for (const auto& m : state.messages) messages.emplace_back(messageDictionary(*m));
  return ValueDict{{std::string(kClassKey), Value("Chat")},
                   {"Id", Value(state.Id)},
                   {"dateCreated", Value(state.dateCreated)},
                   {"participants", Value(std::move(participants))},
                   {"messages", Value(std::move(messages))},
                   {"lastPTTDate", state.lastPTTDate ? Value(*state.lastPTTDate) : Value()},
                   {"hasUnread", Value(state.hasUnread)}};
}

// The record leaves out the id and creation date, which are constant for a chat and come from the
// archive. The participants given here replace the whole list on reading, so they must be
// complete, while the messages need only be the new and changed ones.
platform::Bytes ChatArchive::encodeJournalRecord(const Chat::Participants& participants, const Chat::Messages& messages,
                                                 std::optional<Date> lastPTTDate, bool hasUnread) {
  // Keys in a ValueDict's order, each message a dictionary only while it is written.
  platform::KeyedArchiveWriter w;
  // The count is written ahead of the entries and must equal the number of key() calls below; the
  // reader uses such a count to know where a dictionary ends.
  w.beginDict(5);
  w.key(kClassKey);
  w.value(Value(std::string(kJournalRecordClass)), 1);
  w.key("hasUnread");
  w.value(Value(hasUnread), 1);
  w.key("lastPTTDate");
  w.value(lastPTTDate ? Value(*lastPTTDate) : Value(), 1);
  w.key("messages");
  w.beginArray(messages.size());
  for (const auto& m : messages) w.dict(messageDictionary(*m), 2);
  w.key("participants");
  w.beginArray(participants.size());
  for (const auto& p : participants) w.dict(participantDictionary(*p), 2);
  return w.finish();
}

std::shared_ptr<Chat> ChatArchive::chatFromDictionary(const ValueDict& root) {
  FieldReader r(root);
  if (!r.hasClass("Chat")) return nullptr;
  Chat::State state;
  auto id = r.object("Id");
  // Checked on its own, since object() accepts an absent or null id without spoiling the reading.
  if (!id || !ChatFileNames::isValidChatId(*id)) return nullptr;
  state.Id = std::move(*id);
  state.dateCreated = r.requiredDate("dateCreated");
  state.lastPTTDate = r.date("lastPTTDate");
  state.hasUnread = r.boolean("hasUnread");
  const ValueArray* participants = r.array("participants");
  const ValueArray* messages = r.array("messages");
  // Guards the two pointers dereferenced below as well as the fields read above.
  if (!r.ok()) return nullptr;
  for (const Value& v : *participants) {
    auto p = participantFrom(v);
    if (!p) return nullptr;
    state.participants.push_back(std::move(p));
  }
  for (const Value& v : *messages) {
    auto m = messageFrom(v);
    if (!m) return nullptr;
    state.messages.push_back(std::move(m));
  }
  return Chat::restore(std::move(state));
}

platform::Bytes ChatArchive::encode(const Chat& chat) { return encodeState(chat.snapshot()); }

platform::Bytes ChatArchive::encodeState(const Chat::State& state) {
  // The root's keys in the order a ValueDict keeps them; each message becomes a dictionary only
  // while it is written, so a long chat never stands in memory as a Value tree.
  platform::KeyedArchiveWriter w;
  // Seven entries, matching the seven key() calls. Their sorted order ("$" before capitals before
  // small letters) lets readChat() find each key at its hint without searching.
  w.beginDict(7);
  w.key(kClassKey);
  w.value(Value("Chat"), 1);
  w.key("Id");
  w.value(Value(state.Id), 1);
  w.key("dateCreated");
  w.value(Value(state.dateCreated), 1);
  w.key("hasUnread");
  w.value(Value(state.hasUnread), 1);
  w.key("lastPTTDate");
  w.value(state.lastPTTDate ? Value(*state.lastPTTDate) : Value(), 1);
  w.key("messages");
  w.beginArray(state.messages.size());
  for (const auto& m : state.messages) w.dict(messageDictionary(*m), 2);
  w.key("participants");
  w.beginArray(state.participants.size());
  for (const auto& p : state.participants) w.dict(participantDictionary(*p), 2);
  return w.finish();
}

// Takes a complete archive and unwraps it first; decodePayload() expects bytes that are already
// unwrapped.
std::shared_ptr<Chat> ChatArchive::decode(std::span<const std::uint8_t> bytes) {
  const auto payload = platform::KeyedArchive::payloadOf(bytes);
  return payload ? decodePayload(*payload) : nullptr;
}

std::shared_ptr<Chat> ChatArchive::decodePayload(std::span<const std::uint8_t> payload) {
  Chat::State state;
  if (!readChat(payload, state)) return nullptr;
  return Chat::restore(std::move(state));
}

ChatArchive::ReadResult ChatArchive::readFile(const std::filesystem::path& path) {
  // The whole file in one read, decoded where it lies.
  auto read = platform::AtomicFile::readChecked(path, kMaxArchiveBytes);
  // A file over the limit counts as damaged, whereas any other failure to read it is reported as
  // unreadable; the content is not looked at in either case.
  if (read.status == platform::AtomicFile::ReadStatus::TooLarge) return {ReadResult::Status::Damaged, nullptr};
  if (read.status != platform::AtomicFile::ReadStatus::Read) return {ReadResult::Status::Unreadable, nullptr};
  // A view into `read`, which must stay alive while the payload is parsed. The loaded chat doesn't
  // depend on it, since its texts are copied into strings.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(read.text.data()), read.text.size());
  const auto payload = platform::KeyedArchive::payloadOf(bytes);
  Chat::State state;
  if (!payload || !readChat(*payload, state)) return {ReadResult::Status::Damaged, nullptr};
  ReadResult result{ReadResult::Status::Loaded, nullptr};
  // Dereferenced without a check, which relies on payloadOf() having accepted the same bytes
  // above; keep that test first.
  const auto mark = *ChatJournal::markOf(bytes);
  const auto journal = ChatJournal::read(ChatJournal::pathFor(path), mark);
  result.staleJournal = journal.status == ChatJournal::Contents::Status::Stale;
  if (!journal.records.empty()) {
    std::unordered_map<std::int32_t, size_t> positions;
    positions.reserve(state.messages.size());
    // If an id occurs twice in the archive, try_emplace keeps the first index, so a journal record
    // for that id replaces the first of the two messages.
    for (size_t i = 0; i < state.messages.size(); ++i) positions.try_emplace(state.messages[i]->Id(), i);
    for (const auto record : journal.records) {
      // Records are applied in file order, so later ones win. A bad record changes nothing, and
      // stopping there leaves the chat as of the last good record instead of skipping over a gap.
      if (!applyJournalRecord(record, state, positions)) {
        platform::logWarning(kTag, "a record of the journal of " + path.filename().string() +
                                       " is not well formed; the journal ends there");
        break;
      }
      ++result.journalRecords;
    }
  }
  result.chat = Chat::restore(std::move(state));
  // The chat was created just above and has not been handed out yet, so its guarded members are
  // set here without taking its locks.
  Chat& chat = *result.chat;
  chat.onDisk_ = Chat::OnDisk{true, mark, bytes.size(), 0};
  // One entry per message, in the order of the list and after the journal was applied. A message
  // whose version later differs from its entry has changed since it was last on disk.
  chat.savedVersions_.reserve(chat.messages_.size());
  for (const auto& m : chat.messages_) chat.savedVersions_.push_back(m->version());
  // Making the two counters equal marks the message list as the one in the archive, so later saves
  // may append to a journal. In the other branch the saved counter keeps its initial ~0, which
  // matches no real count and therefore calls for a whole write.
  if (result.journalRecords == 0) {
    // The archive holds the chat as read. A stale journal is written over by the next append.
    chat.wholeListReplacements_ = chat.listReplacements_;
  } else {
    // The next save writes the whole archive, which removes the journal.
    chat.onDisk_.journalBytes = journal.goodBytes;
  }
  return result;
}

}  // namespace zuvo
