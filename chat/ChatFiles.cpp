// The archive file of a chat and the removal of its files.
#include "chat/Chat.h"
#include "chat/ChatArchive.h"
#include "chat/ChatFileNames.h"
#include "platform/base/Log.h"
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

// Takes fileMutex_ for the whole write and mutex_ only for the snapshot and the final bookkeeping,
// so readers of the chat do not wait for the disk. Any new path that needs both locks must take
// them in this order.
bool Chat::save() {
  // One write of this chat at a time; the list is copied under its lock and written without it.
  std::lock_guard file(fileMutex_);
  State state;
  std::uint64_t changes = 0;
  {
    std::lock_guard lock(mutex_);
    if (deleted_) {
      platform::logInfo(kTag, "not saving deleted chat " + id_);
      return false;
    }
    if (archiveLeftAlone_) {
      platform::logError(kTag, "not saving chat " + id_ + ": its archive exists but could not be read; it is left alone");
      return false;
    }
    state = State{id_, dateCreated_, participants_, messages_, lastPTTDate_, hasUnread_.load()};
    // Taken under the same lock as the list, so the number describes exactly the messages copied.
    // If it is 5 here and an addition makes it 6 during the write, 5 is recorded as saved and
    // hasUnsavedMessages() stays true.
    changes = messageChanges_;
  }
  const auto path = archivePath();
  if (!path) {
    platform::logError(kTag, "refusing to save a chat whose id is not a chat id");
    return false;
  }
  for (const auto& m : state.messages) {
    if (m->needsMediaFiles()) m->saveMediaFiles(id_);
  }
  // A failed write returns before savedMessageChanges_ moves, so the messages still count as
  // unsaved and a later save writes them.
  if (!platform::KeyedArchive::writeFile(*path, ChatArchive::chatDictionary(state))) return false;
  std::lock_guard lock(mutex_);
  savedMessageChanges_ = changes;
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

// Removing a file that does not exist sets no error, so a chat that was never saved also gives
// true. Call markDeleted() first: a save waiting on fileMutex_ then sees the mark and stops, where
// otherwise it would write the archive again after the removal.
bool Chat::deleteSaved() {
  // Waits for a write under way, so that it cannot bring the file back after the removal.
  std::lock_guard file(fileMutex_);
  const auto path = archivePath();
  if (!path) return false;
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
