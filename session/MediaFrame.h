#pragma once
// One media datagram as it goes out: a 10-byte header (tag, media type, sequence number, payload
// length; 32, 16, 16 and 16 bits, big-endian) and the payload behind it. A negative tag or a
// payload beyond 65535 bytes is refused when the frame is made.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zuvo {

class MediaFrame {
public:
  static constexpr std::size_t kHeaderLength = 10;

  virtual ~MediaFrame() = default;

  virtual std::uint16_t mediaType() const = 0;

  std::span<const std::uint8_t> bytes() const { return buffer_; }
  std::size_t length() const { return buffer_.size(); }
  std::size_t payloadLength() const { return buffer_.size() - kHeaderLength; }
  std::int32_t tag() const { return tag_; }

  // Whether such a frame can be made.
  static bool accepts(std::int32_t tag, std::size_t payloadLength) { return tag >= 0 && payloadLength <= 0xFFFF; }

protected:
  // Callers check accepts() first.
  MediaFrame(std::int32_t tag, std::uint16_t mediaType, std::uint16_t sequence, std::span<const std::uint8_t> payload);
  MediaFrame(const MediaFrame&) = default;
  MediaFrame(MediaFrame&&) = default;
  MediaFrame& operator=(const MediaFrame&) = default;
  MediaFrame& operator=(MediaFrame&&) = default;

private:
  std::vector<std::uint8_t> buffer_;
  std::int32_t tag_;
};

}  // namespace zuvo
