#pragma once
// Durable whole-file replacement: the new content goes to a temporary file in the same folder, is
// flushed to disk, renamed over the target and the folder entry is flushed too. A crash at any point
// leaves either the old file or the new one, never a mix; a failed write leaves no temporary behind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zuvo::platform {

class AtomicFile {
public:
  // Replaces `path` with `bytes`. New files get mode 0600 (they may hold secrets). Returns false,
  // with a log line naming the path (never the content), when any step fails.
  static bool write(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
  static bool write(const std::filesystem::path& path, std::string_view text);

  // Same without any log line, for use while the process is shutting down.
  static bool writeQuietly(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

  // Reads a whole file; nullopt when it is absent or unreadable. Files larger than `maxBytes` are
  // refused (nullopt) without being read.
  // Renames a damaged file out of the way to "<name>.damaged-<UTC time stamp>" (with "-1", "-2", ...
  // when that name is taken, links included), so it is kept and never overwritten. Returns the new
  // path, or an empty path when the rename failed.
  static std::filesystem::path moveAside(const std::filesystem::path& path);

  static std::optional<std::string> read(const std::filesystem::path& path, std::uintmax_t maxBytes = std::uintmax_t(1)
                                                                                                      << 32);

  // Reads a whole file, telling an absent file, one that cannot be read (I/O or permission error,
  // not a regular file) and one larger than `maxBytes` apart from each other.
  enum class ReadStatus { Read, Absent, Unreadable, TooLarge };
  struct ReadResult {
    ReadStatus status = ReadStatus::Absent;
    std::string text;
    std::string error;  // what failed, for a log line (never the content)
  };
  static ReadResult readChecked(const std::filesystem::path& path, std::uintmax_t maxBytes = std::uintmax_t(1) << 32);

  // Whether `name` is the temporary of a write that never reached its rename
  // (".<name>.tmp-XXXXXX", as made by write()).
  static bool isTemporaryName(std::string_view name);
  // Removes such left-over temporaries from `folder` (not its subfolders); a process killed in the
  // middle of a write leaves one behind, each a readable copy of the data. Returns how many went.
  static std::size_t sweepTemporaries(const std::filesystem::path& folder);
  // Removes the regular files of `folder` (not its subfolders) whose names `leftover` picks: what an
  // ended process left half done. Returns how many went.
  static std::size_t removeLeftovers(const std::filesystem::path& folder,
                                     const std::function<bool(std::string_view name)>& leftover);
  // Flushes `folder` itself, so that a file made or renamed in it stays after a crash.
  static bool syncFolder(const std::filesystem::path& folder);
};

}  // namespace zuvo::platform
