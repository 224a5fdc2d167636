#include "platform/media/ImageCodec.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

namespace zuvo::platform::media {
namespace {

// A big-endian machine would store the same words as A, R, G, B, and the BGRA formats asked of the
// libraries below would mix up the channels.
static_assert(std::endian::native == std::endian::little,
              "the pixel layouts below assume ARGB words stored as B, G, R, A bytes");

using ui::Image;

// The product is taken in 64 bits and only after both sides have passed maxDimension, so it cannot
// overflow. With the default limits 8192 x 3072 is exactly the 25165824 pixels allowed and passes;
// 8192 x 3073 does not.
bool withinLimits(long long w, long long h, const ImageLimits& limits) {
  return w > 0 && h > 0 && w <= limits.maxDimension && h <= limits.maxDimension && w * h <= limits.maxPixels;
}

// libjpeg reports fatal errors through error_exit, which must not return: jump back to the call.
struct JpegError {
  // Must stay the first member: the callbacks receive a pointer to mgr and cast it back to
  // JpegError.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  bool truncated = false;
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// Warnings are not printed; the one for data that ends too soon makes the decode fail, since the
// rest of the picture would be made up.
void jpegWarning(j_common_ptr cinfo, int level) {
  // libjpeg passes a negative level for warnings and zero or more for trace messages.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->truncated = true;
}
void jpegSilence(j_common_ptr, int) {}
void jpegNoMessage(j_common_ptr) {}

// A progressive file can hold thousands of tiny scans that each cost a pass over the image; more
// than this many is refused.
constexpr long kMaxJpegScans = 256;

// Called by libjpeg through the progress monitor while it works; too many scans leave by the same
// jump as a fatal error.
void jpegProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) jpegErrorExit(cinfo);
  }
}

// The EXIF orientation (1 to 8) of an APP1 marker's TIFF directory; 1 when there is none.
int exifOrientation(const jpeg_saved_marker_ptr markers) {
  for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
    const std::uint8_t* tiff = m->data + 6;
    const size_t size = m->data_length - 6;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) continue;
    auto u16 = [&](size_t at) -> unsigned {
      return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    auto u32 = [&](size_t at) -> std::uint32_t {
      return little ? std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16
                    : std::uint32_t(u16(at)) << 16 | std::uint32_t(u16(at + 2));
    };
    if (u16(2) != 42) continue;
    const std::uint32_t ifd = u32(4);
    if (ifd > size - 2) continue;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
      const size_t entry = ifd + 2 + size_t(i) * 12;
      if (entry + 12 > size) break;
      // Orientation: one SHORT, held in the first bytes of the value field.
      if (u16(entry) == 0x0112 && u16(entry + 2) == 3 && u32(entry + 4) == 1) {
        const unsigned value = u16(entry + 8);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
      }
    }
  }
  return 1;
}

// The stored picture turned or mirrored as its EXIF orientation says, so that it shows upright.
Image upright(const Image& stored, int orientation) {
  if (orientation <= 1 || orientation > 8) return stored;
  const size_t w = static_cast<size_t>(stored.width()), h = static_cast<size_t>(stored.height());
  const bool sideways = orientation >= 5;
  Image out(static_cast<int>(sideways ? h : w), static_cast<int>(sideways ? w : h));
  const std::uint32_t* in = stored.pixels();
  std::uint32_t* o = out.mutablePixels();
  const size_t ow = sideways ? h : w;
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      size_t ox, oy;  // where the stored pixel (x, y) shows
      switch (orientation) {
        case 2: ox = w - 1 - x, oy = y; break;          // mirrored left to right
        case 3: ox = w - 1 - x, oy = h - 1 - y; break;  // upside down
        case 4: ox = x, oy = h - 1 - y; break;          // mirrored top to bottom
        case 5: ox = y, oy = x; break;                  // mirrored along the diagonal
        case 6: ox = h - 1 - y, oy = x; break;          // a quarter turn clockwise
        case 7: ox = h - 1 - y, oy = w - 1 - x; break;  // mirrored along the other diagonal
        default: ox = y, oy = w - 1 - x; break;         // 8: a quarter turn counterclockwise
      }
      o[oy * ow + ox] = in[y * w + x];
    }
  }
  return out;
}

// CMYK samples (decoded in place of the BGRA words) as opaque BGRA. Files with an Adobe marker store
// the inks inverted, as the programs that write most CMYK JPEGs do.
void cmykToBgra(std::uint8_t* row, size_t pixels, bool inverted) {
  for (size_t i = 0; i < pixels; ++i) {
    std::uint8_t* p = row + i * 4;
    unsigned c = p[0], m = p[1], y = p[2], k = p[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    p[0] = static_cast<std::uint8_t>((y * k + 127) / 255);
    p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    p[2] = static_cast<std::uint8_t>((c * k + 127) / 255);
    p[3] = 0xFF;
  }
}

// Plain C-style body: no object with a destructor lives across the setjmp.
bool decodeJpegInto(const std::uint8_t* data, size_t size, const ImageLimits& limits, Image* out, int* orientation) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr progress;
  std::uint32_t* pixels = nullptr;
  bool ink = false;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegWarning;
  err.mgr.output_message = jpegNoMessage;
  err.truncated = false;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = jpegProgress;
  cinfo.progress = &progress;
  cinfo.mem->max_memory_to_use = 256L * 1024 * 1024;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);  // EXIF, for the orientation
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  *orientation = exifOrientation(cinfo.marker_list);
  // CMYK and YCCK files decode as CMYK, turned into BGRA row by row; the rest straight to BGRA
  // (opaque: alpha 255, so the words are already premultiplied).
  ink = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = ink ? JCS_CMYK : JCS_EXT_BGRA;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  jpeg_calc_output_dimensions(&cinfo);
  while (!withinLimits(cinfo.output_width, cinfo.output_height, limits) && limits.scaleDown && cinfo.scale_denom < 8) {
    cinfo.scale_denom *= 2;
    jpeg_calc_output_dimensions(&cinfo);
  }
  if (!withinLimits(cinfo.output_width, cinfo.output_height, limits) || cinfo.output_components != 4) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  *out = Image(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
  pixels = out->mutablePixels();
  while (cinfo.output_scanline < cinfo.output_height && !err.truncated) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width);
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    if (ink) cmykToBgra(row, cinfo.output_width, cinfo.saw_Adobe_marker);
  }
  const bool complete = cinfo.output_scanline == cinfo.output_height && !err.truncated;
  if (complete) jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return complete;
}

bool encodeJpegInto(const Image& image, int quality, unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegErrorExit;
  err.mgr.emit_message = jpegSilence;
  err.mgr.output_message = jpegNoMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // With a null buffer and a size of 0, as encodeJpeg() passes them, libjpeg allocates and grows
  // the output itself; jpeg_finish_compress() stores the final pointer and size.
  jpeg_mem_dest(&cinfo, buffer, size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width());
  cinfo.image_height = static_cast<JDIMENSION>(image.height());
  cinfo.input_components = 4;
  // Premultiplied words read as colour over black; the alpha byte is ignored.
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  // TRUE keeps the quantisation values within the 8-bit range of baseline JPEG, which matters at
  // low qualities.
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const std::uint32_t* pixels = image.pixels();
  while (cinfo.next_scanline < cinfo.image_height) {
    // JSAMPROW is not const, hence the cast; the compressor only reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(
        reinterpret_cast<const JSAMPLE*>(pixels + static_cast<size_t>(cinfo.next_scanline) * cinfo.image_width));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

bool ImageCodec::looksLikeJpeg(std::span<const std::uint8_t> b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool ImageCodec::looksLikePng(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return b.size() >= sizeof kSignature && std::memcmp(b.data(), kSignature, sizeof kSignature) == 0;
}

std::optional<Image> ImageCodec::decode(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  if (looksLikeJpeg(bytes)) return decodeJpeg(bytes, limits);
  if (looksLikePng(bytes)) return decodePng(bytes, limits);
  return std::nullopt;
}

std::optional<Image> ImageCodec::decodeJpeg(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  if (!looksLikeJpeg(bytes)) return std::nullopt;
  Image image;
  int orientation = 1;
  if (!decodeJpegInto(bytes.data(), bytes.size(), limits, &image, &orientation)) return std::nullopt;
  return upright(image, orientation);
}

std::optional<Image> ImageCodec::decodePng(std::span<const std::uint8_t> bytes, const ImageLimits& limits) {
  if (!looksLikePng(bytes)) return std::nullopt;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
  // Only the header has been parsed here. Leaving before png_image_finish_read() means the read
  // state must be freed by hand.
  if (!withinLimits(png.width, png.height, limits)) {
    png_image_free(&png);
    return std::nullopt;
  }
  png.format = PNG_FORMAT_BGRA;  // straight alpha, premultiplied below
  Image image(static_cast<int>(png.width), static_cast<int>(png.height));
  std::uint32_t* pixels = image.mutablePixels();
  if (!png_image_finish_read(&png, nullptr, pixels, static_cast<png_int_32>(image.stride()), nullptr)) {
    png_image_free(&png);
    return std::nullopt;
  }
  const size_t count = static_cast<size_t>(image.width()) * static_cast<size_t>(image.height());
  for (size_t i = 0; i < count; ++i) {
    const std::uint32_t p = pixels[i];
    const std::uint32_t a = p >> 24;
    if (a == 255) continue;
    // Rounds c * a / 255 to the nearest integer: a channel of 200 at alpha 128 gives (25600 + 127)
    // / 255 = 100. Alpha 0 turns every channel into 0.
    auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    pixels[i] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
  }
  return image;
}

std::optional<ImageCodec::Bytes> ImageCodec::encodeJpeg(const Image& image, double quality) {
  if (image.isNull() || !image.pixels()) return std::nullopt;
  // Clamps to 0..100 and rounds between: 0.85 becomes 85. libjpeg itself treats quality 0 as 1.
  const int q = quality <= 0 ? 0 : quality >= 1 ? 100 : static_cast<int>(quality * 100 + 0.5);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = encodeJpegInto(image, q, &buffer, &size);
  std::optional<Bytes> out;
  if (ok && buffer && size > 0) out = Bytes(buffer, buffer + size);
  // libjpeg allocated the buffer with malloc(), so it is released with free() once its bytes are
  // copied.
  std::free(buffer);
  return out;
}

std::optional<ImageCodec::Bytes> ImageCodec::encodePng(const Image& image) {
  if (image.isNull() || !image.pixels()) return std::nullopt;
  // Straight alpha for the file.
  std::vector<std::uint32_t> straight(image.pixels(),
                                      image.pixels() + static_cast<size_t>(image.width()) * image.height());
  for (std::uint32_t& p : straight) {
    const std::uint32_t a = p >> 24;
    if (a == 255) continue;
    // Nothing is left to recover from a fully transparent pixel, and the division below would be
    // by zero.
    if (a == 0) {
      p = 0;
      continue;
    }
    // Undoes the premultiplication, rounded: 100 at alpha 128 gives (25500 + 64) / 128 = 199, so a
    // round trip can be off by one. The cap of 255 covers a channel larger than its alpha, which
    // would spill into the next byte.
    auto div = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
    p = (a << 24) | (div((p >> 16) & 0xFF) << 16) | (div((p >> 8) & 0xFF) << 8) | div(p & 0xFF);
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width());
  png.height = static_cast<png_uint_32>(image.height());
  png.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only computes the size needed; the second call writes the bytes.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, straight.data(), image.stride(), nullptr) || size == 0) {
    return std::nullopt;
  }
  Bytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, straight.data(), image.stride(), nullptr)) {
    return std::nullopt;
  }
  // size now holds the count of bytes written.
  out.resize(size);
  return out;
}

}  // namespace zuvo::platform::media
