// Section-start impacts and double hits.
// Not built yet: both passes leave the slots as they are.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"

namespace nw::generator {

void addImpacts(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<int>& selected,
                const DifficultyPreset& preset, const Settings& settings);

// May drop slots from `selected`.
void addDoubles(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<int>& selected,
                const DifficultyPreset& preset, const Settings& settings);

}  // namespace nw::generator
