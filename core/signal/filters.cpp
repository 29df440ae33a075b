#include "core/signal/filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "core/signal/vector_clones.h"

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

// Lanes of 64-bit values. Each lane's sums and products are exactly the scalar ones (no
// contraction), so filters run side by side give the bits each gives alone.
using Lanes = double __attribute__((vector_size(16)));
using FloatLanes = float __attribute__((vector_size(8)));
// Four lanes fill one AVX2 register; without AVX2 their state would not fit in the registers.
using Lanes4 = double __attribute__((vector_size(32)));
using FloatLanes4 = float __attribute__((vector_size(16)));

// Biquad with one independent filter per lane; a lane without a filter passes its input through
// unchanged (b0 = 1, all else 0 gives x exactly).
template <class V, class FV>
struct BiquadLanesOf {
  V b0 = V{} + 1, b1{}, b2{}, a1{}, a2{};
  V x1{}, x2{}, y1{}, y2{};

  void set(int lane, const Biquad& f) {
    b0[lane] = f.b0;
    b1[lane] = f.b1;
    b2[lane] = f.b2;
    a1[lane] = f.a1;
    a2[lane] = f.a2;
  }

  // The inputs are 32-bit values widened; the outputs are rounded to 32 bits like Biquad::step.
  // In place, so that no wide vector crosses a call.
  [[gnu::always_inline]] void step(V& v) {
    const V yn = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = v;
    y2 = y1;
    y1 = yn;
    v = __builtin_convertvector(__builtin_convertvector(yn, FV), V);
  }
};
using BiquadLanes = BiquadLanesOf<Lanes, FloatLanes>;

// Up to kLanes bands in one pass over x; outs[lane] may be null for a lane that only repeats
// another band.
template <class V, class FV, int kLanes>
[[gnu::always_inline]] inline void levelTrackLanes(const Series& x, const LevelBand* const* bands,
                                                   std::vector<float>* const* outs) {
  BiquadLanesOf<V, FV> h1, l1;
  bool anyHighPass = false, anyLowPass = false;
  for (int lane = 0; lane < kLanes; ++lane) {
    if (bands[lane]->loHz > 0) {
      h1.set(lane, Biquad(FilterKind::HighPass, bands[lane]->loHz, 0.707));
      anyHighPass = true;
    }
    if (bands[lane]->hiHz < kSampleRate / 2 - 200) {
      l1.set(lane, Biquad(FilterKind::LowPass, bands[lane]->hiHz, 0.707));
      anyLowPass = true;
    }
  }
  BiquadLanesOf<V, FV> h2 = h1, l2 = l1;

  const long n = static_cast<long>(x.size());
  const long count = std::max(0L, (n - kLevelWindowSamples) / kLevelHopSamples);
  for (int lane = 0; lane < kLanes; ++lane)
    if (outs[lane]) outs[lane]->assign(static_cast<std::size_t>(count), 0.0f);
  if (count == 0) return;

  // Frame k sums every second sample of hops k and k + 1 (the hop is even, so the parity of
  // the window offset is the parity of the sample index). Sum each hop once, filtering on the fly.
  const long hops = count + 1;
  // Plain doubles, lane-minor: GCC allocates a std::vector of 32-byte vectors with the plain
  // operator new, whose 16-byte alignment would fault the wide aligned stores.
  std::vector<double> hopSum(static_cast<std::size_t>(hops) * kLanes);
  const float* in = x.data();
  for (long h = 0; h < hops; ++h, in += kLevelHopSamples) {
    V sum{};
    for (long j = 0; j < kLevelHopSamples; ++j) {
      V v = V{} + static_cast<double>(in[j]);
      if (anyHighPass) {
        h1.step(v);
        h2.step(v);
      }
      if (anyLowPass) {
        l1.step(v);
        l2.step(v);
      }
      if ((j & 1) == 0) sum += v * v;
    }
    for (int lane = 0; lane < kLanes; ++lane) hopSum[static_cast<std::size_t>(h) * kLanes + lane] = sum[lane];
  }
  for (int lane = 0; lane < kLanes; ++lane) {
    if (!outs[lane]) continue;
    float* level = outs[lane]->data();
    for (long k = 0; k < count; ++k) {
      const double sum =
          hopSum[static_cast<std::size_t>(k) * kLanes + lane] + hopSum[static_cast<std::size_t>(k + 1) * kLanes + lane];
      level[k] = static_cast<float>(10.0 * std::log10(sum / kLevelHopSamples + 1e-12));
    }
  }
}

void levelTrackPair(const Series& x, const LevelBand& first, const LevelBand& second, std::vector<float>* out0,
                    std::vector<float>* out1) {
  const LevelBand* bands[2] = {&first, &second};
  std::vector<float>* outs[2] = {out0, out1};
  levelTrackLanes<Lanes, FloatLanes, 2>(x, bands, outs);
}

NW_AVX2_ONLY void levelTrackQuad(const Series& x, const LevelBand* const* bands, std::vector<float>* const* outs) {
  levelTrackLanes<Lanes4, FloatLanes4, 4>(x, bands, outs);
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
  std::size_t i = 0;
  // Four bands a pass where the processor has room for them, then two; the same bits either way.
  if (avx2Runs())
    for (; i + 4 <= bands.size(); i += 4) {
      const LevelBand* group[4] = {&bands[i], &bands[i + 1], &bands[i + 2], &bands[i + 3]};
      std::vector<float>* outs[4] = {&tracks[i], &tracks[i + 1], &tracks[i + 2], &tracks[i + 3]};
      levelTrackQuad(x, group, outs);
    }
  for (; i < bands.size(); i += 2) {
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
    Lanes y = {left[i], right[i]};
    f1.step(y);
    f2.step(y);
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
