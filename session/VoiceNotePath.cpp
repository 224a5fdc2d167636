/*
 * Joins a fresh UUID name to the temporary folder; the file itself is not created.
 */
#include "session/VoiceNotePath.h"

#include "platform/base/Uuid.h"
#include "platform/foundation/HomeFolder.h"

namespace zuvo {

std::filesystem::path newVoiceNotePath() {
  const auto tmp = platform::HomeFolder::current().tmpPath();
  std::error_code ec;
  // With an error_code this call does not throw, so a path is returned even on failure.
  std::filesystem::create_directories(tmp, ec);
  return tmp / (platform::newUuidString() + ".zvm");
}

}  // namespace zuvo
