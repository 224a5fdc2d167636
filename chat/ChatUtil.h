#pragma once
// The people of a chat message or call, from its sender and recipients: every recipient that is not
// the user, in order, then the sender. The result goes to ChatManager::chatWithParticipantNumbers,
// so the recipient of a two-person message finds the chat of the sender alone, and each member of a
// group the chat of all the others. Class operations only; any thread.

#include <optional>
#include <string>
#include <vector>

#include "ProtoBuf/ZuvoMessages.pb.h"

namespace zuvo {

class ChatUtil {
public:
  using GlobalizedNumbers = google::protobuf::RepeatedPtrField<wire::control::GlobalizedNumber>;

  // Wire numbers: `phoneNumber` of each.
  static std::vector<std::string> destinationStringsWithSource(const wire::control::GlobalizedNumber& source,
                                                               const GlobalizedNumbers& destinations);
  // Number strings (a push payload's).
  static std::vector<std::string> destinationStringsWithNSSource(const std::string& source,
                                                                 const std::vector<std::string>& destinations);

  // Whether `number` is the user's own, both sides in the stripped form (a recipient written with
  // the country code or punctuation is still recognised). False while no own number is stored.
  static bool isOwnNumber(const std::string& number, const std::optional<std::string>& ownNumber);
};

}  // namespace zuvo
