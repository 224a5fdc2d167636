#pragma once
// How the session manager makes the media session of each start. The session thread calls the
// factory with the parameters its start was given; the manager installs the session it returns,
// runs it on that thread and frees it there.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/MediaSessionInterface.h"

namespace zuvo {

class SessionManagerImpl;

// One start, handed to its own session thread when the thread is spawned.
struct MediaSessionParams {
  std::string host;                                              // the media server, dotted IPv4 text
  std::int32_t port = 0;                                         // its UDP port
  std::shared_ptr<const std::vector<std::string>> destinations;  // never null
  bool userDidInitiateSession = false;
  // The start's generation: a session ending itself (the silence rule) passes it to
  // SessionManagerImpl::stopSessionGeneration() so that it never stops a newer session.
  std::uint64_t generation = 0;
};

// Makes the session of one start; nullptr when it cannot. `manager` outlives the session (its
// flags: buttonDown, restartPlayer, isUserInitiatedImpl).
using MediaSessionFactory = std::function<std::unique_ptr<MediaSessionInterface>(SessionManagerImpl& manager,
                                                                                 const MediaSessionParams& params)>;

// The factory of the process's session manager: makes the real media session (MediaSession.h).
MediaSessionFactory defaultMediaSessionFactory();

}  // namespace zuvo
