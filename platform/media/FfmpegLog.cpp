/*
 * Silences FFmpeg's process-wide log, setting the level once even with concurrent callers.
 */
#include "platform/media/FfmpegLog.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace zuvo::platform::media {

void quietFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace zuvo::platform::media
