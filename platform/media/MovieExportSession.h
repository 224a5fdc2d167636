#pragma once
// Pass-through export of a movie into a 3GPP file: the streams are copied, not re-encoded, into the
// 3GPP container, each with its display matrix (the rotation of a phone's portrait video). The export runs
// asynchronously on a global work queue and calls its completion there, once, with whether the output file was made.
// The output is written beside the target and renamed into place, so a reader never sees a half-written file.

#include <filesystem>
#include <functional>

namespace zuvo::platform::media {

class MovieExportSession {
public:
  // Synchronous form (the queue runs this): true when `target` now holds the export.
  static bool exportPassthrough3gp(const std::filesystem::path& source, const std::filesystem::path& target);
  static void exportAsynchronously(std::filesystem::path source, std::filesystem::path target,
                                   std::function<void(bool ok)> completion);
  // Removes the half-written exports (".partial") an ended process left in `folder`; run before any
  // export starts. Returns how many were removed.
  static size_t removeUnfinishedExports(const std::filesystem::path& folder);
};

}  // namespace zuvo::platform::media
