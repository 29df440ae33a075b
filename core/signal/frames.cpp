/*
 * Reads a frame series at a time in seconds, scaled by kFrameRate to a fractional frame index.
 */
#include "core/signal/frames.h"

#include <algorithm>

namespace nw::signal {

double valueAt(const Series& series, double t) {
  const double x = t * kFrameRate;
  const double jf = std::floor(x);
  const double f = x - jf;
  // Frame j + 1 must exist too, so with 10 frames index 9.0 already gives 0.
  if (jf < 0 || jf + 1 >= static_cast<double>(series.size())) return 0.0;
  const auto j = static_cast<std::size_t>(jf);
  return series[j] * (1.0 - f) + series[j + 1] * f;
}

double envelopePeak(const Series& series, double t, double tolSeconds) {
  if (series.empty()) return 0.0;
  // Rounds outward: t = 1 with tolerance 0.03 scans frames 83 to 89.
  const double lo = std::max(0.0, std::floor((t - tolSeconds) * kFrameRate));
  const double hi = std::min(static_cast<double>(series.size()) - 1, std::ceil((t + tolSeconds) * kFrameRate));
  double best = 0.0;
  for (double i = lo; i <= hi; i += 1) best = std::max(best, static_cast<double>(series[static_cast<std::size_t>(i)]));
  return best;
}

}  // namespace nw::signal
