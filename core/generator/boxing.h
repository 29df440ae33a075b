// The boxing layout of dots, one fist per hand.
// Not built yet: it places no notes.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"
#include "core/generator/random.h"

namespace nw::generator {

std::vector<Note> placeBoxing(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots,
                              const std::vector<int>& selected, const DifficultyPreset& preset, Mulberry32& noteRng,
                              const Settings& settings);

}  // namespace nw::generator
