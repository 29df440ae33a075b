/*
 * Builds triangular filters evenly spaced in mel and looks bands up by centre frequency.
 * buildMelBank steps evenly between the limits in mel and turns each edge back into Hz.
 * Neighbouring triangles overlap, as each one's centre is the next one's lower edge.
 */
#include "core/signal/mel.h"

#include <algorithm>
#include <cmath>

#include "core/signal/frames.h"

namespace nw::signal {

double hzToMel(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double melToHz(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

MelBank buildMelBank() {
  constexpr int kEdges = kMelBands + 2;
  const double m0 = hzToMel(30.0);
  const double m1 = hzToMel(11000.0);
  std::vector<double> edge(kEdges);
  for (int k = 0; k < kEdges; ++k) edge[k] = melToHz(m0 + (m1 - m0) * k / (kEdges - 1));

  constexpr double kBinHz = kSampleRate / kFftSize;  // 10.7666015625
  MelBank bank;
  bank.bands.resize(kMelBands);
  bank.centers.resize(kMelBands);
  for (int b = 0; b < kMelBands; ++b) {
    const double lower = edge[b], centre = edge[b + 1], upper = edge[b + 2];
    bank.centers[b] = static_cast<float>(centre);
    MelBand& band = bank.bands[b];
    band.start = -1;
    for (int k = 0; k < kSpectrumBins; ++k) {
      const double f = k * kBinHz;
      // Bins on an edge would weigh 0 and are left out; band 0, about 30 to 73 Hz, takes bins 3 to
      // 6.
      if (!(f > lower && f < upper)) continue;
      const double w = f < centre ? (f - lower) / (centre - lower) : (upper - f) / (upper - centre);
      if (band.start < 0) band.start = k;
      band.w.push_back(static_cast<float>(w));
    }
    // A triangle that falls between two bins takes the bin nearest its centre, so no band is
    // empty.
    if (band.start < 0) {
      band.start = static_cast<int>(roundHalfUp(centre * kFftSize / kSampleRate));
      band.w.assign(1, 1.0f);
    }
    band.len = static_cast<int>(band.w.size());
    // A triangle of height 1 has area width / 2, so this scales it to unit area in Hz.
    const double norm = 2.0 / std::max(upper - lower, kBinHz);
    for (float& w : band.w) w = static_cast<float>(w * norm);
  }
  return bank;
}

std::pair<int, int> bandRange(const std::vector<float>& centers, double loHz, double hiHz) {
  int first = -1, last = -1;
  // Only the first and last match are kept, so centers must ascend.
  for (int i = 0; i < static_cast<int>(centers.size()); ++i) {
    if (centers[i] >= loHz && centers[i] <= hiHz) {
      if (first < 0) first = i;
      last = i;
    }
  }
  if (first < 0) return {0, 0};
  return {std::max(0, first), std::max(first, last) + 1};
}

}  // namespace nw::signal
