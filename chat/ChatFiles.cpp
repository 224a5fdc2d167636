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

bool Chat::save() {
  std::lock_guard lock(mutex_);
  if (deleted_) {
    platform::logInfo(kTag, "not saving deleted chat " + id_);
    return false;
  }
  const auto path = archivePath();
  if (!path) {
    platform::logError(kTag, "refusing to save a chat whose id is not a chat id");
    return false;
  }
  for (const auto& m : messages_) {
    if (m->needsMediaFiles()) m->saveMediaFiles(id_);
  }
  const State state{id_, dateCreated_, participants_, messages_, lastPTTDate_, hasUnread_.load()};
  return platform::KeyedArchive::writeFile(*path, ChatArchive::chatDictionary(state));
}

bool Chat::deleteSaved() {
  std::lock_guard lock(mutex_);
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
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (ChatFileNames::isMediaFileOfChat(it->path().filename().string(), id_)) doomed.push_back(it->path());
  }
  for (const auto& p : doomed) {
    std::error_code rc;
    std::filesystem::remove(p, rc);
    if (rc) platform::logWarning(kTag, "cannot remove " + p.string() + ": " + rc.message());
  }
}

}  // namespace zuvo
