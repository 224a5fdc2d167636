/*
 * Turns a folder of archive files into a map from chat id to chat. Leftover temporaries go first;
 * then the archives are read one by one in name order, which settles which file wins when two hold
 * the same id. Only when that is settled are journals folded into their archives and thumbnails
 * loaded. It has to run before anything saves into these folders, since the temporary of a write
 * still under way would be removed like a leftover.
 */
#include "chat/ChatArchiveFolder.h"

#include <algorithm>
#include <set>
#include <vector>

#include "chat/ChatArchive.h"
#include "chat/ChatFileNames.h"
#include "chat/ChatJournal.h"
#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"

namespace zuvo {
namespace {

constexpr std::string_view kTag = "ChatArchiveFolder";

// The names of a folder's entries in name order; empty when it cannot be listed.
std::vector<std::string> sortedNames(const std::filesystem::path& folder) {
  // The names are gathered before a caller acts on them, so files can be removed or renamed
  // without disturbing a running directory iterator. An error part way through ends the loop and
  // keeps the names read so far.
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) platform::logWarning(kTag, "cannot list " + folder.string() + ": " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

bool isRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  // symlink_status doesn't follow links, so a symbolic link is refused even when it points to a
  // regular file.
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

}  // namespace

void ChatArchiveFolder::removeTemporaryFiles(const std::filesystem::path& folder) {
  for (const auto& name : sortedNames(folder)) {
    if (!ChatFileNames::isTemporaryFileName(name) || !isRegularFile(folder / name)) continue;
    std::error_code ec;
    std::filesystem::remove(folder / name, ec);
    if (ec) {
      platform::logWarning(kTag, "cannot remove leftover " + name + ": " + ec.message());
    } else {
      platform::logInfo(kTag, "removed leftover " + name);
    }
  }
}

std::filesystem::path ChatArchiveFolder::moveAside(const std::filesystem::path& path) {
  return platform::AtomicFile::moveAside(path);
}

std::map<std::string, std::shared_ptr<Chat>> ChatArchiveFolder::loadAll(const std::filesystem::path& chatsFolder,
                                                                        const std::filesystem::path& mediaFolder,
                                                                        std::set<std::string>* unreadableIds) {
  removeTemporaryFiles(chatsFolder);
  removeTemporaryFiles(mediaFolder);

  std::map<std::string, std::shared_ptr<Chat>> chats;
  std::set<std::string> fromOwnFile;         // ids whose chat came from "<id>.chat"
  std::vector<std::shared_ptr<Chat>> folds;  // chats read with a journal
  for (const auto& name : sortedNames(chatsFolder)) {
    if (!ChatFileNames::hasArchiveExtension(name)) continue;
    const std::filesystem::path path = chatsFolder / name;
    if (!isRegularFile(path)) {
      platform::logWarning(kTag, "skipping " + name + ": not a regular file");
      continue;
    }
    auto result = ChatArchive::readFile(path);
    if (result.status == ChatArchive::ReadResult::Status::Unreadable) {
      platform::logError(kTag, "skipping " + name + ": it cannot be read; it is left alone and not written over");
      // Nothing was decoded, so the file name is the only source for the id; a misnamed file has
      // none to report.
      const auto id = ChatFileNames::chatIdOfArchiveFileName(name);
      if (id && unreadableIds) unreadableIds->insert(std::string(*id));
      continue;
    }
    if (result.status == ChatArchive::ReadResult::Status::Damaged) {
      const auto aside = moveAside(path);
      if (aside.empty()) {
        platform::logError(kTag, "skipping damaged " + name + "; it cannot be moved aside");
      } else {
        platform::logError(kTag, "skipping damaged " + name + "; kept as " + aside.filename().string());
      }
      continue;
    }
    const std::string id = result.chat->Id();
    const bool ownFile = ChatFileNames::chatIdOfArchiveFileName(name) == id;
    // Take copies "1.chat" and "2.chat" of the chat whose own file is "F0….chat": 2 replaces 1,
    // the own file replaces 2, and a later "copy.chat" stops here.
    if (!ownFile && fromOwnFile.count(id)) {
      platform::logInfo(kTag, "ignoring " + name + ": " + id + ".chat holds the same chat");
      continue;
    }
    if (ownFile) fromOwnFile.insert(id);
    if (result.staleJournal && ownFile) ChatJournal::remove(ChatJournal::pathFor(path));
    // Folding writes to the chat's archivePath(), so that must be the very file read here. The
    // pointer is copied before the move below empties result.chat.
    if (result.journalRecords > 0 && ownFile && result.chat->archivePath() == path) folds.push_back(result.chat);
    chats[id] = std::move(result.chat);
  }
  // Journals read are folded into their archives, so that every start begins with none.
  for (const auto& chat : folds) {
    if (chats.count(chat->Id()) && chats.at(chat->Id()) == chat) chat->foldJournal();
  }
  for (const auto& [id, chat] : chats) {
    // Done last, so chats that lost to another file cost no thumbnail reads.
    for (const auto& m : chat->messages()) m->loadMediaThumbnailsFromFiles();
  }
  return chats;
}

}  // namespace zuvo
