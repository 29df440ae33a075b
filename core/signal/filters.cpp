#include "core/signal/filters.h"

#include <cmath>
#include <numbers>

namespace nw::signal {

namespace {

// RBJ cookbook coefficients, divided through by a0 once: the recursion then has no division
// on its critical path. The state is double and carries the unrounded outputs.
struct Biquad {
  double b0, b1, b2, a1, a2;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  Biquad(FilterKind kind, double cornerHz, double q) {
    const double w0 = 2.0 * std::numbers::pi * cornerHz / kSampleRate;
    const double c = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    if (kind == FilterKind::LowPass) {
      b0 = (1.0 - c) / 2.0 / a0;
      b1 = (1.0 - c) / a0;
    } else {
      b0 = (1.0 + c) / 2.0 / a0;
      b1 = -(1.0 + c) / a0;
    }
    b2 = b0;
    a1 = -2.0 * c / a0;
    a2 = (1.0 - alpha) / a0;
  }

  // One sample in, the stored (32-bit) output out.
  float step(float in) {
    const double xn = in;
    const double yn = b0 * xn + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = xn;
    y2 = y1;
    y1 = yn;
    return static_cast<float>(yn);
  }
};

}  // namespace

Series biquadFilter(const Series& x, FilterKind kind, double cornerHz, double q) {
  Biquad f(kind, cornerHz, q);
  Series y(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) y[n] = f.step(x[n]);
  return y;
}

Series biquadFilter2(const Series& x, FilterKind kind, double cornerHz, double q) {
  // Both sections in one loop: their recursions are independent chains the CPU overlaps.
  Biquad f1(kind, cornerHz, q), f2(kind, cornerHz, q);
  Series y(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) y[n] = f2.step(f1.step(x[n]));
  return y;
}

std::vector<float> bandLevelTrack(const Series& x, double loHz, double hiHz) {
  const bool highPass = loHz > 0;
  const bool lowPass = hiHz < kSampleRate / 2 - 200;
  Biquad h1(FilterKind::HighPass, highPass ? loHz : 1000, 0.707), h2 = h1;
  Biquad l1(FilterKind::LowPass, lowPass ? hiHz : 1000, 0.707), l2 = l1;

  const long n = static_cast<long>(x.size());
  const long count = std::max(0L, (n - kLevelWindowSamples) / kLevelHopSamples);
  std::vector<float> level(static_cast<std::size_t>(count));
  if (count == 0) return level;

  // Frame k sums every second sample of hops k and k + 1 (the hop is even, so the parity of
  // the window offset is the parity of the sample index). Sum each hop once, filtering on the fly.
  const long hops = count + 1;
  std::vector<double> hopSum(static_cast<std::size_t>(hops), 0.0);
  for (long h = 0; h < hops; ++h) {
    double sum = 0.0;
    for (long j = 0; j < kLevelHopSamples; ++j) {
      float v = x[static_cast<std::size_t>(h * kLevelHopSamples + j)];
      if (highPass) v = h2.step(h1.step(v));
      if (lowPass) v = l2.step(l1.step(v));
      if ((j & 1) == 0) sum += static_cast<double>(v) * v;
    }
    hopSum[static_cast<std::size_t>(h)] = sum;
  }
  for (long k = 0; k < count; ++k) {
    const double sum = hopSum[static_cast<std::size_t>(k)] + hopSum[static_cast<std::size_t>(k + 1)];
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
