#pragma once
// What the control stand-in tells the media relay about the sessions it runs. Members are user keys
// ("countryCode#phoneNumber"), the same text a client puts in its punch datagrams. A relay may give
// each session a port of its own, which the control stand-in names in the session's answer and
// invitations: a member then joins the session by punching that port, and only those who joined
// hear it.

#include <cstdint>
#include <string>
#include <vector>

namespace zuvo::services {

class MediaSessions {
public:
  virtual ~MediaSessions() = default;
  // A session starts with these members (requester first); datagrams of one member go to the others.
  // Returns the session's own port, or 0 when it has none (the relay's shared port serves it).
  virtual std::uint16_t openSession(std::int32_t sessionId, const std::vector<std::string>& members) = 0;
  // The session ends: each member gets an empty datagram (which ends the session on the client),
  // unless the member has joined a newer session since, and the session is forgotten.
  virtual void endSession(std::int32_t sessionId) = 0;
  // The session is forgotten without telling its members.
  virtual void forgetSession(std::int32_t sessionId) = 0;
};

}  // namespace zuvo::services
