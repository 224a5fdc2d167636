#pragma once
// Where a new voice note is recorded: "<new UUID>.zvm" in the home folder's temporary folder
// (which is made when it is missing).

#include <filesystem>

namespace zuvo {

std::filesystem::path newVoiceNotePath();

// Removes every voice-note recording left in the temporary folder: a recording is sent from its
// bytes, so at start none is needed any more (one stopped and not sent, or cut off by a kill).
// Returns how many were removed.
size_t removeLeftoverVoiceNotes();

}  // namespace zuvo
