#pragma once
// The sequence numbers of outgoing audio datagrams: one process-wide 16-bit signed counter,
// starting at 0 and never reset (a second session continues where the first left off). Each audio
// datagram takes the counter plus one, and 0 in place of a negative result: 1, 2, ..., 32767, 0, 1.

#include <cstdint>

namespace zuvo {

class AudioSequence {
public:
  // The number after `current`.
  static std::int16_t after(std::int16_t current);
  // Advances the process-wide counter and returns the new number.
  static std::uint16_t next();
  static std::int16_t current();
  // Tests only: puts the counter at `value`.
  static void setForTesting(std::int16_t value);
};

}  // namespace zuvo
