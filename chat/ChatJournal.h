#pragma once
// The journal beside a chat archive: "<archive>.journal", the changes saved since the archive was
// written, so that a save of a long chat costs what changed rather than the whole chat.
//
//   offset 0   4 bytes  magic "ZVCJ"
//          4   2 bytes  format version (big-endian), currently 1
//          6   8 bytes  the archive it extends: bytes 6..13 of that archive (payload length, CRC-32)
//         14   records  each a whole keyed archive (its own header, length and checksum)
//
// A journal names the archive it extends, so one left beside a newer archive (a process ended
// between writing the archive and removing the journal) is never applied to it. Records are read
// up to the first one that is incomplete or damaged: a process killed at any byte of an append
// leaves the records before it readable, and nothing of the one it was writing (that one was not
// yet flushed, so nothing acknowledged depended on it).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zuvo {

class ChatJournal {
public:
  static constexpr std::size_t kHeaderSize = 14;
  // The bytes of an archive's header that tell it apart: its payload length and checksum.
  using ArchiveMark = std::array<std::uint8_t, 8>;

  static std::filesystem::path pathFor(const std::filesystem::path& archivePath);
  // The mark of archive bytes; nullopt when they are too short to have a header.
  static std::optional<ArchiveMark> markOf(std::span<const std::uint8_t> archiveBytes);

  // Writes `record` at `offset` (the end of the good records; 0 starts the journal anew with its
  // header), drops anything after it and flushes the file to disk. The journal's new length, or
  // nullopt (with a log line) when a step failed.
  static std::optional<std::uint64_t> append(const std::filesystem::path& journalPath, const ArchiveMark& mark,
                                             std::uint64_t offset, std::span<const std::uint8_t> record);

  struct Contents {
    enum class Status { Absent, Stale, Read };
    Status status = Status::Absent;                      // Stale: it extends another archive, or its header is damaged
    std::string bytes;                                   // the file, which `records` point into
    std::vector<std::span<const std::uint8_t>> records;  // the payloads of the good records, in order
    std::uint64_t goodBytes = 0;                         // the length of the header and good records
  };
  static Contents read(const std::filesystem::path& journalPath, const ArchiveMark& mark);
  // The same on the bytes of a journal (status Stale or Read).
  static Contents parse(std::string bytes, const ArchiveMark& mark);

  // Removes the journal; true when it is gone (also when there was none).
  static bool remove(const std::filesystem::path& journalPath);
};

}  // namespace zuvo
