// Attack alignment and layer onset confirmation.
#pragma once

#include <array>
#include <vector>

#include "core/analysis/front_end.h"

namespace nw::analysis {

// Median offset (s) of the audible attacks from the given beat times; 0 when it cannot tell.
double measureAttackShift(const Series& mid, const std::vector<double>& beats);

// The fine (5 ms) level tracks the confirmation reads: broadband, kick, presence, snare and hat
// bands of the mid signal. They need nothing but the samples, so a driver can make them while
// the spectral stages run.
using FineLevels = std::vector<std::vector<float>>;
FineLevels fineLevelTracks(const Series& mid);

// Clears masked and echo onsets in place from the six musical layers' envelopes.
// A runner may take the layers side by side; the envelopes come out the same.
void confirmLayerOnsets(Envelopes& envs, const std::array<LayerSource, kLayerCount>& layerSrc, const Matrix& mel,
                        const std::vector<float>& centers, int nFrames, int attackFrames, FineLevels levels,
                        const signal::TaskRunner& runner = {});
// The same, making the fine level tracks from the mid signal first.
void confirmLayerOnsets(Envelopes& envs, const std::array<LayerSource, kLayerCount>& layerSrc, const Matrix& mel,
                        const std::vector<float>& centers, int nFrames, int attackFrames, const Series& mid);

// Frames g in [2, size - 3] where e has a local peak above 0.15 (within two frames either side).
std::vector<int> envelopePeaks(const Series& e);

// A peak that looks like a quieter, darker repeat of an earlier one.
struct EchoCandidate {
  int lag = 0;      // frames after the peak it repeats
  double drop = 0;  // level difference to that peak, dB (negative)
};

// For each candidate: does its lag lie within one frame of a lag that at least six candidates
// share with a steady drop (interquartile spread of at most 4 dB)?
std::vector<bool> consistentEchoes(const std::vector<EchoCandidate>& candidates);

}  // namespace nw::analysis
