#include "core/signal/filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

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

namespace {

// Both sections in one loop: their recursions are independent chains the CPU overlaps. Each
// sample is read before its output is written, so `out` may be `in`.
void filter2(const float* in, float* out, std::size_t n, FilterKind kind, double cornerHz, double q) {
  Biquad f1(kind, cornerHz, q), f2(kind, cornerHz, q);
  for (std::size_t i = 0; i < n; ++i) out[i] = f2.step(f1.step(in[i]));
}

}  // namespace

Series biquadFilter2(const Series& x, FilterKind kind, double cornerHz, double q) {
  Series y(x.size());
  filter2(x.data(), y.data(), x.size(), kind, cornerHz, q);
  return y;
}

void biquadFilter2InPlace(Series& x, FilterKind kind, double cornerHz, double q) {
  filter2(x.data(), x.data(), x.size(), kind, cornerHz, q);
}

namespace {

// Two lanes of 64-bit values. Each lane's sums and products are exactly the scalar ones (no
// contraction), so two filters run side by side give the bits each gives alone.
using Lanes = double __attribute__((vector_size(16)));
using FloatLanes = float __attribute__((vector_size(8)));

// Biquad with one independent filter per lane; a lane without a filter passes its input through
// unchanged (b0 = 1, all else 0 gives x exactly).
struct BiquadLanes {
  Lanes b0{1, 1}, b1{}, b2{}, a1{}, a2{};
  Lanes x1{}, x2{}, y1{}, y2{};

  void set(int lane, const Biquad& f) {
    b0[lane] = f.b0;
    b1[lane] = f.b1;
    b2[lane] = f.b2;
    a1[lane] = f.a1;
    a2[lane] = f.a2;
  }

  // The inputs are 32-bit values widened; the outputs are rounded to 32 bits like Biquad::step.
  Lanes step(Lanes xn) {
    const Lanes yn = b0 * xn + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = xn;
    y2 = y1;
    y1 = yn;
    return __builtin_convertvector(__builtin_convertvector(yn, FloatLanes), Lanes);
  }
};

// Two bands (the second may repeat the first) in one pass over x.
void levelTrackPair(const Series& x, const LevelBand& first, const LevelBand& second, std::vector<float>* out0,
                    std::vector<float>* out1) {
  const LevelBand* bands[2] = {&first, &second};
  BiquadLanes h1, l1;
  bool anyHighPass = false, anyLowPass = false;
  for (int lane = 0; lane < 2; ++lane) {
    if (bands[lane]->loHz > 0) {
      h1.set(lane, Biquad(FilterKind::HighPass, bands[lane]->loHz, 0.707));
      anyHighPass = true;
    }
    if (bands[lane]->hiHz < kSampleRate / 2 - 200) {
      l1.set(lane, Biquad(FilterKind::LowPass, bands[lane]->hiHz, 0.707));
      anyLowPass = true;
    }
  }
  BiquadLanes h2 = h1, l2 = l1;

  const long n = static_cast<long>(x.size());
  const long count = std::max(0L, (n - kLevelWindowSamples) / kLevelHopSamples);
  out0->assign(static_cast<std::size_t>(count), 0.0f);
  if (out1) out1->assign(static_cast<std::size_t>(count), 0.0f);
  if (count == 0) return;

  // Frame k sums every second sample of hops k and k + 1 (the hop is even, so the parity of
  // the window offset is the parity of the sample index). Sum each hop once, filtering on the fly.
  const long hops = count + 1;
  std::vector<Lanes> hopSum(static_cast<std::size_t>(hops));
  const float* in = x.data();
  for (long h = 0; h < hops; ++h, in += kLevelHopSamples) {
    Lanes sum{};
    for (long j = 0; j < kLevelHopSamples; ++j) {
      Lanes v = {in[j], in[j]};
      if (anyHighPass) v = h2.step(h1.step(v));
      if (anyLowPass) v = l2.step(l1.step(v));
      if ((j & 1) == 0) sum += v * v;
    }
    hopSum[static_cast<std::size_t>(h)] = sum;
  }
  std::vector<float>* outs[2] = {out0, out1};
  for (int lane = 0; lane < 2; ++lane) {
    if (!outs[lane]) continue;
    float* level = outs[lane]->data();
    for (long k = 0; k < count; ++k) {
      const double sum = hopSum[static_cast<std::size_t>(k)][lane] + hopSum[static_cast<std::size_t>(k + 1)][lane];
      level[k] = static_cast<float>(10.0 * std::log10(sum / kLevelHopSamples + 1e-12));
    }
  }
}

}  // namespace

std::vector<float> bandLevelTrack(const Series& x, double loHz, double hiHz) {
  std::vector<float> level;
  const LevelBand band{loHz, hiHz};
  levelTrackPair(x, band, band, &level, nullptr);
  return level;
}

std::vector<std::vector<float>> bandLevelTracks(const Series& x, std::span<const LevelBand> bands) {
  std::vector<std::vector<float>> tracks(bands.size());
  for (std::size_t i = 0; i < bands.size(); i += 2) {
    if (i + 1 < bands.size())
      levelTrackPair(x, bands[i], bands[i + 1], &tracks[i], &tracks[i + 1]);
    else
      levelTrackPair(x, bands[i], bands[i], &tracks[i], nullptr);
  }
  return tracks;
}

void biquadFilter2StereoInPlace(Series& left, Series& right, FilterKind kind, double cornerHz, double q) {
  if (left.size() != right.size()) throw std::invalid_argument("biquadFilter2StereoInPlace needs equal channels");
  // Both channels side by side in the two lanes; each sample is read before its output is written.
  const Biquad f(kind, cornerHz, q);
  BiquadLanes f1;
  f1.set(0, f);
  f1.set(1, f);
  BiquadLanes f2 = f1;
  for (std::size_t i = 0; i < left.size(); ++i) {
    const Lanes y = f2.step(f1.step(Lanes{left[i], right[i]}));
    left[i] = static_cast<float>(y[0]);
    right[i] = static_cast<float>(y[1]);
  }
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
