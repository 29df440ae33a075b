// Attack alignment and layer onset confirmation.
#pragma once

#include <vector>

#include "core/analysis/front_end.h"

namespace nw::analysis {

// Median offset (s) of the audible attacks from the given beat times; 0 when it cannot tell.
double measureAttackShift(const Series& mid, const std::vector<double>& beats);

// Clears masked and echo onsets in place from the six musical layers' envelopes.
void confirmLayerOnsets(Envelopes& envs, const std::array<LayerSource, kLayerCount>& layerSrc, const Matrix& mel,
                        const std::vector<float>& centers, int nFrames, int attackFrames, const Series& mid);

}  // namespace nw::analysis
