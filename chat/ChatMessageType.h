#pragma once
// The kind of a chat message as the model and the archives store it, and its code on the wire
// (`mediaType` of a ChatMessage).

#include <cstdint>
#include <optional>

namespace zuvo {

// Stored as a plain 32-bit value: an archive may hold a kind this client does not know.
enum class ChatMessageType : std::int32_t {
  Text = 0,
  Image = 1,
  Video = 2,
  VoiceNote = 3,
};

inline constexpr std::int32_t kWireMediaTypeText = 0;
inline constexpr std::int32_t kWireMediaTypeVoiceNote = 11;
inline constexpr std::int32_t kWireMediaTypeImage = 20;
inline constexpr std::int32_t kWireMediaTypeVideo = 30;

// The kind of a received message: no code, 0 or -1 is a text; 20 an image, 30 a video, 11 a voice
// note; any other code is not handled (nullopt).
constexpr std::optional<ChatMessageType> chatMessageTypeForWireMediaType(std::optional<std::int32_t> mediaType) {
  if (!mediaType || *mediaType == kWireMediaTypeText || *mediaType == -1) return ChatMessageType::Text;
  switch (*mediaType) {
    case kWireMediaTypeImage: return ChatMessageType::Image;
    case kWireMediaTypeVideo: return ChatMessageType::Video;
    case kWireMediaTypeVoiceNote: return ChatMessageType::VoiceNote;
    default: return std::nullopt;
  }
}

// The code a message is sent with: 0 for a text; for media 30 for a video, 11 for a voice note and
// 20 for every other kind.
constexpr std::int32_t wireMediaTypeForChatMessageType(ChatMessageType type) {
  switch (type) {
    case ChatMessageType::Text: return kWireMediaTypeText;
    case ChatMessageType::Video: return kWireMediaTypeVideo;
    case ChatMessageType::VoiceNote: return kWireMediaTypeVoiceNote;
    default: return kWireMediaTypeImage;
  }
}

}  // namespace zuvo
