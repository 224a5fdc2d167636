#pragma once
// Loading every chat archive of the folder "chats" at start.
//
// - Leftover temporary files of interrupted atomic writes are removed (in "chats" and "media").
// - Only regular files whose names end in ".chat" are read; other files are left alone.
// - An archive that cannot be decoded into a chat is renamed aside to
//   "<name>.damaged-<UTC time stamp>" (kept, never loaded, never written over by a later save).
// - A chat is registered under the id inside its archive. When two files hold the same id, the
//   one named "<id>.chat" (the file the client writes) wins over any other; among misnamed ones
//   the last in name order wins.
// - An archive "<id>.chat" that exists but cannot be read (an I/O or permission error) is left as it
//   is; its id is reported, so that no new chat of the same people writes over it.
// - Thumbnails of the loaded messages are read from their files.

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "chat/Chat.h"

namespace zuvo {

class ChatArchiveFolder {
public:
  // `unreadableIds`, when given, receives the ids of the archives that could not be read.
  static std::map<std::string, std::shared_ptr<Chat>> loadAll(const std::filesystem::path& chatsFolder,
                                                              const std::filesystem::path& mediaFolder,
                                                              std::set<std::string>* unreadableIds = nullptr);
  // Removes the temporary files of unfinished atomic writes in a folder.
  static void removeTemporaryFiles(const std::filesystem::path& folder);
  // Renames a damaged file to a name no earlier damaged copy has taken; the new path, or empty.
  static std::filesystem::path moveAside(const std::filesystem::path& path);
};

}  // namespace zuvo
