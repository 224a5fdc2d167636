/*
 * Supplies new session managers with mediaSessionFactory()'s result as their default factory.
 */
#include "session/MediaSessionFactory.h"

#include "session/MediaSession.h"

namespace zuvo {

MediaSessionFactory defaultMediaSessionFactory() { return mediaSessionFactory(); }

}  // namespace zuvo
