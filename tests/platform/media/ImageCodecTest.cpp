/*
 * Checks decoding, encoding and resizing of pictures against sizes and colours worked out
 * beforehand. Sources are made in memory, either as 0xAARRGGBB pixels or as JPEG bytes from
 * makeJpeg, and go through ImageCodec or ImageScaling before single pixels are compared. JPEG
 * colours are compared with a margin because the format is lossy, while PNG and scaled colours are
 * mostly compared exactly. A refusal is an empty result, so decoded and scaled pictures are
 * asserted to exist before their pixels are read.
 */
#include "platform/media/ImageCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "JpegMaker.h"
#include "platform/media/ImageScaling.h"

namespace zuvo::platform::media {
namespace {

using ui::Color;
using ui::Image;
using ui::Size;

// A smooth picture: red grows to the right, green downwards, blue constant.
Image gradient(int w, int h) {
  Image image(w, h);
  std::uint32_t* p = image.mutablePixels();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // At width 640, column 0 gives 0 and column 639 gives 639 * 255 / 639 = 255. The lower bound
      // of 1 keeps a picture one pixel wide from dividing by zero.
      const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / std::max(1, w - 1));
      const std::uint32_t g = static_cast<std::uint32_t>(y * 255 / std::max(1, h - 1));
      // Alpha is full, so premultiplied and plain colour are the same here.
      p[y * w + x] = 0xFF000000u | (r << 16) | (g << 8) | 0x40u;
    }
  }
  return image;
}

// Shift 24 selects alpha, 16 red, 8 green and 0 blue.
int channel(std::uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }

// A decoded pixel near an 0xRRGGBB colour (JPEG moves the channels a little).
bool near(std::uint32_t pixel, std::uint32_t rgb) {
  // Alpha is left out, because the colour compared against carries none.
  for (int shift : {0, 8, 16}) {
    if (std::abs(channel(pixel, shift) - channel(rgb, shift)) > 40) return false;
  }
  return true;
}

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// The largest difference in a single channel, alpha included. b is read at a's coordinates, so
// both pictures need the same dimensions.
int maxDifference(const Image& a, const Image& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      for (int shift : {0, 8, 16, 24}) {
        worst = std::max(worst, std::abs(channel(a.pixelAt(x, y), shift) - channel(b.pixelAt(x, y), shift)));
      }
    }
  }
  return worst;
}

TEST(ImageCodecTest, JpegAtFullQualityRoundTripsCloselyAndLowerQualityIsSmaller) {
  const Image photo = gradient(640, 480);
  const auto best = ImageCodec::encodeJpeg(photo, 1.0);
  const auto half = ImageCodec::encodeJpeg(photo, 0.5);
  ASSERT_TRUE(best && half);
  EXPECT_TRUE(ImageCodec::looksLikeJpeg(*best));
  EXPECT_LT(half->size(), best->size());
  const auto back = ImageCodec::decode(*best);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width(), 640);
  EXPECT_EQ(back->height(), 480);
  EXPECT_LE(maxDifference(*back, photo), 6) << "quality 1.0 is libjpeg's 100";
  EXPECT_EQ(back->pixelAt(10, 10) >> 24, 0xFFu) << "JPEG decodes opaque";
  // A picture without pixels cannot be encoded and gives an empty result.
  EXPECT_FALSE(ImageCodec::encodeJpeg(Image(), 1.0));
}

TEST(ImageCodecTest, PngKeepsAlphaPremultiplied) {
  Image image(3, 1);
  std::uint32_t* p = image.mutablePixels();
  p[0] = 0xFFFF0000u;  // opaque red
  // PNG stores colour that is not premultiplied, so this pixel is written as red 128 * 255 / 128 =
  // 255 with alpha 128, and reading multiplies it back to 128. Rounding on the way is why the
  // check below allows a difference of 1.
  p[1] = 0x80800000u;  // half-transparent red, premultiplied
  p[2] = 0x00000000u;  // clear
  const auto png = ImageCodec::encodePng(image);
  ASSERT_TRUE(png);
  const auto back = ImageCodec::decode(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixelAt(0, 0), 0xFFFF0000u);
  EXPECT_EQ(back->pixelAt(1, 0) >> 24, 0x80u);
  EXPECT_NEAR(channel(back->pixelAt(1, 0), 16), 0x80, 1);
  // The whole word has to be zero, not just alpha: premultiplied colour cannot exceed its alpha.
  EXPECT_EQ(back->pixelAt(2, 0), 0u);
  // The toolkit's own PNG reader agrees.
  const auto viaToolkit = Image::fromPngBytes(*png);
  ASSERT_TRUE(viaToolkit);
  EXPECT_EQ(viaToolkit->pixelAt(0, 0), 0xFFFF0000u);
}

TEST(ImageCodecTest, BadOrOversizedInputIsRefusedBeforeDecoding) {
  const Image photo = gradient(100, 50);
  const auto jpeg = *ImageCodec::encodeJpeg(photo, 0.9);
  const auto png = *ImageCodec::encodePng(photo);
  auto cut = [](std::vector<std::uint8_t> b, size_t n) {
    // Taking the smaller size keeps resize() from lengthening a short input with zeros.
    b.resize(std::min(b.size(), n));
    return b;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    ImageLimits limits;
    bool decodes;
  };
  // The picture is 100 x 50, or 5000 pixels: a limit of 64 is below its width, and 4999 is one
  // pixel too few. The same picture passes under the default limits, so those refusals come from
  // the limits and not from the bytes.
  const Case cases[] = {
      {"jpeg within limits", jpeg, {}, true},
      {"png within limits", png, {}, true},
      {"jpeg wider than allowed", jpeg, {64, 1 << 20}, false},
      {"png wider than allowed", png, {64, 1 << 20}, false},
      {"jpeg with too many pixels", jpeg, {8192, 4999}, false},
      {"png with too many pixels", png, {8192, 4999}, false},
      {"jpeg cut short", cut(jpeg, jpeg.size() / 2), {}, false},
      {"jpeg header only", cut(jpeg, 20), {}, false},
      {"png cut short", cut(png, png.size() / 2), {}, false},
      {"png signature only", cut(png, 8), {}, false},
      {"empty", {}, {}, false},
      {"text", {'h', 'e', 'l', 'l', 'o'}, {}, false},
      {"jpeg marker then garbage", {0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImageCodec::decode(c.bytes, c.limits).has_value(), c.decodes);
  }
}

// A camera stores the picture as its sensor saw it and says in the EXIF orientation how to show it.
// The upright picture here is 48 x 32: red, green / blue, white. For each orientation the file holds
// the quarters as that camera would store them; decoded, the picture is upright again.
TEST(ImageCodecTest, AJpegIsTurnedUprightByItsExifOrientation) {
  struct Case {
    int orientation;
    std::uint32_t topLeft, topRight, bottomLeft, bottomRight;  // as stored
    bool bigEndian;
  };
  // Orientation 6 as an example: stored as green, white / red, blue, it is turned a quarter
  // clockwise. The stored bottom left (red) moves to the top left and the stored top left (green)
  // to the top right, which gives red, green / blue, white. The byte order of the EXIF data
  // alternates from case to case, so both are read.
  const Case cases[] = {
      {1, kRed, kGreen, kBlue, kWhite, true}, {2, kGreen, kRed, kWhite, kBlue, false},  // mirrored
      {3, kWhite, kBlue, kGreen, kRed, true}, {4, kBlue, kWhite, kRed, kGreen, false},  // upside down, flipped
      {5, kRed, kBlue, kGreen, kWhite, true}, {6, kGreen, kWhite, kRed, kBlue, false},  // stored sideways:
      {7, kWhite, kGreen, kBlue, kRed, true}, {8, kBlue, kRed, kWhite, kGreen, false},  // 32 x 48
      {0, kRed, kGreen, kBlue, kWhite, true}, {9, kRed, kGreen, kBlue, kWhite, false},  // none; not an orientation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    // Orientations 5 to 8 swap the axes, so the file has to be 32 x 48 for the upright picture to
    // be 48 x 32.
    const bool sideways = c.orientation >= 5 && c.orientation <= 8;
    zuvo::testing::JpegPicture stored;
    stored.width = sideways ? 32 : 48;
    stored.height = sideways ? 48 : 32;
    stored.colour =
        zuvo::testing::quarters(stored.width, stored.height, c.topLeft, c.topRight, c.bottomLeft, c.bottomRight);
    stored.orientation = c.orientation;
    stored.bigEndianExif = c.bigEndian;
    const auto bytes = zuvo::testing::makeJpeg(stored);
    ASSERT_FALSE(bytes.empty());
    const auto image = ImageCodec::decode(bytes);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->size(), (Size{48, 32}));
    // The four points are the centres of the quarters, away from the borders where JPEG blends
    // neighbouring colours.
    EXPECT_TRUE(near(image->pixelAt(12, 8), kRed)) << std::hex << image->pixelAt(12, 8);
    EXPECT_TRUE(near(image->pixelAt(36, 8), kGreen)) << std::hex << image->pixelAt(36, 8);
    EXPECT_TRUE(near(image->pixelAt(12, 24), kBlue)) << std::hex << image->pixelAt(12, 24);
    EXPECT_TRUE(near(image->pixelAt(36, 24), kWhite)) << std::hex << image->pixelAt(36, 24);
  }
}

TEST(ImageCodecTest, CmykAndGreyJpegsDecodeInColour) {
  using Space = zuvo::testing::JpegPicture::Space;
  // Width and height are not set here, so the points sampled below rely on the defaults of
  // JpegPicture being 64 x 48.
  zuvo::testing::JpegPicture picture;
  picture.colour = zuvo::testing::quarters(64, 48, kRed, kGreen, kBlue, kWhite);
  picture.space = Space::Cmyk;
  const auto cmyk = ImageCodec::decode(zuvo::testing::makeJpeg(picture));
  ASSERT_TRUE(cmyk) << "a CMYK file, as print programs write them";
  EXPECT_TRUE(near(cmyk->pixelAt(16, 12), kRed)) << std::hex << cmyk->pixelAt(16, 12);
  EXPECT_TRUE(near(cmyk->pixelAt(48, 12), kGreen)) << std::hex << cmyk->pixelAt(48, 12);
  EXPECT_TRUE(near(cmyk->pixelAt(16, 36), kBlue)) << std::hex << cmyk->pixelAt(16, 36);
  EXPECT_TRUE(near(cmyk->pixelAt(48, 36), kWhite)) << std::hex << cmyk->pixelAt(48, 36);
  // The last pixel has to be opaque: the fourth ink channel must not end up as alpha.
  EXPECT_EQ(cmyk->pixelAt(63, 47) >> 24, 0xFFu);

  picture.space = Space::Grey;
  // Grey holds brightness only, so the quarters are black and white, laid out diagonally to tell
  // left from right.
  picture.colour = zuvo::testing::quarters(64, 48, 0x000000, kWhite, kWhite, 0x000000);
  const auto grey = ImageCodec::decode(zuvo::testing::makeJpeg(picture));
  ASSERT_TRUE(grey);
  EXPECT_TRUE(near(grey->pixelAt(16, 12), 0x000000));
  EXPECT_TRUE(near(grey->pixelAt(48, 12), kWhite));
}

// A phone's 48-megapixel photo is beyond the 24-megapixel decode limit: where the caller allows it,
// it is decoded at the first of a half, a quarter or an eighth of its size that is within the limits.
TEST(ImageCodecTest, ALargeJpegIsDecodedScaledDownWhereAllowed) {
  struct Case {
    const char* name;
    int width, height;
    ImageLimits limits;
    Size expected;  // empty: refused
  };
  // 8000 x 6000 is 48,000,000 pixels against a limit of 25,165,824, and a half leaves 12,000,000.
  // A picture of exactly 120000 pixels is still within its limit. At 1600 x 1200 a quarter leaves
  // 120000, over 40000, so an eighth is taken; at 3200 x 2400 even an eighth leaves 120000 and is
  // refused. In the last case the width decides: 1000, 500, then 250, which is under 300.
  const Case cases[] = {
      {"48 megapixels", 8000, 6000, {8192, 24LL << 20, true}, {4000, 3000}},
      {"48 megapixels, no scaling", 8000, 6000, {8192, 24LL << 20, false}, {}},
      {"within the limits", 400, 300, {8192, 120000, true}, {400, 300}},
      {"by a half", 400, 300, {8192, 40000, true}, {200, 150}},
      {"by an eighth", 1600, 1200, {8192, 40000, true}, {200, 150}},
      {"too large even by an eighth", 3200, 2400, {8192, 40000, true}, {}},
      {"too wide", 1000, 100, {300, 1 << 20, true}, {250, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zuvo::testing::JpegPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.colour = zuvo::testing::quarters(c.width, c.height, kRed, kGreen, kBlue, kWhite);
    picture.quality = 50;
    const auto bytes = zuvo::testing::makeJpeg(picture);
    ASSERT_FALSE(bytes.empty());
    const auto image = ImageCodec::decode(bytes, c.limits);
    // An expected width of zero marks a case that has to be refused; such a case ends after this
    // check.
    ASSERT_EQ(image.has_value(), c.expected.width > 0);
    if (!image) continue;
    EXPECT_EQ(image->size(), c.expected);
    // The points follow the decoded size, so they fall in the same quarters at every scale.
    const int w = image->width(), h = image->height();
    EXPECT_TRUE(near(image->pixelAt(w / 4, h / 4), kRed));
    EXPECT_TRUE(near(image->pixelAt(w * 3 / 4, h * 3 / 4), kWhite));
  }
}

TEST(ImageScalingTest, FitsWithinTheBoxKeepingTheAspect) {
  struct Case {
    int w, h;
    Size box;
    Size expected;
  };
  // The smaller of the two ratios decides. For 300 x 900 these are 320 / 300 = 1.07 and 460 / 900
  // = 0.511, so the width becomes 300 * 0.511 = 153. For 4000 x 1 the height would be 0.08 and is
  // raised to 1.
  const Case cases[] = {
      {640, 480, {320, 460}, {320, 240}},   // down, width bound
      {300, 900, {320, 460}, {153, 460}},   // down, height bound
      {100, 50, {320, 460}, {320, 160}},    // up: a picked image fills the view
      {320, 460, {320, 460}, {320, 460}},   // already fits exactly
      {4000, 1, {320, 460}, {320, 1}},      // never below one pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const auto scaled = ImageScaling::scaledToFit(Image::solid(c.w, c.h, Color::rgb(0, 0, 1)), c.box);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), c.expected);
    // This pixel is in the top row, where mixing in anything from outside the picture would show
    // as a changed colour or alpha.
    EXPECT_EQ(scaled->pixelAt(static_cast<int>(c.expected.width) / 2, 0), 0xFF0000FFu);
  }
  EXPECT_FALSE(ImageScaling::scaledToFit(Image(), {320, 460}));
  // A box without width leaves nothing to scale to, and is refused like an empty picture.
  EXPECT_FALSE(ImageScaling::scaledToFit(Image(4, 4), {0, 460}));
}

TEST(ImageScalingTest, ThumbnailFillsTheSquareFromTheCentreWithRoundCorners) {
  // A wide picture in three bands: red, green (the middle third), blue.
  Image wide(300, 100);
  std::uint32_t* p = wide.mutablePixels();
  for (int y = 0; y < 100; ++y) {
    // The middle 100 x 100 pixels are exactly the green band, so a thumbnail cut from the centre
    // contains green only.
    for (int x = 0; x < 300; ++x) p[y * 300 + x] = x < 100 ? 0xFFFF0000u : x < 200 ? 0xFF00FF00u : 0xFF0000FFu;
  }
  const auto thumb = ImageScaling::thumbnail(wide);
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width(), 64);
  EXPECT_EQ(thumb->height(), 64);
  EXPECT_EQ(thumb->pixelAt(32, 32), 0xFF00FF00u) << "centre of the picture";
  // Column 5 of 64 comes from about x = 108 when the centre is cut out; with the full width
  // squeezed in it would come from about x = 25, which is red.
  EXPECT_EQ(thumb->pixelAt(5, 32), 0xFF00FF00u) << "the sides are cut, not squeezed in";
  EXPECT_EQ(thumb->pixelAt(0, 0) >> 24, 0u) << "rounded corner";
  EXPECT_EQ(thumb->pixelAt(63, 63) >> 24, 0u);
  EXPECT_EQ(thumb->pixelAt(32, 0) >> 24, 0xFFu) << "edges between the corners are covered";

  const auto bordered = ImageScaling::thumbnail(wide, 64, 4, 10);
  ASSERT_TRUE(bordered);
  // Without a border even row 0 was opaque in this column; with one, row 1 still has to be clear.
  EXPECT_EQ(bordered->pixelAt(32, 1) >> 24, 0u) << "transparent border";
  EXPECT_FALSE(ImageScaling::thumbnail(Image()));
}

}  // namespace
}  // namespace zuvo::platform::media
