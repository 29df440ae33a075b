// Act, meter, downbeats, bars and song sections.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "core/analysis/record.h"
#include "core/signal/matrix.h"

namespace nw::analysis {

// What the structure stage reads besides the record's own fields
// (beatTimes, beatPeriod, duration, nFrames, loud, envs).
struct StructureInputs {
  const signal::Matrix* chroma = nullptr;  // nFrames x 12
  const signal::Matrix* logMel = nullptr;  // nFrames x 96
  const std::vector<float>* centers = nullptr;
  const std::array<Series, kLayerCount>* layerPow = nullptr;  // by Layer
};

// Sets actStart and actEnd from rec.loud.
void computeAct(AnalysisRecord& rec);

// Sets meter, downPhase and bars. requestedMeter: 3 or 4 (any other value counts as 4), nullopt to detect.
void computeMeterAndBars(AnalysisRecord& rec, const StructureInputs& in, std::optional<int> requestedMeter);

// Sets sections and preview.
void computeSections(AnalysisRecord& rec, const StructureInputs& in);

}  // namespace nw::analysis
