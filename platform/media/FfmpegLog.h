#pragma once
// FFmpeg's own log goes to stderr at its "info" level by default; the client keeps it to errors that
// are not about the input (which is outside data and may well be broken).

namespace zuvo::platform::media {

void quietFfmpegLog();

}  // namespace zuvo::platform::media
