#include "session/VoiceNotePath.h"

#include "platform/base/Uuid.h"
#include "platform/foundation/HomeFolder.h"

namespace zuvo {

std::filesystem::path newVoiceNotePath() {
  const auto tmp = platform::HomeFolder::current().tmpPath();
  std::error_code ec;
  std::filesystem::create_directories(tmp, ec);
  return tmp / (platform::newUuidString() + ".zvm");
}

size_t removeLeftoverVoiceNotes() {
  std::error_code ec;
  std::filesystem::directory_iterator it(platform::HomeFolder::current().tmpPath(), ec);
  size_t removed = 0;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code fileError;
    if (it->path().extension() == ".zvm" && it->is_regular_file(fileError) &&
        std::filesystem::remove(it->path(), fileError)) {
      ++removed;
    }
  }
  return removed;
}

}  // namespace zuvo
