#pragma once
// Where a new voice note is recorded: "<new UUID>.zvm" in the home folder's temporary folder
// (which is made when it is missing).

#include <filesystem>

namespace zuvo {

std::filesystem::path newVoiceNotePath();

}  // namespace zuvo
