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
#include <memory>
#include <optional>
#include <span>
#include <string_view>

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
  // The payload of an archive whose header and checksum are right (the bytes decode() decodes).
  static std::optional<std::span<const std::uint8_t>> payloadOf(std::span<const std::uint8_t> bytes);
};

// Writes an archive piece by piece, for encoders of large trees that would rather not build the
// whole Value tree first: the bytes are those encode() gives for the same tree, provided dictionary
// keys are written in the order ValueDict keeps them (byte order) and each count matches what
// follows it.
class KeyedArchiveWriter {
public:
  KeyedArchiveWriter();
  ~KeyedArchiveWriter();
  KeyedArchiveWriter(const KeyedArchiveWriter&) = delete;
  KeyedArchiveWriter& operator=(const KeyedArchiveWriter&) = delete;

  void beginDict(std::size_t count);
  void beginArray(std::size_t count);
  void key(std::string_view key);
  // One whole value (`depth`: its nesting depth, the root's entries being 1).
  void value(const Value& value, int depth);
  void dict(const ValueDict& dict, int depth);
  // The archive bytes, header included; empty when something could not be stored.
  Bytes finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// Reads a payload in place, one value at a time, for decoders that build their own objects: no
// Value tree, texts as views into the bytes. It checks as decode() does: every length and count
// against the bytes left and the nesting depth; a reader that takes dictionaries apart itself
// checks their keys for repeats (skipValue() does for what it skips). A read of the wrong kind
// returns false and consumes nothing.
class KeyedArchiveReader {
public:
  enum class Kind : std::uint8_t { Null, False, True, Int, Double, Text, Bytes, Date, Array, Dict, Bad };

  explicit KeyedArchiveReader(std::span<const std::uint8_t> payload) : in_(payload) {}

  bool atEnd() const { return pos_ == in_.size(); }
  Kind peek() const;
  bool readNull();
  bool readBool(bool& value);
  bool readInt(std::int64_t& value);
  bool readDate(double& secondsSince1970);
  bool readText(std::string_view& text);
  // The tag and the count; the elements (or key and value pairs) follow.
  bool beginArray(std::uint32_t& count);
  bool beginDict(std::uint32_t& count);
  bool readKey(std::string_view& key);
  // Any one value, read whole and checked; `depth` is its nesting depth (the root's entries are 1).
  bool skipValue(int depth);

private:
  size_t remaining() const { return in_.size() - pos_; }
  bool u32(std::uint32_t& v);
  bool u64(std::uint64_t& v);
  bool blob(std::string_view& out);

  std::span<const std::uint8_t> in_;
  size_t pos_ = 0;
};

}  // namespace zuvo::platform
