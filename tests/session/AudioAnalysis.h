#pragma once
// Small signal helpers for the audio tests: tones, energy, zero crossings and the dominant one of a
// few candidate frequencies (Goertzel).

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

namespace zuvo::testing {

inline std::int16_t toneSample(double hz, std::uint64_t i, double amplitude = 8000.0, double rate = 8000.0) {
  return static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
}

inline std::vector<std::int16_t> tone(double hz, std::size_t n, std::uint64_t from = 0, double amplitude = 8000.0) {
  std::vector<std::int16_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = toneSample(hz, from + i, amplitude);
  return out;
}

inline double rms(std::span<const std::int16_t> s) {
  if (s.empty()) return 0;
  double sum = 0;
  for (auto v : s) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(s.size()));
}

inline int zeroCrossings(std::span<const std::int16_t> s) {
  int n = 0;
  for (std::size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return n;
}

// Power of `hz` in `s` (Goertzel).
inline double powerAt(std::span<const std::int16_t> s, double hz, double rate = 8000.0) {
  const double k = 2 * std::cos(2 * std::numbers::pi * hz / rate);
  double s1 = 0, s2 = 0;
  for (auto v : s) {
    const double s0 = v + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The candidate with the most power in `s`.
inline double dominant(std::span<const std::int16_t> s, std::span<const double> candidates) {
  double best = 0, bestPower = -1;
  for (double hz : candidates) {
    const double p = powerAt(s, hz);
    if (p > bestPower) {
      bestPower = p;
      best = hz;
    }
  }
  return best;
}

}  // namespace zuvo::testing
