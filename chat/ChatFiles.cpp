// The archive file of a chat and the removal of its files.
#include "chat/Chat.h"
#include "chat/ChatArchive.h"
#include "chat/ChatFileNames.h"
#include "chat/ChatJournal.h"
#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/HomeFolder.h"
#include "platform/foundation/KeyedArchive.h"

namespace zuvo {
namespace {

constexpr std::string_view kTag = "Chat";

}  // namespace

std::filesystem::path Chat::getChatFilesDirectory() {
  const std::filesystem::path dir = platform::HomeFolder::current().documentsPath() / "chats";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // a failure shows in the writes that follow
  return dir;
}

std::optional<std::filesystem::path> Chat::archivePath() const {
  const auto name = ChatFileNames::archiveFileName(id_);
  if (!name) return std::nullopt;
  return getChatFilesDirectory() / *name;
}

bool Chat::save() {
  // One write of this chat at a time; what it writes is copied under the list lock and written
  // without it.
  std::lock_guard file(fileMutex_);
  return saveLocked(false);
}

bool Chat::foldJournal() {
  std::lock_guard file(fileMutex_);
  if (onDisk_.journalBytes == 0) return true;
  return saveLocked(true);
}

bool Chat::hasJournal() const {
  std::lock_guard file(fileMutex_);
  return onDisk_.journalBytes != 0;
}

bool Chat::saveLocked(bool whole) {
  {
    std::lock_guard lock(mutex_);
    if (deleted_) {
      platform::logInfo(kTag, "not saving deleted chat " + id_);
      return false;
    }
    if (archiveLeftAlone_) {
      platform::logError(kTag,
                         "not saving chat " + id_ + ": its archive exists but could not be read; it is left alone");
      return false;
    }
  }
  const auto path = archivePath();
  if (!path) {
    platform::logError(kTag, "refusing to save a chat whose id is not a chat id");
    return false;
  }
  if (!whole && writeJournal(*path)) return true;
  return writeWhole(*path);
}

bool Chat::writeJournal(const std::filesystem::path& path) {
  // A journal beside a short archive saves nothing worth having; one that has grown to half the
  // archive is folded in, so that reading it back at start stays cheap.
  if (!onDisk_.known || onDisk_.archiveBytes < kJournalFromBytes ||
      onDisk_.journalBytes > onDisk_.archiveBytes / 2 + 16 * kJournalFromBytes) {
    return false;
  }
  Participants participants;
  Messages changed;
  std::vector<size_t> positions;
  std::optional<platform::Date> lastPTTDate;
  bool unread = false;
  std::uint64_t changes = 0;
  std::uint64_t replacements = 0;
  size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    if (wholeListReplacements_ != listReplacements_) return false;  // the list was replaced
    participants = participants_;
    lastPTTDate = lastPTTDate_;
    unread = hasUnread_.load();
    changes = messageChanges_;
    replacements = listReplacements_;
    count = messages_.size();
    const size_t saved = std::min(savedVersions_.size(), count);
    for (size_t i = 0; i < count; ++i) {
      if (i < saved && messages_[i]->version() == savedVersions_[i]) continue;
      changed.push_back(messages_[i]);
      positions.push_back(i);
    }
  }
  for (const auto& m : changed) {
    if (m->needsMediaFiles()) m->saveMediaFiles(id_);
  }
  // Each version is taken before the fields are read: a change in between is written again next time.
  std::vector<std::uint32_t> versions;
  versions.reserve(changed.size());
  for (const auto& m : changed) versions.push_back(m->version());
  const platform::Bytes record = ChatArchive::encodeJournalRecord(participants, changed, lastPTTDate, unread);
  if (record.empty()) return false;
  const auto size = ChatJournal::append(ChatJournal::pathFor(path), onDisk_.mark, onDisk_.journalBytes, record);
  if (!size) return false;
  onDisk_.journalBytes = *size;
  std::lock_guard lock(mutex_);
  savedMessageChanges_ = changes;
  if (listReplacements_ == replacements) {
    savedVersions_.resize(count);
    for (size_t k = 0; k < positions.size(); ++k) savedVersions_[positions[k]] = versions[k];
  }
  return true;
}

bool Chat::writeWhole(const std::filesystem::path& path) {
  State state;
  std::uint64_t changes = 0;
  std::uint64_t replacements = 0;
  {
    std::lock_guard lock(mutex_);
    state = State{id_, dateCreated_, participants_, messages_, lastPTTDate_, hasUnread_.load()};
    changes = messageChanges_;
    replacements = listReplacements_;
  }
  for (const auto& m : state.messages) {
    if (m->needsMediaFiles()) m->saveMediaFiles(id_);
  }
  std::vector<std::uint32_t> versions;
  versions.reserve(state.messages.size());
  for (const auto& m : state.messages) versions.push_back(m->version());
  const platform::Bytes bytes = ChatArchive::encodeState(state);
  if (bytes.empty()) {
    platform::logError(kTag, "cannot encode the archive of chat " + id_);
    return false;
  }
  if (!platform::AtomicFile::write(path, bytes)) return false;
  // The journal extended the archive written before; it names that one, so even left behind it
  // would never be applied to this one.
  ChatJournal::remove(ChatJournal::pathFor(path));
  onDisk_ = OnDisk{true, *ChatJournal::markOf(bytes), bytes.size(), 0};
  std::lock_guard lock(mutex_);
  savedMessageChanges_ = changes;
  wholeListReplacements_ = replacements;
  savedVersions_ = std::move(versions);
  return true;
}

bool Chat::hasUnsavedMessages() const {
  std::lock_guard lock(mutex_);
  return messageChanges_ != savedMessageChanges_;
}

void Chat::leaveArchiveAlone() {
  std::lock_guard lock(mutex_);
  archiveLeftAlone_ = true;
}

bool Chat::isArchiveLeftAlone() const {
  std::lock_guard lock(mutex_);
  return archiveLeftAlone_;
}

bool Chat::deleteSaved() {
  // Waits for a write under way, so that it cannot bring the file back after the removal.
  std::lock_guard file(fileMutex_);
  const auto path = archivePath();
  if (!path) return false;
  onDisk_ = OnDisk{};
  ChatJournal::remove(ChatJournal::pathFor(*path));
  std::error_code ec;
  std::filesystem::remove(*path, ec);
  if (ec) {
    platform::logError(kTag, "cannot remove " + path->string() + ": " + ec.message());
    return false;
  }
  return true;
}

void Chat::markDeleted() {
  std::lock_guard lock(mutex_);
  deleted_ = true;
}

bool Chat::isDeleted() const {
  std::lock_guard lock(mutex_);
  return deleted_;
}

void Chat::deleteMediaFiles() {
  std::lock_guard lock(mutex_);
  if (!ChatFileNames::isValidChatId(id_)) return;
  const auto dir = ChatMediaMessage::getMediaFilesDirectory();
  std::error_code ec;
  std::vector<std::filesystem::path> doomed;
  // Names are collected first and removed afterwards, because the standard leaves open what an
  // iterator sees when its folder changes under it. A folder that cannot be opened sets ec and the
  // loop body never runs.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (ChatFileNames::isMediaFileOfChat(it->path().filename().string(), id_)) doomed.push_back(it->path());
  }
  for (const auto& p : doomed) {
    // A fresh error code for each file lets one failed removal be logged while the rest go on.
    std::error_code rc;
    std::filesystem::remove(p, rc);
    if (rc) platform::logWarning(kTag, "cannot remove " + p.string() + ": " + rc.message());
  }
}

}  // namespace zuvo
