// The 96-band mel filter bank over a 2048-point spectrum at 22050 Hz (30 Hz to 11000 Hz),
// stored sparsely, and band lookup by centre frequency.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace nw::signal {

inline constexpr int kMelBands = 96;
inline constexpr int kFftSize = 2048;
inline constexpr int kSpectrumBins = kFftSize / 2 + 1;

struct MelBand {
  int start = 0;         // first FFT bin
  int len = 0;           // number of bins
  std::vector<float> w;  // one weight per bin from start on
};

struct MelBank {
  std::vector<MelBand> bands;  // 96, ascending
  std::vector<float> centers;  // band centre frequencies, Hz
};

double hzToMel(double hz);
double melToHz(double mel);
MelBank buildMelBank();

// Half-open range [first, end) of bands whose centre lies in [loHz, hiHz]; [0, 0) when none does.
std::pair<int, int> bandRange(const std::vector<float>& centers, double loHz, double hiHz);

}  // namespace nw::signal
