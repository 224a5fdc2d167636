#pragma once
// Names and keys of the notifications the control channel posts on the default centre.

#include <string_view>

namespace zuvo::control_notifications {

// At the start of every connection cycle while no push-to-talk session runs.
inline constexpr std::string_view kConnecting = "Connecting";
// When a cycle reaches the connected state.
inline constexpr std::string_view kConnected = "Connected";
// A session answer named peers that do not use the service; the text for the user is under the key.
inline constexpr std::string_view kContactsNotOnZuvo = "ContactsNotOnZuvo";
inline constexpr std::string_view kPeerRecommendationMsgKey = "PeerRecommendationMsgKey";

}  // namespace zuvo::control_notifications
