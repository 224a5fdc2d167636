#include "session/MediaSessionFactory.h"

namespace zuvo {

MediaSessionFactory defaultMediaSessionFactory() { return {}; }

}  // namespace zuvo
