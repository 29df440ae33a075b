/*
 * Turns samples into per-frame mean power in dB, then shifts the curve by its maximum.
 */
#include "core/analysis/loudness.h"

#include <algorithm>
#include <cmath>

namespace nw::analysis {

Series loudnessCurve(std::span<const float> samples, double rate) {
  Series out;
  // The negation also rejects a NaN rate.
  if (!(rate > 0) || !std::isfinite(rate)) return out;
  const double hop = rate / signal::kFrameRate;
  if (hop < 1) return out;
  const auto frames = static_cast<std::size_t>(static_cast<double>(samples.size()) / hop);
  out.resize(frames);
  float loudest = -1e30f;
  for (std::size_t f = 0; f < frames; ++f) {
    // Rounding from the frame index stops a fractional hop drifting: hop 2.5 gives samples 0..2,
    // then 3..4.
    const auto from = static_cast<std::size_t>(std::llround(static_cast<double>(f) * hop));
    const auto to = std::min(samples.size(), static_cast<std::size_t>(std::llround(static_cast<double>(f + 1) * hop)));
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
      // One infinite sample would otherwise push the other frames to minus infinity.
      const double x = std::isfinite(samples[i]) ? samples[i] : 0.0;
      sum += x * x;
    }
    const double power = to > from ? sum / static_cast<double>(to - from) : 0.0;
    out[f] = static_cast<float>(10.0 * std::log10(power + 1e-10));
    loudest = std::max(loudest, out[f]);
  }
  // Wholly silent input ends at 0 dB, not -100.
  for (float& v : out) v -= loudest;
  return out;
}

}  // namespace nw::analysis
