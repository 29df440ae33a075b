#include "core/analysis/onsets.h"

namespace nw::analysis {

double measureAttackShift(const Series&, const std::vector<double>&) { return 0.0; }

void confirmLayerOnsets(Envelopes&, const std::array<LayerSource, kLayerCount>&, const Matrix&, const std::vector<float>&,
                        int, int, const Series&) {}

}  // namespace nw::analysis
