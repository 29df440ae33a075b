// Attack alignment and layer onset confirmation, both checked against the mid waveform.
//
// measureAttackShift: a 1 ms level track of the mid signal (hop 22 samples, window 110,
// 10·log10(Σx²/110 + 1e-10) dB). Within ±45 ms of each beat the steepest 6-frame rise above
// 6 dB marks the attack, timed at the start of the frame three before its end; the shift (s)
// is the median of the attack-minus-beat offsets, and 0 when fewer than max(8, beats / 4)
// beats show an attack. Silence gives 0.
//
// confirmLayerOnsets: every envelope peak above 0.15 of the six musical layers is cleared
// (with two frames either side) when
//   - a drum peak makes no audible rise: the largest of (peak of 7 fine frames) − (power mean
//     of the 10 frames before them) over the layer's band, presence (2–8 kHz) and broadband
//     5 ms level tracks and nine offsets −25..+15 ms stays below 1.5 dB;
//   - the layer's loudness-weighted share of the mix, Σ S·w / Σ mel·w, is below −35 dB;
//   - it repeats an earlier peak at least 1.6 times as strong 7..65 frames before, at least
//     6 dB quieter and 0.35 octave darker, at a lag that at least six such repeats share with
//     an interquartile spread of drops of at most 4 dB (a delay effect, not a played note).
// Silence clears every drum peak (no rise) and leaves the other layers' (all zero) alone.

#include "core/analysis/onsets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/signal/filters.h"
#include "core/signal/stats.h"

namespace nw::analysis {

using signal::kFrameRate;
using signal::kSampleRate;
using signal::roundHalfUp;

namespace {

// The 1 ms attack level track.
constexpr int kAttackHop = 22;
constexpr int kAttackWindow = 110;
constexpr int kAttackReach = 45;  // frames either side of a beat
constexpr int kRiseFrames = 6;
constexpr double kMinAttackRiseDb = 6.0;

double attackLevel(const Series& x, long k) {
  const float* p = x.data() + k * kAttackHop;
  double sum = 0.0;
  for (int j = 0; j < kAttackWindow; ++j) sum += static_cast<double>(p[j]) * p[j];
  return 10.0 * std::log10(sum / kAttackWindow + 1e-10);
}

// Onset confirmation constants.
constexpr float kMinPeak = 0.15f;
constexpr double kMinDrumRiseDb = 1.5;
constexpr double kMinShareDb = -35.0;
constexpr int kEchoMaxLag = 65;  // round(0.75 s · frame rate)
constexpr int kEchoMinLag = 7;   // round(0.08 s · frame rate)
constexpr double kEchoStrength = 1.6;
constexpr double kEchoMaxDropDb = -6.0;
constexpr double kEchoMaxCentroidOct = -0.35;
constexpr int kEchoMinCount = 6;
constexpr double kEchoMaxSpreadDb = 4.0;

// A 5 ms level track and its linear power, so that the power means before a peak cost no pow.
struct FineTrack {
  std::vector<float> level;
  std::vector<double> power;
};

FineTrack fineTrack(std::vector<float> level) {
  FineTrack t;
  t.level = std::move(level);
  t.power.resize(t.level.size());
  for (std::size_t i = 0; i < t.level.size(); ++i) t.power[i] = std::pow(10.0, t.level[i] / 10.0);
  return t;
}

// The largest level rise around corrected time tau (s) over the tracks and nine offsets; -99 when
// no measurement fits inside the tracks.
double peakRise(const FineTrack* const* tracks, int trackCount, double tau) {
  double best = -99.0;
  bool measured = false;
  for (int t = 0; t < trackCount; ++t) {
    const FineTrack& tr = *tracks[t];
    const auto len = static_cast<double>(tr.level.size());
    for (int offsetMs = -25; offsetMs <= 15; offsetMs += 5) {
      const double id = roundHalfUp((tau + offsetMs / 1000.0) * kSampleRate / signal::kLevelHopSamples);
      if (id < 12 || id + 6 >= len) continue;
      const auto i = static_cast<std::size_t>(id);
      float peak = tr.level[i];
      for (std::size_t k = i + 1; k <= i + 6; ++k) peak = std::max(peak, tr.level[k]);
      double sum = 0.0;
      for (std::size_t k = i - 12; k <= i - 3; ++k) sum += tr.power[k];
      const double rise = peak - 10.0 * std::log10(sum / 10.0 + 1e-12);
      if (!measured || rise > best) best = rise;
      measured = true;
    }
  }
  return measured ? best : -99.0;
}

// Peaks of the first n frames of e, into `peaks` (cleared first).
void findPeaks(const Series& e, int n, std::vector<int>& peaks) {
  peaks.clear();
  for (int g = 2; g <= n - 3; ++g) {
    const float v = e[static_cast<std::size_t>(g)];
    if (v > kMinPeak && v >= e[g - 1] && v > e[g + 1] && v >= e[g - 2] && v >= e[g + 2]) peaks.push_back(g);
  }
}

}  // namespace

double measureAttackShift(const Series& mid, const std::vector<double>& beats) {
  const long n = static_cast<long>(mid.size());
  const long frames = n >= kAttackWindow ? (n - kAttackWindow) / kAttackHop : 0;
  if (frames < 20 || beats.empty()) return 0.0;

  // Only the frames near beats are ever read: levels of c - 51 .. c + 45, one beat at a time.
  std::vector<double> level(2 * kAttackReach + 1 + kRiseFrames);
  std::vector<double> offsets;
  offsets.reserve(beats.size());
  for (double t : beats) {
    const double c = roundHalfUp(t * kSampleRate / kAttackHop);
    const double loD = std::max(c - kAttackReach, static_cast<double>(kRiseFrames));
    const double hiD = std::min(c + kAttackReach, static_cast<double>(frames - 1));
    if (loD > hiD) continue;
    const auto lo = static_cast<long>(loD), hi = static_cast<long>(hiD);
    const long first = lo - kRiseFrames;
    for (long k = first; k <= hi; ++k) level[static_cast<std::size_t>(k - first)] = attackLevel(mid, k);
    double bestRise = kMinAttackRiseDb;
    long best = -1;
    for (long k = lo; k <= hi; ++k) {
      const double rise =
          level[static_cast<std::size_t>(k - first)] - level[static_cast<std::size_t>(k - first - kRiseFrames)];
      if (rise > bestRise) {
        bestRise = rise;
        best = k;
      }
    }
    if (best >= 0) offsets.push_back(static_cast<double>(best - kRiseFrames / 2) * kAttackHop / kSampleRate - t);
  }
  if (static_cast<double>(offsets.size()) < std::max(8.0, static_cast<double>(beats.size()) / 4.0)) return 0.0;
  std::sort(offsets.begin(), offsets.end());
  return offsets[offsets.size() / 2];
}

std::vector<int> envelopePeaks(const Series& e) {
  std::vector<int> peaks;
  findPeaks(e, static_cast<int>(e.size()), peaks);
  return peaks;
}

std::vector<bool> consistentEchoes(const std::vector<EchoCandidate>& candidates) {
  std::vector<bool> cleared(candidates.size(), false);
  if (candidates.size() < static_cast<std::size_t>(kEchoMinCount)) return cleared;
  int maxLag = 0;
  for (const EchoCandidate& c : candidates) maxLag = std::max(maxLag, c.lag);
  // Each candidate counts under lag - 1, lag and lag + 1, so slightly wobbling delays still add up.
  std::vector<int> count(static_cast<std::size_t>(maxLag) + 2, 0);
  for (const EchoCandidate& c : candidates)
    for (int l = std::max(0, c.lag - 1); l <= c.lag + 1; ++l) ++count[static_cast<std::size_t>(l)];
  std::vector<bool> consistent(count.size(), false);
  std::vector<double> drops;
  for (std::size_t l = 0; l < count.size(); ++l) {
    if (count[l] < kEchoMinCount) continue;
    drops.clear();
    for (const EchoCandidate& c : candidates)
      if (std::abs(c.lag - static_cast<int>(l)) <= 1) drops.push_back(c.drop);
    std::sort(drops.begin(), drops.end());
    const std::size_t m = drops.size();
    const double spread = drops[static_cast<std::size_t>(0.75 * static_cast<double>(m))] -
                          drops[static_cast<std::size_t>(0.25 * static_cast<double>(m))];
    consistent[l] = spread <= kEchoMaxSpreadDb;
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const int lag = candidates[i].lag;
    for (int l = std::max(0, lag - 1); l <= lag + 1; ++l)
      if (consistent[static_cast<std::size_t>(l)]) cleared[i] = true;
  }
  return cleared;
}

FineLevels fineLevelTracks(const Series& mid) {
  // All five fine tracks in three passes over the mid signal, two bands side by side: broadband
  // (50 Hz high-pass only) with the kick band, presence with the snare band, then the hat band.
  constexpr signal::LevelBand kFineBands[] = {
      {50.0, kSampleRate / 2}, {50.0, 200.0}, {2000.0, 8000.0}, {180.0, 3500.0}, {5000.0, 11000.0}};
  return signal::bandLevelTracks(mid, kFineBands);
}

void confirmLayerOnsets(Envelopes& envs, const std::array<LayerSource, kLayerCount>& layerSrc, const Matrix& mel,
                        const std::vector<float>& centers, int nFrames, int attackFrames, const Series& mid) {
  confirmLayerOnsets(envs, layerSrc, mel, centers, nFrames, attackFrames, fineLevelTracks(mid));
}

void confirmLayerOnsets(Envelopes& envs, const std::array<LayerSource, kLayerCount>& layerSrc, const Matrix& mel,
                        const std::vector<float>& centers, int nFrames, int attackFrames, FineLevels levels,
                        const signal::TaskRunner& runner) {
  if (nFrames <= 0) return;
  if (levels.size() != 5) throw std::invalid_argument("confirmLayerOnsets needs the five fine level tracks");
  const FineTrack broadband = fineTrack(std::move(levels[0]));
  const FineTrack presence = fineTrack(std::move(levels[2]));
  const FineTrack drumBands[] = {fineTrack(std::move(levels[1])), fineTrack(std::move(levels[3])),
                                 fineTrack(std::move(levels[4]))};

  const std::size_t bands = mel.cols;
  std::vector<double> weight(bands), log2Centre(bands);
  for (std::size_t b = 0; b < bands; ++b) {
    weight[b] = signal::loudnessWeight(centers[b]);
    log2Centre[b] = std::log2(static_cast<double>(centers[b]));
  }
  Series weightedTotal(static_cast<std::size_t>(nFrames));
  for (int f = 0; f < nFrames; ++f) {
    const float* row = mel.row(static_cast<std::size_t>(f));
    double sum = 0.0;
    for (std::size_t b = 0; b < bands; ++b) sum += row[b] * weight[b];
    weightedTotal[static_cast<std::size_t>(f)] = static_cast<float>(sum);
  }
  const auto frameOf = [&](int g) { return static_cast<std::size_t>(std::clamp(g - attackFrames, 0, nFrames - 1)); };

  // The layers are independent (each clears peaks of its own envelope only): with a runner they
  // go side by side, each with its own scratch lists.
  signal::runTasks(runner, kLayerCount, [&](std::size_t layerIndex) {
    const int li = static_cast<int>(layerIndex);
    std::vector<int> peaks;
    std::vector<bool> clear;
    std::vector<double> peakLevel, peakCentroid;
    std::vector<EchoCandidate> candidates;
    std::vector<int> candidatePeak;
    const auto layer = static_cast<Layer>(li);
    Series& e = envs[layer];
    const LayerSource& src = layerSrc[static_cast<std::size_t>(li)];
    const Matrix& s = *src.matrix;
    const auto b0 = static_cast<std::size_t>(src.b0), b1 = static_cast<std::size_t>(src.b1);
    const bool drum = layer == Layer::Kick || layer == Layer::Snare || layer == Layer::Hat;

    findPeaks(e, std::min(static_cast<int>(e.size()), nFrames), peaks);
    if (peaks.empty()) return;
    const std::size_t np = peaks.size();
    clear.assign(np, false);

    const FineTrack* tracks[] = {drum ? &drumBands[li] : nullptr, &presence, &broadband};

    // Masking: inaudible drum hits, and layers drowned by the rest of the mix.
    for (std::size_t p = 0; p < np; ++p) {
      const int g = peaks[p];
      double share = 0.0;
      for (int d = 0; d < 4; ++d) {
        const std::size_t m = frameOf(g + d);
        const float* row = s.row(m);
        double sum = 0.0;
        for (std::size_t b = b0; b < b1; ++b) sum += row[b] * weight[b];
        share = std::max(share, sum / (weightedTotal[m] + 1e-20));
      }
      bool masked = 10.0 * std::log10(share + 1e-12) < kMinShareDb;
      if (drum && !masked) masked = peakRise(tracks, 3, (g - attackFrames) / kFrameRate) < kMinDrumRiseDb;
      clear[p] = masked;
    }

    // Level and spectral centroid of every peak, for the echo comparison.
    peakLevel.assign(np, 0.0);
    peakCentroid.assign(np, 0.0);
    for (std::size_t p = 0; p < np; ++p) {
      const int g = peaks[p];
      double most = 0.0;
      for (int d = 0; d < 3; ++d) {
        const float* row = s.row(frameOf(g + d));
        double sum = 0.0;
        for (std::size_t b = b0; b < b1; ++b) sum += row[b];
        most = std::max(most, sum);
      }
      peakLevel[p] = 10.0 * std::log10(most + 1e-20);
      const float* row = s.row(frameOf(g + 1));
      double sum = 0.0, moment = 0.0;
      for (std::size_t b = b0; b < b1; ++b) {
        sum += row[b];
        moment += row[b] * log2Centre[b];
      }
      peakCentroid[p] = sum > 0.0 ? moment / sum : 0.0;
    }

    // Echoes: a peak that repeats a much stronger earlier one, quieter and darker.
    candidates.clear();
    candidatePeak.clear();
    for (std::size_t p = 0; p < np; ++p) {
      if (clear[p]) continue;
      const int f = peaks[p];
      for (std::size_t q = p; q-- > 0;) {
        const int lag = f - peaks[q];
        if (lag > kEchoMaxLag) break;
        if (lag < kEchoMinLag || e[peaks[q]] < kEchoStrength * e[f]) continue;
        const double drop = peakLevel[p] - peakLevel[q];
        if (drop <= kEchoMaxDropDb && peakCentroid[p] - peakCentroid[q] <= kEchoMaxCentroidOct) {
          candidates.push_back({lag, drop});
          candidatePeak.push_back(static_cast<int>(p));
          break;
        }
      }
    }
    const std::vector<bool> echo = consistentEchoes(candidates);
    for (std::size_t c = 0; c < candidates.size(); ++c)
      if (echo[c]) clear[static_cast<std::size_t>(candidatePeak[c])] = true;

    const int len = static_cast<int>(e.size());
    for (std::size_t p = 0; p < np; ++p) {
      if (!clear[p]) continue;
      for (int g = std::max(0, peaks[p] - 2); g <= std::min(len - 1, peaks[p] + 2); ++g)
        e[static_cast<std::size_t>(g)] = 0.0f;
    }
  });
}

}  // namespace nw::analysis
