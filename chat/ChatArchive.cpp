#include "chat/ChatArchive.h"

#include <cmath>
#include <limits>

#include "chat/ChatFileNames.h"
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

Value textOrNull(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// Reads the fields of one dictionary; the first field of a wrong type spoils the whole reading.
class FieldReader {
public:
  explicit FieldReader(const ValueDict& dict) : dict_(dict) {}

  bool ok() const { return ok_; }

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
  std::string text(std::string_view key) { return object(key).value_or(std::string()); }
  std::int32_t int32(std::string_view key) {
    const Value* v = find(key);
    if (!v) return 0;
    if (!v->isInt()) return fail<std::int32_t>();
    const std::int64_t i = *v->asInt();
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
    if (!v->isDate() || !std::isfinite(v->asDate()->secondsSince1970)) return fail<std::optional<Date>>();
    return *v->asDate();
  }
  Date requiredDate(std::string_view key) {
    auto d = date(key);
    if (!d) return fail<Date>();
    return *d;
  }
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
  template <class T>
  T fail() {
    ok_ = false;
    return T{};
  }

  const ValueDict& dict_;
  bool ok_ = true;
};

std::shared_ptr<ChatParticipant> participantFrom(const Value& value) {
  if (!value.isDict()) return nullptr;
  FieldReader r(*value.asDict());
  if (!r.hasClass("ChatParticipant")) return nullptr;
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
  if (!r.ok()) return nullptr;
  return std::make_shared<ChatMediaMessage>(std::move(f));
}

}  // namespace

ValueDict ChatArchive::participantDictionary(const ChatParticipant& p) {
  return ValueDict{{std::string(kClassKey), Value("ChatParticipant")},
                   {"firstName", Value(p.firstName())},
                   {"lastName", Value(p.lastName())},
                   {"phoneNumber", Value(p.phoneNumber())},
                   {"addressBookNumber", Value(p.addressBookNumber())}};
}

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

std::shared_ptr<Chat> ChatArchive::chatFromDictionary(const ValueDict& root) {
  FieldReader r(root);
  if (!r.hasClass("Chat")) return nullptr;
  Chat::State state;
  auto id = r.object("Id");
  if (!id || !ChatFileNames::isValidChatId(*id)) return nullptr;
  state.Id = std::move(*id);
  state.dateCreated = r.requiredDate("dateCreated");
  state.lastPTTDate = r.date("lastPTTDate");
  state.hasUnread = r.boolean("hasUnread");
  const ValueArray* participants = r.array("participants");
  const ValueArray* messages = r.array("messages");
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

platform::Bytes ChatArchive::encode(const Chat& chat) {
  return platform::KeyedArchive::encode(chatDictionary(chat.snapshot()));
}

std::shared_ptr<Chat> ChatArchive::decode(std::span<const std::uint8_t> bytes) {
  auto root = platform::KeyedArchive::decode(bytes);
  return root ? chatFromDictionary(*root) : nullptr;
}

ChatArchive::ReadResult ChatArchive::readFile(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return {ReadResult::Status::Unreadable, nullptr};
  if (size > kMaxArchiveBytes) return {ReadResult::Status::Damaged, nullptr};
  auto text = platform::AtomicFile::read(path, kMaxArchiveBytes);
  if (!text) return {ReadResult::Status::Unreadable, nullptr};
  auto chat = decode(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  if (!chat) return {ReadResult::Status::Damaged, nullptr};
  return {ReadResult::Status::Loaded, std::move(chat)};
}

}  // namespace zuvo
