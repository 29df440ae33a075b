#include "core/analysis/structure.h"

namespace nw::analysis {

void computeAct(AnalysisRecord& rec) {
  rec.actStart = 0;
  rec.actEnd = rec.duration;
}

void computeMeterAndBars(AnalysisRecord& rec, const StructureInputs&, std::optional<int> requestedMeter) {
  rec.meter = requestedMeter.value_or(4) == 3 ? 3 : 4;
  rec.downPhase = 0;
}

void computeSections(AnalysisRecord& rec, const StructureInputs&) { rec.preview = 0.3 * rec.duration; }

}  // namespace nw::analysis
