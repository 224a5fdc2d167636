#pragma once
// The state of a chat message as the archives store it. The numbers are not in the order of a
// message's life: an outgoing message goes New -> InTransit -> Delivered, or Unconfirmed when no
// acknowledgement came (a late one still makes it Delivered). Incoming messages are Received.

#include <cstdint>

namespace zuvo {

enum class ChatMessageStatus : std::int32_t {
  New = 0,
  Delivered = 1,
  Received = 1,
  InTransit = 2,
  Unconfirmed = 3,
};

}  // namespace zuvo
