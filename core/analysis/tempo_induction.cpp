// Tempo induction: the autocorrelation of the beat envelope proposes tempos, a comb over the
// envelope scores them, and octave checks pick the one a listener would tap.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/analysis/tempo.h"
#include "core/signal/frames.h"
#include "core/signal/stats.h"

namespace nw::analysis {

using signal::kFrameRate;
using signal::roundHalfUp;
using signal::valueAt;

namespace {

// Lag range of tempo induction: 200 BPM down to 60 BPM.
constexpr int kMinLag = 25;  // floor(86.1328125 * 60 / 200)
constexpr int kMaxLag = 87;  // ceil(86.1328125 * 60 / 60)

// Tempos closer than this (relative) count as the same candidate.
constexpr double kSameTempo = 0.008;

// Gaussian preference for tempos near 125 BPM, width in octaves.
double tempoPrior(double bpm, double octaves) {
  const double z = std::log2(bpm / 125.0) / octaves;
  return std::exp(-0.5 * z * z);
}

// Adds `bpm` to `kept` when it is in range and not within 0.8 % of a tempo already kept.
void offerTempo(std::vector<double>& kept, double bpm) {
  if (bpm < kMinTempoBpm || bpm > kMaxTempoBpm) return;
  for (double k : kept)
    if (std::fabs(k - bpm) / bpm < kSameTempo) return;
  kept.push_back(bpm);
}

// Linear interpolation of e at frames j + k (k = 0..count-1), fraction f, added into acc[k]
// scaled by `weight`. Callers keep j + k + 1 inside the series.
inline void addInterpolated(const float* e, long j, double f, double weight, long count, double* acc) {
  const float* p = e + j;
  const double g = 1.0 - f;
  for (long k = 0; k < count; ++k) acc[k] += weight * (p[k] * g + p[k + 1] * f);
}

// Best comb score over the frame phases of one window [start, end): phase k (k / 86.13 s) puts
// beats at start + k/86.13 + m P. In frames the beat m of phase k sits at x_m + k, so all phases
// share the interpolation fraction of x_m and one pass over m fills every phase's sum.
// acc and count hold at least `phases` values.
double windowAlignment(const Series& e, double start, double end, double period, long phases, double* acc,
                       long* count) {
  const auto n = static_cast<long>(e.size());
  std::fill(acc, acc + phases, 0.0);
  std::fill(count, count + phases, 0L);
  const double endFrames = end * kFrameRate;
  for (long m = 0;; ++m) {
    const double t = start + static_cast<double>(m) * period;
    if (!(t < end)) break;
    const double x = t * kFrameRate;
    const double xh = (t + 0.5 * period) * kFrameRate;
    // Phases whose beat m still lies inside the window.
    const long inside = static_cast<long>(std::clamp(std::ceil(endFrames - x), 0.0, static_cast<double>(phases)));
    const double jx = std::floor(x), jh = std::floor(xh);
    const auto ix = static_cast<long>(jx), ih = static_cast<long>(jh);
    // Reads whose right neighbour falls off the series are 0, as in valueAt.
    addInterpolated(e.data(), ix, x - jx, 1.0, std::clamp(n - 1 - ix, 0L, inside), acc);
    addInterpolated(e.data(), ih, xh - jh, 0.4, std::clamp(n - 1 - ih, 0L, inside), acc);
    for (long k = 0; k < inside; ++k) ++count[k];
  }
  double best = 0.0;
  for (long k = 0; k < phases; ++k)
    if (count[k] > 0) best = std::max(best, acc[k] / static_cast<double>(count[k]));
  return best;
}

}  // namespace

Series beatEnvelope(const Envelopes& envs) {
  const Series& full = envs[Env::Full];
  const Series& kick = envs[Env::Kick];
  const Series& snare = envs[Env::Snare];
  Series out(full.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(full[i] + 0.6 * kick[i] + 0.5 * snare[i]);
  return out;
}

Series gridEnvelope(const Envelopes& envs) {
  const Series& full = envs[Env::Full];
  const Series& kick = envs[Env::Kick];
  const Series& snare = envs[Env::Snare];
  Series out(full.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(kick[i] + snare[i] + 0.5 * full[i]);
  return out;
}

std::vector<double> autocorrelate(const Series& x, int maxLag) {
  const std::size_t n = x.size();
  std::vector<double> r(static_cast<std::size_t>(std::max(0, maxLag) + 1), 0.0);
  const std::vector<double> xd(x.begin(), x.end());
  for (std::size_t L = 0; L < r.size() && L < n; ++L) {
    const std::size_t count = n - L;
    const double* a = xd.data();
    const double* b = xd.data() + L;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum += a[i] * b[i];
    r[L] = sum / static_cast<double>(count);
  }
  return r;
}

std::vector<double> proposeTempos(const std::vector<double>& r) {
  const double r0 = (r.empty() || r[0] == 0) ? 1.0 : r[0];
  const auto maxIndex = static_cast<double>(r.size()) - 1;
  // Autocorrelation at a fractional lag, relative to lag 0.
  const auto ac = [&](double lag) {
    const double j = std::floor(lag);
    if (j + 1 > maxIndex) return 0.0;
    const double f = lag - j;
    const auto i = static_cast<std::size_t>(j);
    return (r[i] * (1.0 - f) + r[i + 1] * f) / r0;
  };

  struct Lag {
    double bpm;
    double score;
  };
  std::vector<Lag> lags;
  for (int q = 0; q <= (kMaxLag - kMinLag) * 4; ++q) {
    const double L = kMinLag + 0.25 * q;
    const double h = ac(L) + 0.5 * ac(2 * L) + 0.33 * ac(3 * L) + 0.25 * ac(4 * L);
    const double bpm = bpmOfLag(L);
    lags.push_back({bpm, h * (0.35 + tempoPrior(bpm, 0.9))});
  }
  std::stable_sort(lags.begin(), lags.end(), [](const Lag& x, const Lag& y) { return x.score > y.score; });

  std::vector<double> kept;
  for (const Lag& l : lags) {
    if (kept.size() == 6) break;
    offerTempo(kept, l.bpm);
  }
  // Octave and triple/duple relatives of the peaks, which the harmonic sum may rank too low.
  const std::size_t peaks = kept.size();
  for (std::size_t i = 0; i < peaks; ++i)
    for (double m : {2.0, 0.5, 1.5, 2.0 / 3.0, 4.0 / 3.0, 0.75}) offerTempo(kept, kept[i] * m);
  return kept;
}

std::size_t pickTempoCandidate(const std::vector<TempoCandidate>& sorted) {
  if (sorted.empty()) return 0;
  std::size_t best = 0;
  const auto firstNear = [&](double target) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < sorted.size(); ++i)
      if (std::fabs(sorted[i].bpm - target) <= 0.03 * target) return i;
    return std::nullopt;
  };
  // A slow winner whose double also lines up well is usually counted in half time.
  if (sorted[best].bpm < 95) {
    if (auto i = firstNear(2 * sorted[best].bpm); i && sorted[*i].alignment > 0.55 * sorted[best].alignment) best = *i;
  }
  if (sorted[best].bpm > 190) {
    if (auto i = firstNear(0.5 * sorted[best].bpm); i && sorted[*i].alignment > 0.7 * sorted[best].alignment) best = *i;
  }
  return best;
}

TempoEstimate estimateTempo(const Series& beatEnv) {
  const double mean = signal::meanOf(beatEnv);
  Series d(beatEnv.size());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<float>(beatEnv[i] - mean);
  const std::vector<double> r = autocorrelate(d, kTempoMaxLag);

  TempoEstimate est;
  for (double bpm0 : proposeTempos(r)) {
    TempoCandidate c;
    c.alignment = -std::numeric_limits<double>::infinity();
    for (int s = -4; s <= 4; ++s) {
      const double bpm = bpm0 * (1.0 + 0.0025 * s);
      const double align = beatAlignment(beatEnv, secondsPerBeat(bpm));
      if (align > c.alignment) {
        c.alignment = align;
        c.bpm = bpm;
      }
    }
    c.lagFrames = framesPerBeat(c.bpm);
    c.total = c.alignment * (0.75 + 0.25 * tempoPrior(c.bpm, 1.1));
    est.candidates.push_back(c);
  }
  std::stable_sort(est.candidates.begin(), est.candidates.end(),
                   [](const TempoCandidate& x, const TempoCandidate& y) { return x.total > y.total; });
  if (est.candidates.empty()) return est;  // unreachable: some lag always lies in range
  const TempoCandidate& best = est.candidates[pickTempoCandidate(est.candidates)];
  est.bpm = best.bpm;
  est.periodFrames = framesPerBeat(best.bpm);
  return est;
}

double beatAlignment(const Series& e, double periodSeconds) {
  if (!(periodSeconds > 0)) return 0.0;
  const double length = static_cast<double>(e.size()) / kFrameRate;
  double mean = signal::meanOf(e);
  if (mean == 0) mean = 1.0;
  long phases = 0;
  while (static_cast<double>(phases) / kFrameRate < periodSeconds) ++phases;
  std::vector<double> acc(static_cast<std::size_t>(phases));
  std::vector<long> count(static_cast<std::size_t>(phases));
  constexpr double kWindow = 8.0, kHop = 4.0;
  double sum = 0.0;
  int windows = 0;
  if (length < kWindow) {
    sum = windowAlignment(e, 0.0, length, periodSeconds, phases, acc.data(), count.data());
    windows = 1;
  } else {
    for (int w = 0;; ++w) {
      const double start = kHop * w;
      if (start + kWindow > length) break;
      sum += windowAlignment(e, start, start + kWindow, periodSeconds, phases, acc.data(), count.data());
      ++windows;
    }
  }
  return sum / windows / mean;
}

}  // namespace nw::analysis
