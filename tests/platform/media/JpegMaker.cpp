/*
 * Encodes a picture as JPEG bytes in memory, asking its colour function for one pixel after
 * another. makeJpeg holds the output buffer and calls write, which sets up libjpeg, adds the block
 * from exifBlock when an orientation is given, and feeds rows until the height is reached. A
 * libjpeg error jumps from errorExit back into write, which reports false, and makeJpeg then
 * returns an empty vector. quarters builds a colour function that such a picture can use.
 */
#include "JpegMaker.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace zuvo::testing {
namespace {

struct Error {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg's default handler ends the process, and a replacement must not return to libjpeg. The
// cast works because mgr is the first member of Error.
void errorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Error*>(cinfo->err)->jump, 1); }

// "Exif\0\0", a TIFF header and one directory holding the orientation.
std::vector<std::uint8_t> exifBlock(int orientation, bool bigEndian) {
  std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&](unsigned v) {
    if (bigEndian) {
      b.push_back(static_cast<std::uint8_t>(v >> 8));
      b.push_back(static_cast<std::uint8_t>(v));
    } else {
      b.push_back(static_cast<std::uint8_t>(v));
      b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
  };
  auto u32 = [&](std::uint32_t v) {
    if (bigEndian) {
      u16(v >> 16);
      u16(v & 0xFFFF);
    } else {
      u16(v & 0xFFFF);
      u16(v >> 16);
    }
  };
  b.push_back(bigEndian ? 'M' : 'I');
  b.push_back(bigEndian ? 'M' : 'I');
  u16(42);
  u32(8);       // the first directory follows the header
  u16(2);       // two entries: the picture's resolution unit, then the orientation
  u16(0x0128);  // ResolutionUnit, SHORT, 1: inches
  u16(3);
  u32(1);
  // A SHORT fills the first two bytes of the four-byte value field, big-endian 00 02 00 00.
  // Writing u32(2) would put the 2 in the last two bytes, and a reader would see 0.
  u16(2);
  u16(0);
  u16(0x0112);  // Orientation, SHORT, 1
  u16(3);
  u32(1);
  u16(static_cast<unsigned>(orientation));
  u16(0);
  u32(0);  // no next directory
  return b;
}

bool write(const JpegPicture& p, unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct cinfo;
  Error err;
  // Built before setjmp, as exif is, so a longjmp skips neither destructor. Four bytes a pixel fit
  // the widest case, CMYK.
  std::vector<std::uint8_t> row(static_cast<size_t>(p.width) * 4);
  std::vector<std::uint8_t> exif =
      p.orientation ? exifBlock(p.orientation, p.bigEndianExif) : std::vector<std::uint8_t>();
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = errorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  const bool grey = p.space == JpegPicture::Space::Grey, cmyk = p.space == JpegPicture::Space::Cmyk;
  cinfo.input_components = grey ? 1 : cmyk ? 4 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  // Reads in_color_space, so that is set first. It also resets the quality, so jpeg_set_quality
  // has to follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, p.quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Markers go between jpeg_start_compress and the first scanline.
  if (!exif.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t c = p.colour(x, y);
      const std::uint8_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      std::uint8_t* out = row.data() + static_cast<size_t>(x) * cinfo.input_components;
      if (grey) {
        // The weights add up to 256, so white stays 255; pure red gives 255 * 77 >> 8 = 76.
        out[0] = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
      } else if (cmyk) {
        // Inverted inks without black: stored C, M, Y are the red, green and blue; K is none.
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = 255;
      } else {
        out[0] = r;
        out[1] = g;
        out[2] = b;
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  // Flushes the last bytes and stores the finished file's address and length in *buffer and *size.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

std::vector<std::uint8_t> makeJpeg(const JpegPicture& picture) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<std::uint8_t> out;
  if (write(picture, &buffer, &size) && buffer) out.assign(buffer, buffer + size);
  std::free(buffer);
  return out;
}

std::function<std::uint32_t(int x, int y)> quarters(int width, int height, std::uint32_t topLeft,
                                                    std::uint32_t topRight, std::uint32_t bottomLeft,
                                                    std::uint32_t bottomRight) {
  return [=](int x, int y) {
    // With an odd size the extra column or row goes right or down: width 65 splits into 32 and 33.
    const bool right = x >= width / 2, bottom = y >= height / 2;
    return bottom ? (right ? bottomRight : bottomLeft) : (right ? topRight : topLeft);
  };
}

}  // namespace zuvo::testing
