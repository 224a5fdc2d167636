/*
 * Pins down the binary format of KeyedArchive, from encoding and decoding in memory to files on
 * disk. Good archives must come back equal, and damaged ones must decode to nothing. Damage is
 * tested at two depths: raw changes are stopped by the header and checksum, while payloads built
 * by hand are sealed with a correct checksum so that they reach the value decoder itself. The
 * helpers at the top supply the sample data and do that sealing.
 */
#include "platform/foundation/KeyedArchive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/support/TempDir.h"

using namespace zuvo::platform;
using zuvo::testing::TempDir;

namespace {

// Mixes text, date, boolean, bytes, integer, double, null, array and dictionary, with an empty
// key, an empty array and an empty dictionary as edge cases. The integer is -(2^53 + 1), which a
// double cannot hold, so any detour through floating point would change it.
ValueDict sampleChat() {
  ValueDict message{{"text", Value("h\xC3\xA9llo %@")},
                    {"sent", Value(Date{1767225600.5})},
                    {"delivered", Value(false)},
                    {"thumbnail", Value(Bytes{0, 1, 2, 0xff})},
                    {"size", Value(-9007199254740993LL)},
                    {"ratio", Value(0.1)},
                    {"none", Value()}};
  return ValueDict{{"Id", Value("C0FFEE")},
                   {"participants", Value::array({"us#5551234", "gb#7700900"})},
                   {"messages", Value(ValueArray{Value(message), Value(ValueDict{})})},
                   {"", Value(ValueArray{})},
                   {"unread", Value(3)}};
}

std::optional<ValueDict> decode(const Bytes& b) { return KeyedArchive::decode(b); }

// Rewrites the CRC so that a payload change passes the checksum and reaches the value decoder.
Bytes resealed(Bytes b) {
  // The checksum runs over bytes 4 to 9, the version and the payload length, and then over the
  // payload. The second call continues from the first result. The magic and the checksum field
  // itself stay outside.
  const std::uint32_t crc = KeyedArchive::crc32(std::span(b).subspan(4, 6));
  const std::uint32_t full = KeyedArchive::crc32(std::span(b).subspan(KeyedArchive::kHeaderSize), crc);
  // Stored with the high byte first: i = 0 shifts by 24 and fills byte 10, i = 3 shifts by 0 and
  // fills byte 13.
  for (int i = 0; i < 4; ++i) b[10 + i] = static_cast<std::uint8_t>(full >> (24 - 8 * i));
  return b;
}

// Builds a whole archive around any payload: four bytes of magic, two of version, four of length
// and four of checksum. A payload of 5 bytes gets the length bytes 0, 0, 0, 5. The checksum starts
// as zeros and is filled in last, since it covers the length.
Bytes withPayload(const Bytes& payload) {
  Bytes b = {'Z', 'V', 'K', 'A', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  const auto n = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) b[6 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  b.insert(b.end(), payload.begin(), payload.end());
  return resealed(b);
}

}  // namespace

TEST(KeyedArchiveTest, RoundTripKeepsEveryTypeExactly) {
  const ValueDict root = sampleChat();
  const Bytes bytes = KeyedArchive::encode(root);
  ASSERT_GT(bytes.size(), KeyedArchive::kHeaderSize);
  EXPECT_EQ(std::memcmp(bytes.data(), "ZVKA", 4), 0);
  auto back = decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, root);
  EXPECT_EQ(decode(KeyedArchive::encode({})), ValueDict{});

  // A dictionary that looks like the JSON date form stays a dictionary.
  const ValueDict lookalike{{"d", Value::dict({{"$date", Value(5)}})}};
  EXPECT_EQ(decode(KeyedArchive::encode(lookalike)), lookalike);

  // NaN is not equal to itself, so comparing whole dictionaries would fail even after a correct
  // round trip.
  auto nan = decode(KeyedArchive::encode({{"x", Value(std::nan(""))}}));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan->at("x").asDouble()));
}

TEST(KeyedArchiveTest, CrcIsTheStandardOne) {
  const char* text = "123456789";
  EXPECT_EQ(KeyedArchive::crc32(std::span(reinterpret_cast<const std::uint8_t*>(text), 9)), 0xCBF43926u);
}

TEST(KeyedArchiveTest, DamagedTruncatedOrForeignInputDecodesToNothing) {
  const Bytes good = KeyedArchive::encode(sampleChat());
  ASSERT_TRUE(decode(good));
  struct Case {
    std::string what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  // The header still announces a payload of which no byte follows.
  cases.push_back({"header only", Bytes(good.begin(), good.begin() + KeyedArchive::kHeaderSize)});
  for (size_t cut : {size_t(1), size_t(5), good.size() / 2, good.size() - 1}) {
    cases.push_back({"truncated to " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut)});
  }
  Bytes extended = good;
  extended.push_back(0);
  cases.push_back({"trailing byte", extended});
  Bytes magic = good;
  magic[0] = 'X';
  cases.push_back({"wrong magic", magic});
  Bytes version = good;
  version[5] = 2;
  // Sealed again so that the checksum fits and the version number alone is the reason for the
  // refusal.
  cases.push_back({"wrong version", resealed(version)});
  cases.push_back({"JSON text", Bytes{'{', '"', 'a', '"', ':', '1', '}'}});
  // Every single flipped bit, in the header and in the payload, is caught.
  for (size_t i = 0; i < good.size(); ++i) {
    Bytes flipped = good;
    // Inverts one bit in each byte in turn. The magic lies outside the checksum, so a change there
    // has to be caught by comparing the magic itself.
    flipped[i] ^= 0x10;
    cases.push_back({"flipped byte " + std::to_string(i), flipped});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(decode(c.bytes).has_value());
  }
}

TEST(KeyedArchiveTest, CorruptPayloadWithAValidChecksumIsRefused) {
  auto u32 = [](std::uint32_t v) {
    return Bytes{std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
  };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // Shows that the hand-built form is acceptable as such; otherwise the refusals below could come
  // from a mistake in the helpers. The payload is tag 9 and a count of 0.
  ASSERT_TRUE(decode(withPayload(cat({{9}, u32(0)}))));  // the empty root dictionary
  struct Case {
    const char* what;
    Bytes payload;
  };
  // A dictionary is tag 9, a count, and for each entry a key length, the key bytes and a tagged
  // value. In "text longer than the input" the entry k holds tag 5 and a length of 0xFFFFFFFF with
  // nothing behind it. Such lengths and counts must be refused against the bytes that are left.
  const Case cases[] = {
      {"root is an array", cat({{8}, u32(0)})},
      {"root is text", cat({{5}, u32(0)})},
      {"unknown tag", cat({{9}, u32(1), u32(1), {'k'}, {42}})},
      {"text longer than the input", cat({{9}, u32(1), u32(1), {'k'}, {5}, u32(0xFFFFFFFF)})},
      {"key longer than the input", cat({{9}, u32(1), u32(0x7FFFFFFF)})},
      {"huge array count", cat({{9}, u32(1), u32(1), {'k'}, {8}, u32(0xFFFFFFFF)})},
      {"huge dictionary count", cat({{9}, u32(0xFFFFFFFF)})},
      {"short integer", cat({{9}, u32(1), u32(1), {'k'}, {3, 0, 0}})},
      {"duplicate key", cat({{9}, u32(2), u32(1), {'k'}, {0}, u32(1), {'k'}, {1}})},
      {"bytes after the root", cat({{9}, u32(0), {0}})},
      {"missing value", cat({{9}, u32(1), u32(1), {'k'}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(decode(withPayload(c.payload)).has_value());
    // The bare payload goes to the value decoder as well, which shows that the refusal does not
    // depend on the header.
    EXPECT_FALSE(KeyedArchive::decodePayload(c.payload).has_value());
  }
}

TEST(KeyedArchiveTest, NestingIsBoundedOnBothSides) {
  // Deep input must be refused, not recursed into until the stack ends.
  Bytes deep = {9, 0, 0, 0, 1, 0, 0, 0, 1, 'k'};
  // Each round adds five bytes, an array tag and a count of 1, so every array holds the next one.
  for (int i = 0; i < 100000; ++i) deep.insert(deep.end(), {8, 0, 0, 0, 1});
  deep.push_back(0);
  EXPECT_FALSE(decode(withPayload(deep)).has_value());

  Value v;
  // These kMaxDepth - 1 arrays and the root dictionary around them make exactly kMaxDepth nested
  // containers, the deepest form that still encodes.
  for (int i = 0; i < KeyedArchive::kMaxDepth - 1; ++i) v = Value(ValueArray{v});
  EXPECT_TRUE(decode(KeyedArchive::encode({{"k", v}})));
  v = Value(ValueArray{v});  // one level past the limit
  // encode has no optional result: it reports the refusal as empty bytes, which decode would
  // reject too.
  EXPECT_TRUE(KeyedArchive::encode({{"k", v}}).empty());
}

TEST(KeyedArchiveTest, FilesAreWrittenAtomicallyAndReadBack) {
  TempDir dir;
  const auto file = dir / "C0FFEE.chat";
  ASSERT_TRUE(KeyedArchive::writeFile(file, sampleChat()));
  EXPECT_EQ(KeyedArchive::readFile(file), sampleChat());
  ValueDict changed = sampleChat();
  changed["unread"] = Value(0);
  ASSERT_TRUE(KeyedArchive::writeFile(file, changed));
  EXPECT_EQ(KeyedArchive::readFile(file), changed);
  // After two writes to the same path the folder must hold one entry, so no temporary was left
  // beside the archive.
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);

  EXPECT_FALSE(KeyedArchive::readFile(dir / "absent.chat"));
  TempDir::writeFile(dir / "foreign.chat", "{\"Id\": \"C0FFEE\"}");
  EXPECT_FALSE(KeyedArchive::readFile(dir / "foreign.chat"));
  EXPECT_FALSE(KeyedArchive::readFile(dir.path()));  // a folder
}
