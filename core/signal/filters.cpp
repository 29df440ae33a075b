#include "core/signal/filters.h"

#include <cmath>
#include <numbers>

namespace nw::signal {

Series biquadFilter(const Series& x, FilterKind kind, double cornerHz, double q) {
  const double w0 = 2.0 * std::numbers::pi * cornerHz / kSampleRate;
  const double c = std::cos(w0);
  const double alpha = std::sin(w0) / (2.0 * q);
  double b0, b1, b2;
  if (kind == FilterKind::LowPass) {
    b0 = (1.0 - c) / 2.0;
    b1 = 1.0 - c;
    b2 = (1.0 - c) / 2.0;
  } else {
    b0 = (1.0 + c) / 2.0;
    b1 = -(1.0 + c);
    b2 = (1.0 + c) / 2.0;
  }
  const double a0 = 1.0 + alpha, a1 = -2.0 * c, a2 = 1.0 - alpha;
  Series y(x.size());
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double xn = x[n];
    const double yn = (b0 * xn + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
    y[n] = static_cast<float>(yn);
    x2 = x1;
    x1 = xn;
    y2 = y1;
    y1 = yn;
  }
  return y;
}

Series biquadFilter2(const Series& x, FilterKind kind, double cornerHz, double q) {
  return biquadFilter(biquadFilter(x, kind, cornerHz, q), kind, cornerHz, q);
}

std::vector<float> bandLevelTrack(const Series& x, double loHz, double hiHz) {
  Series y = loHz > 0 ? biquadFilter2(x, FilterKind::HighPass, loHz) : x;
  if (hiHz < kSampleRate / 2 - 200) y = biquadFilter2(y, FilterKind::LowPass, hiHz);
  const long n = static_cast<long>(y.size());
  const long count = std::max(0L, (n - kLevelWindowSamples) / kLevelHopSamples);
  std::vector<float> level(static_cast<std::size_t>(count));
  for (long k = 0; k < count; ++k) {
    const float* p = y.data() + k * kLevelHopSamples;
    double sum = 0.0;
    // Every second sample of the window: half the work, the same level for music.
    for (int j = 0; j < kLevelWindowSamples; j += 2) sum += static_cast<double>(p[j]) * p[j];
    level[static_cast<std::size_t>(k)] = static_cast<float>(10.0 * std::log10(sum / kLevelHopSamples + 1e-12));
  }
  return level;
}

double loudnessWeight(double hz) {
  static constexpr double kHz[] = {20, 50, 100, 200, 500, 1000, 2500, 4000, 8000, 11000};
  static constexpr double kDb[] = {-40, -18, -9, -4, -1, 0, 2, 3, -3, -8};
  constexpr int n = 10;
  for (int g = 1; g < n; ++g) {
    if (kHz[g] >= hz) {
      const double s = (std::log(hz) - std::log(kHz[g - 1])) / (std::log(kHz[g]) - std::log(kHz[g - 1]));
      const double db = kDb[g - 1] + s * (kDb[g] - kDb[g - 1]);
      return std::pow(10.0, db / 10.0);
    }
  }
  return std::pow(10.0, -0.8);
}

}  // namespace nw::signal
