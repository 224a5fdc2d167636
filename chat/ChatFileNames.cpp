/*
 * Builds the names of chat archives and media files and recognises them again, by string checks
 * alone and without looking at the disk. The functions that build a name return nullopt unless
 * isValidChatId accepts the id, and chatIdOfArchiveFileName undoes archiveFileName under the same
 * check. No state is kept, so calls need no order or lock.
 */
#include "chat/ChatFileNames.h"

#include "platform/foundation/AtomicFile.h"

namespace zuvo {
namespace {

constexpr std::string_view kArchiveExtension = ".chat";
constexpr size_t kChatIdLength = 32;

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

bool ChatFileNames::isValidChatId(std::string_view chatId) {
  if (chatId.size() != kChatIdLength) return false;
  for (char c : chatId) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

bool ChatFileNames::isBareFileName(std::string_view name) {
  // The search for ".." covers the whole name, so "a..b" is refused too; a lone "." needs its own
  // test.
  return !name.empty() && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && name != ".";
}

std::optional<std::string> ChatFileNames::archiveFileName(std::string_view chatId) {
  if (!isValidChatId(chatId)) return std::nullopt;
  return std::string(chatId) + std::string(kArchiveExtension);
}

std::optional<std::string> ChatFileNames::chatIdOfArchiveFileName(std::string_view name) {
  if (!hasArchiveExtension(name)) return std::nullopt;
  // The extension test keeps this subtraction from wrapping. A 37-character name leaves 32 for the
  // id; ".chat" alone leaves an empty id, refused below.
  const std::string_view id = name.substr(0, name.size() - kArchiveExtension.size());
  if (!isValidChatId(id)) return std::nullopt;
  return std::string(id);
}

bool ChatFileNames::hasArchiveExtension(std::string_view name) { return endsWith(name, kArchiveExtension); }

std::optional<std::string> ChatFileNames::mediaFileName(std::string_view chatId, std::int32_t messageId,
                                                        std::string_view extension) {
  if (!isValidChatId(chatId)) return std::nullopt;
  return std::string(chatId) + "_" + std::to_string(messageId) + "." + std::string(extension);
}

std::optional<std::string> ChatFileNames::thumbnailFileName(std::string_view chatId, std::int32_t messageId) {
  if (!isValidChatId(chatId)) return std::nullopt;
  return std::string(chatId) + "_" + std::to_string(messageId) + "_thumb.jpg";
}

bool ChatFileNames::isMediaFileOfChat(std::string_view name, std::string_view chatId) {
  // With a 32-character id the name needs at least 34 characters, so index 32 is in range and
  // something follows the underscore.
  return isValidChatId(chatId) && name.size() > chatId.size() + 1 && name.substr(0, chatId.size()) == chatId &&
         name[chatId.size()] == '_';
}

bool ChatFileNames::isTemporaryFileName(std::string_view name) {
  return platform::AtomicFile::isTemporaryName(name);
}

}  // namespace zuvo
