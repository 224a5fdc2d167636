#pragma once
// Short movie clips made in the test with FFmpeg's encoders: solid colour frames, so a still can be
// checked by its colour, optionally with a white top-left quarter that shows which way up the picture
// is. Video only.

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
  // carried in 3GPP; "libx264" makes H.264.
  std::string encoder = "mpeg4";
  std::string container = "mov";
  // The encoder's pixel format by name ("yuv444p" lets H.264 take odd sizes); empty: 4:2:0.
  std::string pixelFormat;
  // The top-left quarter of every frame drawn white.
  bool markTopLeft = false;
  // The index (moov) before the frames, as phones and the web write MP4: a file cut short then still
  // opens, without its pictures.
  bool indexFirst = false;
  // Degrees the picture is turned clockwise to be shown upright, as a phone records portrait video:
  // written as the stream's display matrix. 0 writes none.
  int rotation = 0;
};

// Writes the clip; false when FFmpeg cannot make it.
bool makeMovieClip(const MovieClip& clip);

// Whether this FFmpeg has the named encoder (the H.264 one is an optional library).
bool hasEncoder(const std::string& name);

}  // namespace zuvo::testing
