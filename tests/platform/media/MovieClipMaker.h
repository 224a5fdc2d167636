#pragma once
// Short movie clips made in the test with FFmpeg's encoders: solid colour frames, so a still can be
// checked by its colour. Video only.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zuvo::testing {

struct MovieClip {
  std::filesystem::path path;
  int width = 64;
  int height = 48;
  int framesPerSecond = 10;
  int frames = 20;
  // One colour (0xRRGGBB) per second of the clip, repeating; the first frame has the first colour.
  std::vector<std::uint32_t> colours{0xFF0000, 0x00FF00, 0x0000FF};
  // FFmpeg encoder and container names: "mpeg4" in "mov" by default; "mjpeg" in "mov" cannot be
  // carried in 3GPP.
  std::string encoder = "mpeg4";
  std::string container = "mov";
};

// Writes the clip; false when FFmpeg cannot make it.
bool makeMovieClip(const MovieClip& clip);

}  // namespace zuvo::testing
