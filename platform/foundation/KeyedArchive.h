#pragma once
// Keyed archives: a Value tree with a dictionary at its root, stored in our own binary format.
//
//   offset 0   4 bytes  magic "ZVKA"
//          4   2 bytes  format version (big-endian), currently 1
//          6   4 bytes  payload length (big-endian)
//         10   4 bytes  CRC-32 (IEEE) of bytes 4..9 and the payload (big-endian)
//         14   payload  one encoded value (the root dictionary), nothing after it
//
// A value is a tag byte and its body: 0 null, 1 false, 2 true, 3 int (8 bytes), 4 double (8 bytes,
// IEEE 754), 5 text and 6 bytes (4-byte length, then the bytes), 7 date (8-byte double, seconds since
// 1970), 8 array (4-byte count, then the values), 9 dictionary (4-byte count, then per entry a
// 4-byte key length, the key and the value). All numbers big-endian.
//
// Decoding takes any bytes: a damaged, truncated or foreign input gives nullopt, never a crash; no
// length or count read from the input is trusted before the bytes behind it are there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/base/Value.h"

namespace zuvo::platform {

class KeyedArchive {
public:
  static constexpr std::uint16_t kFormatVersion = 1;
  static constexpr size_t kHeaderSize = 14;
  static constexpr int kMaxDepth = 128;  // nesting deeper than this is refused on both sides

  // The archive bytes; empty when the tree cannot be stored (nested too deep, or over 4 GiB).
  static Bytes encode(const ValueDict& root);
  static std::optional<ValueDict> decode(std::span<const std::uint8_t> bytes);
  // The value decoder alone, on a payload without header and checksum (the fuzz target's entry).
  static std::optional<ValueDict> decodePayload(std::span<const std::uint8_t> payload);

  // encode() written atomically to `path`; false (with a log line) on failure.
  static bool writeFile(const std::filesystem::path& path, const ValueDict& root);
  // decode() of the file's bytes; nullopt for an absent, unreadable or undecodable file.
  static std::optional<ValueDict> readFile(const std::filesystem::path& path);

  static std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
};

}  // namespace zuvo::platform
