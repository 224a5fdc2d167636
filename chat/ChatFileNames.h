#pragma once
// Names of the files in the folders "chats" and "media". Every name the client builds or reads back
// from an archive goes through here, so nothing from a file or a peer can make a path that leaves
// its folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zuvo {

class ChatFileNames {
public:
  // A chat id as the client makes it: exactly 32 upper-case hexadecimal digits.
  static bool isValidChatId(std::string_view chatId);
  // A plain name inside one folder: not empty, no "/", no "..", no NUL.
  static bool isBareFileName(std::string_view name);

  // "<id>.chat"; nullopt for anything that is not a valid chat id.
  static std::optional<std::string> archiveFileName(std::string_view chatId);
  // The chat id an archive file name claims ("<id>.chat"); nullopt for other names.
  static std::optional<std::string> chatIdOfArchiveFileName(std::string_view name);
  static bool hasArchiveExtension(std::string_view name);

  // A media file of one message: "<chat id>_<message id>.<extension>", the thumbnail
  // "<chat id>_<message id>_thumb.jpg". The chat id keeps messages of different chats that share an
  // id from writing over each other's files. nullopt for an invalid chat id.
  static std::optional<std::string> mediaFileName(std::string_view chatId, std::int32_t messageId,
                                                  std::string_view extension);
  static std::optional<std::string> thumbnailFileName(std::string_view chatId, std::int32_t messageId);
  // Whether a name in "media" belongs to the chat (starts with "<chat id>_").
  static bool isMediaFileOfChat(std::string_view name, std::string_view chatId);

  // A temporary file of an atomic write that was never renamed (".<name>.tmp-XXXXXX").
  static bool isTemporaryFileName(std::string_view name);
};

}  // namespace zuvo
