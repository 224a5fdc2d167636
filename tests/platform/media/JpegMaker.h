#pragma once
// JPEG files written in the test with libjpeg: a picture given by a function of the pixel, stored as
// YCbCr, grey or CMYK (with the Adobe marker and the inks inverted, as most programs write CMYK),
// optionally with an EXIF orientation in an APP1 marker. Rows are made one at a time, so a
// 48-megapixel file needs no bitmap of its size.

#include <cstdint>
#include <functional>
#include <vector>

namespace zuvo::testing {

struct JpegPicture {
  int width = 64;
  int height = 48;
  // 0xRRGGBB of the stored pixel (x, y).
  std::function<std::uint32_t(int x, int y)> colour = [](int, int) { return 0x808080u; };
  enum class Space { Colour, Grey, Cmyk } space = Space::Colour;
  // The EXIF orientation tag (1 to 8, or any value to write); 0 writes no EXIF marker.
  int orientation = 0;
  bool bigEndianExif = true;  // "MM" or "II" byte order in the EXIF block
  int quality = 95;
};

// The file's bytes; empty when libjpeg refuses.
std::vector<std::uint8_t> makeJpeg(const JpegPicture& picture);

// Four quarters of a picture: top left, top right, bottom left, bottom right.
std::function<std::uint32_t(int x, int y)> quarters(int width, int height, std::uint32_t topLeft,
                                                    std::uint32_t topRight, std::uint32_t bottomLeft,
                                                    std::uint32_t bottomRight);

}  // namespace zuvo::testing
