/*
 * Finds a reference phrase in received audio and scores how well it survived. A coarse pass
 * correlates the loudness envelopes at each frame lag; its best lag seeds a sample-level search
 * per segment, and each segment's match seeds the next. The segment results are combined by energy
 * into a correlation and a signal-to-noise ratio. Without a positive envelope match the result
 * keeps its defaults, with found false.
 */
#include "tools/bench/PhraseMatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zuvo::tools {

namespace {

constexpr std::size_t kFrame = 80;  // 10 ms

// Root mean square per whole frame; leftover samples are dropped, so 200 samples give 2 frames.
std::vector<double> envelope(std::span<const std::int16_t> s) {
  std::vector<double> e(s.size() / kFrame);
  for (std::size_t f = 0; f < e.size(); ++f) {
    double sum = 0;
    for (std::size_t i = 0; i < kFrame; ++i) sum += static_cast<double>(s[f * kFrame + i]) * s[f * kFrame + i];
    e[f] = std::sqrt(sum / kFrame);
  }
  return e;
}

// Pearson correlation of a with b shifted by `lag` frames, over their overlap.
double envelopeCorrelation(const std::vector<double>& a, const std::vector<double>& b, long lag) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  long n = 0;
  for (long i = 0; i < static_cast<long>(a.size()); ++i) {
    const long j = i + lag;
    if (j < 0 || j >= static_cast<long>(b.size())) continue;
    sa += a[i];
    sb += b[j];
    saa += a[i] * a[i];
    sbb += b[j] * b[j];
    sab += a[i] * b[j];
    ++n;
  }
  if (n < static_cast<long>(a.size()) / 2) return -2;  // too little overlap to tell
  const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
  // A flat envelope has no variance to divide by. The -2 lies below any real correlation, so such
  // a lag cannot win.
  return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : -2;
}

}  // namespace

PhraseMatch PhraseMatch::measure(std::span<const std::int16_t> reference, std::span<const std::int16_t> received) {
  PhraseMatch m;
  const auto er = envelope(reference);
  const auto eg = envelope(received);
  if (er.empty() || eg.empty()) return m;
  long bestLag = 0;
  double best = -2;
  // Negative lags allow for a recording that begins after the phrase did, up to half of it
  // missing.
  for (long lag = -static_cast<long>(er.size()) / 2; lag < static_cast<long>(eg.size()); ++lag) {
    const double c = envelopeCorrelation(er, eg, lag);
    if (c > best) {
      best = c;
      bestLag = lag;
    }
  }
  if (best <= 0) return m;
  m.found = true;
  // Frames to samples to seconds: a lag of 25 frames is 2000 samples, or 0.25 s.
  m.offsetSeconds = static_cast<double>(bestLag * static_cast<long>(kFrame)) / 8000.0;

  const std::size_t segments = reference.size() / kSegmentSamples;
  std::vector<double> energy(segments);
  double loudest = 0;
  for (std::size_t k = 0; k < segments; ++k) {
    for (std::size_t i = 0; i < kSegmentSamples; ++i) {
      const double x = reference[k * kSegmentSamples + i];
      energy[k] += x * x;
    }
    loudest = std::max(loudest, energy[k]);
  }
  long lag = bestLag * static_cast<long>(kFrame);
  double weighted = 0, weights = 0, signal = 0, residual = 0;
  for (std::size_t k = 0; k < segments; ++k) {
    if (energy[k] < 0.01 * loudest) continue;  // 20 dB below the loudest segment
    const auto x = reference.subspan(k * kSegmentSamples, kSegmentSamples);
    double bestRho = -1, bestXy = 0, bestYy = 0;
    long bestL = lag;
    for (long l = lag - kSearchSamples; l <= lag + kSearchSamples; ++l) {
      const long start = static_cast<long>(k * kSegmentSamples) + l;
      // Only windows wholly inside the received audio are compared.
      if (start < 0 || start + static_cast<long>(kSegmentSamples) > static_cast<long>(received.size())) continue;
      double xy = 0, yy = 0;
      for (std::size_t i = 0; i < kSegmentSamples; ++i) {
        const double y = received[static_cast<std::size_t>(start) + i];
        xy += x[i] * y;
        yy += y * y;
      }
      // Dividing by both energies makes the score independent of volume; a silent window scores 0.
      const double rho = yy > 0 ? xy / std::sqrt(energy[k] * yy) : 0;
      if (rho > bestRho) {
        bestRho = rho;
        bestXy = xy;
        bestYy = yy;
        bestL = l;
      }
    }
    ++m.segments;
    // If no window fitted, bestYy is still 0 too, so the segment's whole energy goes into the
    // residual.
    if (bestRho < 0) bestRho = 0;  // nothing there (the received audio ended)
    if (bestRho >= 0.5) ++m.goodSegments;
    // Drift accumulates: after a match at lag 80 the next segment searches -1120 to 1280. With no
    // match the lag stays as it was.
    lag = bestL;
    // Weighting by energy lets loud segments count for more than faint ones.
    weighted += energy[k] * bestRho;
    weights += energy[k];
    signal += energy[k];
    // |x - g y|^2 with the best gain g = xy / yy.
    residual += bestYy > 0 ? energy[k] - bestXy * bestXy / bestYy : energy[k];
  }
  if (weights > 0) m.correlation = weighted / weights;
  // A residual at rounding level is a sample-exact match: the cap stands for it.
  if (signal > 0) m.snrDb = residual > signal * 1e-9 ? 10 * std::log10(signal / residual) : kMaxSnrDb;
  return m;
}

std::string PhraseMatch::describe() const {
  if (!found) return "phrase not found";
  char text[160];
  std::snprintf(text, sizeof text, "correlation %.3f, SNR %.1f dB, %d of %d segments >= 0.5, at %.2f s", correlation,
                snrDb, goodSegments, segments, offsetSeconds);
  return text;
}

}  // namespace zuvo::tools
