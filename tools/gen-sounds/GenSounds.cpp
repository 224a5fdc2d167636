// Writes the client's sound files: "zuvochirp" (start of a session: a rising chirp), "singlebeep",
// "doublebeep" and "chord" (error), as 16 kHz mono 16-bit WAV files into the given folder. The
// output is fully determined by the code, so running it again gives the same files.
//
//   zuvo-gen-sounds OUTDIR

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <vector>

#include "platform/audio/WavFile.h"

namespace {

constexpr int kRate = 16000;
constexpr double kLevel = 0.45;  // of full scale

// A raised-cosine fade in and out of `fade` seconds over a tone of `length` seconds.
double envelope(double t, double length, double fade) {
  if (t < fade) return 0.5 - 0.5 * std::cos(std::numbers::pi * t / fade);
  if (t > length - fade) return 0.5 - 0.5 * std::cos(std::numbers::pi * (length - t) / fade);
  return 1.0;
}

void appendTone(std::vector<double>& out, double seconds, double hz) {
  const int n = static_cast<int>(seconds * kRate);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    out.push_back(envelope(t, seconds, 0.006) * std::sin(2 * std::numbers::pi * hz * t));
  }
}

void appendSilence(std::vector<double>& out, double seconds) {
  out.insert(out.end(), static_cast<int>(seconds * kRate), 0.0);
}

std::vector<double> chirp() {
  // 700 Hz rising to 2100 Hz over 0.22 s, with a softer echo of it.
  std::vector<double> out;
  const double length = 0.22, f0 = 700, f1 = 2100;
  for (int pass = 0; pass < 2; ++pass) {
    const double gain = pass == 0 ? 1.0 : 0.45;
    const int n = static_cast<int>(length * kRate);
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double phase = 2 * std::numbers::pi * (f0 * t + (f1 - f0) * t * t / (2 * length));
      out.push_back(gain * envelope(t, length, 0.02) * std::sin(phase));
    }
    appendSilence(out, 0.04);
  }
  return out;
}

std::vector<double> singleBeep() {
  std::vector<double> out;
  appendTone(out, 0.12, 880);
  return out;
}

std::vector<double> doubleBeep() {
  std::vector<double> out;
  appendTone(out, 0.09, 1046.5);
  appendSilence(out, 0.07);
  appendTone(out, 0.09, 1046.5);
  return out;
}

std::vector<double> chord() {
  // A minor triad with a falling envelope.
  const double length = 0.45;
  const double notes[] = {440.0, 523.25, 659.25};
  std::vector<double> out;
  const int n = static_cast<int>(length * kRate);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0;
    for (double hz : notes) v += std::sin(2 * std::numbers::pi * hz * t) / 3.0;
    out.push_back(envelope(t, length, 0.01) * std::exp(-3.0 * t) * v);
  }
  return out;
}

bool write(const std::filesystem::path& dir, const char* name, const std::vector<double>& signal) {
  zuvo::platform::WavData data;
  data.sampleRate = kRate;
  data.channels = 1;
  data.samples.reserve(signal.size());
  for (double v : signal) data.samples.push_back(static_cast<std::int16_t>(std::lround(v * kLevel * 32767.0)));
  const auto path = dir / (std::string(name) + ".wav");
  if (!zuvo::platform::writeWavFile(path, data)) return false;
  std::printf("%s: %.3f s\n", path.string().c_str(), data.duration());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zuvo-gen-sounds OUTDIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const bool ok = write(dir, "zuvochirp", chirp()) && write(dir, "singlebeep", singleBeep()) &&
                  write(dir, "doublebeep", doubleBeep()) && write(dir, "chord", chord());
  return ok ? 0 : 1;
}
