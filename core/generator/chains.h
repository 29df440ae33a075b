// Chains (runs of fast notes on one layer) and sweeps (alternating gap figures).
// Not built yet: both passes leave the slots as they are and draw nothing.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"
#include "core/generator/random.h"

namespace nw::generator {

void addChains(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<int>& selected,
               const DifficultyPreset& preset, const Settings& settings);

void addSweeps(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<int>& selected,
               const DifficultyPreset& preset, const Settings& settings, Mulberry32& noteRng);

}  // namespace nw::generator
