#include "platform/foundation/KeyedArchive.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/base/Log.h"
#include "platform/foundation/AtomicFile.h"

namespace zuvo::platform {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'V', 'K', 'A'};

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

class Writer {
public:
  bool ok = true;
  Bytes out;

  void u8(std::uint8_t v) { out.push_back(v); }
  void u16(std::uint16_t v) {
    u8(static_cast<std::uint8_t>(v >> 8));
    u8(static_cast<std::uint8_t>(v));
  }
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

  void dict(const ValueDict& d, int depth) {
    u8(kDict);
    u32(d.size());
    for (const auto& [key, item] : d) {
      blob(key.data(), key.size());
      value(item, depth + 1);
    }
  }
};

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
      if (!d.emplace(std::string(key.begin(), key.end()), std::move(*item)).second) return std::nullopt;
    }
    return d;
  }

private:
  std::span<const std::uint8_t> in_;
  size_t pos_ = 0;
};

std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

std::uint32_t readU32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

}  // namespace

std::uint32_t KeyedArchive::crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
  static const auto table = makeCrcTable();
  crc = ~crc;
  for (auto b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

Bytes KeyedArchive::encode(const ValueDict& root) {
  Writer payload;
  payload.dict(root, 0);
  if (!payload.ok || payload.out.size() > kMaxLength) return {};

  Writer w;
  w.out.reserve(kHeaderSize + payload.out.size());
  w.out.insert(w.out.end(), std::begin(kMagic), std::end(kMagic));
  w.u16(kFormatVersion);
  w.u32(payload.out.size());
  std::uint32_t crc = crc32(std::span(w.out).subspan(4, 6));
  crc = crc32(payload.out, crc);
  w.u32(crc);
  w.out.insert(w.out.end(), payload.out.begin(), payload.out.end());
  return std::move(w.out);
}

std::optional<ValueDict> KeyedArchive::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
  const std::uint16_t version = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  if (version != kFormatVersion) return std::nullopt;
  const std::uint32_t length = readU32(bytes.data() + 6);
  if (length != bytes.size() - kHeaderSize) return std::nullopt;
  const auto payload = bytes.subspan(kHeaderSize);
  std::uint32_t crc = crc32(bytes.subspan(4, 6));
  crc = crc32(payload, crc);
  if (crc != readU32(bytes.data() + 10)) return std::nullopt;

  return decodePayload(payload);
}

std::optional<ValueDict> KeyedArchive::decodePayload(std::span<const std::uint8_t> payload) {
  Reader r(payload);
  std::uint8_t tag;
  if (!r.u8(tag) || tag != kDict) return std::nullopt;
  auto root = r.dictBody(0);
  if (!root || r.remaining() != 0) return std::nullopt;
  return root;
}

bool KeyedArchive::writeFile(const std::filesystem::path& path, const ValueDict& root) {
  const Bytes bytes = encode(root);
  if (bytes.empty()) {
    logError("KeyedArchive", "cannot encode the archive for " + path.string());
    return false;
  }
  return AtomicFile::write(path, bytes);
}

std::optional<ValueDict> KeyedArchive::readFile(const std::filesystem::path& path) {
  auto text = AtomicFile::read(path, kHeaderSize + kMaxLength);
  if (!text) return std::nullopt;
  return decode(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
}

}  // namespace zuvo::platform
