/*
 * Stores a ValueDict as a checksummed binary archive and reads it back. An archive is a header
 * (magic, version, payload length, CRC) followed by one tagged dictionary, with numbers in
 * big-endian order. There are two ways to write, encode() for a whole tree and KeyedArchiveWriter
 * for piecewise output, and both use Writer, so they share one format. There are two ways to read:
 * decode() checks the header with payloadOf() and builds Values through Reader, while
 * KeyedArchiveReader walks a payload with a cursor and builds none. Limits on depth and counts
 * must agree between all of them.
 */
#include "platform/foundation/KeyedArchive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <set>

#include <zlib.h>

#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"

namespace zuvo::platform {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'V', 'K', 'A'};

// These numbers are the stored format, so changing one makes existing archives unreadable.
// KeyedArchiveReader::peek() casts them straight to Kind and takes kDict as the highest, so a new
// tag must be added there as well.
enum Tag : std::uint8_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInt = 3,
  kDouble = 4,
  kText = 5,
  kBytes = 6,
  kDate = 7,
  kArray = 8,
  kDict = 9,
};

constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

// Appends encoded values to out. A length or depth beyond the limits clears ok, which is never set
// again; the output is then unusable, and whoever owns the Writer must test ok before using it.
class Writer {
public:
  bool ok = true;
  Bytes out;

  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
  // Takes 64 bits so that an oversized length is caught here instead of being cut to its low 32
  // bits.
  void u32(std::uint64_t v) {
    if (v > kMaxLength) {
      ok = false;
      return;
    }
    for (int s = 24; s >= 0; s -= 8) u8(static_cast<std::uint8_t>(v >> s));
  }
  void u64(std::uint64_t v) {
    for (int s = 56; s >= 0; s -= 8) u8(static_cast<std::uint8_t>(v >> s));
  }
  // Stores the bit pattern, so each double, negative zero included, comes back exactly as it was.
  void f64(double d) {
    std::uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    u64(v);
  }
  void blob(const void* data, size_t size) {
    u32(size);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
  }

  // The root dictionary is at depth 0 and each container adds one for its items. Reader::value
  // applies the same limit, so a tree that passes here is not refused for its depth when read.
  void value(const Value& v, int depth) {
    if (!ok) return;
    if (depth > KeyedArchive::kMaxDepth) {
      ok = false;
      return;
    }
    switch (v.type()) {
      case Value::Type::Null: u8(kNull); break;
      case Value::Type::Bool: u8(*v.asBool() ? kTrue : kFalse); break;
      case Value::Type::Int:
        u8(kInt);
        u64(static_cast<std::uint64_t>(*v.asInt()));
        break;
      case Value::Type::Double:
        u8(kDouble);
        f64(*v.asDouble());
        break;
      case Value::Type::Text:
        u8(kText);
        blob(v.asText()->data(), v.asText()->size());
        break;
      case Value::Type::Bytes:
        u8(kBytes);
        blob(v.asBytes()->data(), v.asBytes()->size());
        break;
      case Value::Type::Date:
        u8(kDate);
        f64(v.asDate()->secondsSince1970);
        break;
      case Value::Type::Array:
        u8(kArray);
        u32(v.asArray()->size());
        for (const auto& item : *v.asArray()) value(item, depth + 1);
        break;
      case Value::Type::Dict: dict(*v.asDict(), depth); break;
    }
  }

  // Keys carry no tag, only a length. {"a": 5} becomes tag 9, count 1, key length 1, 'a', tag 3
  // and eight bytes of integer, 19 bytes in all. The depth of the dictionary itself is not checked
  // here; that is up to the caller.
  void dict(const ValueDict& d, int depth) {
    u8(kDict);
    u32(d.size());
    for (const auto& [key, item] : d) {
      blob(key.data(), key.size());
      value(item, depth + 1);
    }
  }
};

// Decodes from a borrowed span, with pos_ never beyond its end, so remaining() cannot wrap around.
// A failed read may leave pos_ part way through a value, which is fine because a failure anywhere
// gives up the whole decode.
class Reader {
public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

  size_t remaining() const { return in_.size() - pos_; }

  bool u8(std::uint8_t& v) {
    if (remaining() < 1) return false;
    v = in_[pos_++];
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (remaining() < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | in_[pos_++];
    return true;
  }
  bool u64(std::uint64_t& v) {
    if (remaining() < 8) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | in_[pos_++];
    return true;
  }
  bool f64(double& d) {
    std::uint64_t v;
    if (!u64(v)) return false;
    std::memcpy(&d, &v, sizeof d);
    return true;
  }
  // A length-prefixed run of bytes, checked against what is left before anything is copied.
  bool blob(std::span<const std::uint8_t>& out) {
    std::uint32_t n;
    if (!u32(n) || n > remaining()) return false;
    out = in_.subspan(pos_, n);
    pos_ += n;
    return true;
  }

  // Reads one tagged value and, for containers, calls itself one level deeper. Any failure inside
  // comes back as nullopt through each level, so no partly filled container gets out.
  std::optional<Value> value(int depth) {
    if (depth > KeyedArchive::kMaxDepth) return std::nullopt;
    std::uint8_t tag;
    if (!u8(tag)) return std::nullopt;
    switch (tag) {
      case kNull: return Value();
      case kFalse: return Value(false);
      case kTrue: return Value(true);
      case kInt: {
        std::uint64_t v;
        if (!u64(v)) return std::nullopt;
        return Value(static_cast<long long>(static_cast<std::int64_t>(v)));
      }
      case kDouble: {
        double d;
        if (!f64(d)) return std::nullopt;
        return Value(d);
      }
      case kText: {
        std::span<const std::uint8_t> b;
        if (!blob(b)) return std::nullopt;
        return Value(std::string(b.begin(), b.end()));
      }
      case kBytes: {
        std::span<const std::uint8_t> b;
        if (!blob(b)) return std::nullopt;
        return Value(Bytes(b.begin(), b.end()));
      }
      case kDate: {
        double d;
        if (!f64(d)) return std::nullopt;
        return Value(Date{d});
      }
      case kArray: {
        std::uint32_t count;
        // Every element takes at least its tag byte.
        if (!u32(count) || count > remaining()) return std::nullopt;
        ValueArray items;
        // A claimed count is not trusted with memory before its elements have been read.
        items.reserve(std::min<std::uint32_t>(count, 1024));
        for (std::uint32_t i = 0; i < count; ++i) {
          auto item = value(depth + 1);
          if (!item) return std::nullopt;
          items.push_back(std::move(*item));
        }
        return Value(std::move(items));
      }
      case kDict: {
        auto d = dictBody(depth);
        if (!d) return std::nullopt;
        return Value(std::move(*d));
      }
      default: return std::nullopt;
    }
  }

  std::optional<ValueDict> dictBody(int depth) {
    std::uint32_t count;
    // Every entry takes at least a key length and a tag byte.
    if (!u32(count) || count > remaining() / 5) return std::nullopt;
    ValueDict d;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::span<const std::uint8_t> key;
      if (!blob(key)) return std::nullopt;
      auto item = value(depth + 1);
      if (!item) return std::nullopt;
      // A repeated key refuses the archive instead of letting one of the two entries win silently.
      if (!d.emplace(std::string(key.begin(), key.end()), std::move(*item)).second) return std::nullopt;
    }
    return d;
  }

private:
  std::span<const std::uint8_t> in_;
  size_t pos_ = 0;
};

std::uint32_t readU32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

// Passing an earlier result as crc continues it: the CRC of the header fields, handed on with the
// payload, equals that of both joined together. An empty span returns crc unchanged.
std::uint32_t KeyedArchive::crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  // zlib's CRC-32 is the same IEEE one, computed many bytes at a time; it takes at most a uInt of
  // bytes per call.
  uLong c = crc;
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), std::numeric_limits<uInt>::max());
    c = ::crc32(c, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<std::uint32_t>(c);
}

// The payload is encoded first because its length and CRC stand before it. An empty result means
// failure; it cannot be mistaken for an archive, since even an empty dictionary has a header and
// five bytes of payload.
Bytes KeyedArchive::encode(const ValueDict& root) {
  Writer payload;
  payload.dict(root, 0);
  if (!payload.ok || payload.out.size() > kMaxLength) return {};

  Writer w;
  w.out.reserve(kHeaderSize + payload.out.size());
  w.out.insert(w.out.end(), std::begin(kMagic), std::end(kMagic));
  w.u16(kFormatVersion);
  w.u32(payload.out.size());
  // Covers the six bytes after the magic, version and length, so damage to those fields is noticed
  // too. The CRC cannot cover itself and is appended afterwards.
  std::uint32_t crc = crc32(std::span(w.out).subspan(4, 6));
  crc = crc32(payload.out, crc);
  w.u32(crc);
  w.out.insert(w.out.end(), payload.out.begin(), payload.out.end());
  return std::move(w.out);
}

struct KeyedArchiveWriter::State {
  Writer w;
};

KeyedArchiveWriter::KeyedArchiveWriter() : state_(std::make_unique<State>()) {
  // The header is filled in by finish(); the payload follows it in the same buffer.
  state_->w.out.resize(KeyedArchive::kHeaderSize);
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
KeyedArchiveWriter::~KeyedArchiveWriter() = default;

// Writes just the tag and the count. The caller must follow with exactly count pairs of key() and
// value, as a reader takes that many entries from whatever comes next.
void KeyedArchiveWriter::beginDict(std::size_t count) {
  state_->w.u8(kDict);
  state_->w.u32(count);
}

void KeyedArchiveWriter::beginArray(std::size_t count) {
  state_->w.u8(kArray);
  state_->w.u32(count);
}

void KeyedArchiveWriter::key(std::string_view key) { state_->w.blob(key.data(), key.size()); }

void KeyedArchiveWriter::value(const Value& value, int depth) { state_->w.value(value, depth); }

void KeyedArchiveWriter::dict(const ValueDict& dict, int depth) {
  // Writer::dict() checks only the depth of its entries, so an empty dictionary placed too deep
  // would otherwise go unnoticed.
  if (depth > KeyedArchive::kMaxDepth) {
    state_->w.ok = false;
    return;
  }
  state_->w.dict(dict, depth);
}

// Builds the header apart and copies it over the room kept by the constructor, so a large payload
// is never copied. It must be the last call on the writer: the buffer is moved out and no header
// room is left for another archive.
Bytes KeyedArchiveWriter::finish() {
  Writer& w = state_->w;
  const std::size_t payload = w.out.size() - KeyedArchive::kHeaderSize;
  if (!w.ok || payload > kMaxLength) return {};
  Writer header;
  header.out.insert(header.out.end(), std::begin(kMagic), std::end(kMagic));
  header.u16(KeyedArchive::kFormatVersion);
  header.u32(payload);
  std::uint32_t crc = KeyedArchive::crc32(std::span(header.out).subspan(4, 6));
  crc = KeyedArchive::crc32(std::span(w.out).subspan(KeyedArchive::kHeaderSize), crc);
  header.u32(crc);
  std::copy(header.out.begin(), header.out.end(), w.out.begin());
  Bytes out = std::move(w.out);
  w.out.clear();
  return out;
}

// Checks size, magic, version, length and CRC in that order, so no field is read before the bytes
// are known to be there. The result is a view into bytes, which must outlive it.
std::optional<std::span<const std::uint8_t>> KeyedArchive::payloadOf(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  const std::uint16_t version = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  if (version != kFormatVersion) return std::nullopt;
  const std::uint32_t length = readU32(bytes.data() + 6);
  // The length must match exactly, so both a cut-off archive and one with extra bytes at the end
  // are refused.
  if (length != bytes.size() - kHeaderSize) return std::nullopt;
  const auto payload = bytes.subspan(kHeaderSize);
  std::uint32_t crc = crc32(bytes.subspan(4, 6));
  crc = crc32(payload, crc);
  if (crc != readU32(bytes.data() + 10)) return std::nullopt;
  return payload;
}

std::optional<ValueDict> KeyedArchive::decode(std::span<const std::uint8_t> bytes) {
  const auto payload = payloadOf(bytes);
  if (!payload) return std::nullopt;
  return decodePayload(*payload);
}

// --- KeyedArchiveReader ---

KeyedArchiveReader::Kind KeyedArchiveReader::peek() const {
  // The end of the input gives Bad, so the read methods that compare against peek() need no end
  // check of their own before looking at the tag.
  if (atEnd()) return Kind::Bad;
  const std::uint8_t tag = in_[pos_];
  return tag <= kDict ? static_cast<Kind>(tag) : Kind::Bad;
}

bool KeyedArchiveReader::u32(std::uint32_t& v) {
  if (remaining() < 4) return false;
  v = readU32(in_.data() + pos_);
  pos_ += 4;
  return true;
}

bool KeyedArchiveReader::u64(std::uint64_t& v) {
  if (remaining() < 8) return false;
  v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | in_[pos_ + static_cast<size_t>(i)];
  pos_ += 8;
  return true;
}

// On success the view points into the archive's own buffer and lives no longer than it. On failure
// the cursor goes back to the length field, which lets readText() step back over its tag.
bool KeyedArchiveReader::blob(std::string_view& out) {
  const size_t start = pos_;
  std::uint32_t n;
  if (!u32(n) || n > remaining()) {
    pos_ = start;
    return false;
  }
  out = std::string_view(reinterpret_cast<const char*>(in_.data() + pos_), n);
  pos_ += n;
  return true;
}

bool KeyedArchiveReader::readNull() {
  if (peek() != Kind::Null) return false;
  ++pos_;
  return true;
}

bool KeyedArchiveReader::readBool(bool& value) {
  const Kind k = peek();
  if (k != Kind::True && k != Kind::False) return false;
  value = k == Kind::True;
  ++pos_;
  return true;
}

bool KeyedArchiveReader::readInt(std::int64_t& value) {
  // 9 is the tag plus eight bytes. Checking both before moving means that u64() below cannot fail
  // and that a refusal leaves the cursor on the tag.
  if (peek() != Kind::Int || remaining() < 9) return false;
  ++pos_;
  std::uint64_t v;
  u64(v);
  value = static_cast<std::int64_t>(v);
  return true;
}

bool KeyedArchiveReader::readDate(double& secondsSince1970) {
  if (peek() != Kind::Date || remaining() < 9) return false;
  ++pos_;
  std::uint64_t v;
  u64(v);
  std::memcpy(&secondsSince1970, &v, sizeof v);
  return true;
}

bool KeyedArchiveReader::readText(std::string_view& text) {
  if (peek() != Kind::Text) return false;
  ++pos_;
  if (blob(text)) return true;
  --pos_;
  return false;
}

bool KeyedArchiveReader::beginArray(std::uint32_t& count) {
  if (peek() != Kind::Array) return false;
  const size_t start = pos_;
  ++pos_;
  // Every element takes at least its tag byte.
  if (u32(count) && count <= remaining()) return true;
  // Back to the tag, so after false the caller can still peek() at the same value or skip it.
  pos_ = start;
  return false;
}

bool KeyedArchiveReader::beginDict(std::uint32_t& count) {
  if (peek() != Kind::Dict) return false;
  const size_t start = pos_;
  ++pos_;
  // Every entry takes at least a key length and a tag byte.
  if (u32(count) && count <= remaining() / 5) return true;
  pos_ = start;
  return false;
}

bool KeyedArchiveReader::readKey(std::string_view& key) { return blob(key); }

// Walks over one value without building it, applying the same depth, count and repeated-key rules
// as Reader. Unlike the read methods, it does not put the cursor back on failure, so the walk
// cannot go on after false.
bool KeyedArchiveReader::skipValue(int depth) {
  if (depth > KeyedArchive::kMaxDepth) return false;
  std::uint64_t v;
  std::string_view b;
  switch (peek()) {
    case Kind::Null:
    case Kind::False:
    case Kind::True: ++pos_; return true;
    case Kind::Int:
    case Kind::Double:
    case Kind::Date:
      if (remaining() < 9) return false;
      ++pos_;
      return u64(v);
    case Kind::Text:
    case Kind::Bytes: ++pos_; return blob(b);
    case Kind::Array: {
      std::uint32_t count;
      if (!beginArray(count)) return false;
      for (std::uint32_t i = 0; i < count; ++i)
        if (!skipValue(depth + 1)) return false;
      return true;
    }
    case Kind::Dict: {
      std::uint32_t count;
      if (!beginDict(count)) return false;
      // Holds views of the keys, not copies; they stay valid because they point into the archive
      // buffer.
      std::set<std::string_view> keys;
      for (std::uint32_t i = 0; i < count; ++i) {
        std::string_view key;
        if (!readKey(key) || !keys.insert(key).second || !skipValue(depth + 1)) return false;
      }
      return true;
    }
    case Kind::Bad: return false;
  }
  return false;
}

std::optional<ValueDict> KeyedArchive::decodePayload(std::span<const std::uint8_t> payload) {
  Reader r(payload);
  std::uint8_t tag;
  // The root's tag is taken here and dictBody() starts at depth 0, matching encode(). A payload
  // that begins with another kind of value is refused.
  if (!r.u8(tag) || tag != kDict) return std::nullopt;
  auto root = r.dictBody(0);
  // Bytes left after the root mean that the counts and the payload disagree, so the result is
  // dropped.
  if (!root || r.remaining() != 0) return std::nullopt;
  return root;
}

bool KeyedArchive::writeFile(const std::filesystem::path& path, const ValueDict& root) {
  const Bytes bytes = encode(root);
  // Stops before AtomicFile::write(), which would otherwise replace an existing archive with an
  // empty file.
  if (bytes.empty()) {
    logError("KeyedArchive", "cannot encode the archive for " + path.string());
    return false;
  }
  return AtomicFile::write(path, bytes);
}

std::optional<ValueDict> KeyedArchive::readFile(const std::filesystem::path& path) {
  // The limit is the largest archive that encode() can make, so nothing it wrote is turned away
  // for its size.
  auto text = AtomicFile::read(path, kHeaderSize + kMaxLength);
  if (!text) return std::nullopt;
  return decode(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

}  // namespace zuvo::platform
