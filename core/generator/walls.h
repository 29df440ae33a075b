// Fitness walls and the note position repair around them.
// Not built yet: no walls, and notes stay where the placement put them.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"
#include "core/generator/random.h"

namespace nw::generator {

void repairPositions(std::vector<Note>& notes, const std::vector<Wall>& walls, const DifficultyPreset& preset);

std::vector<Wall> buildWalls(const analysis::AnalysisRecord& a, std::vector<Note>& notes,
                             const DifficultyPreset& preset, Mulberry32& wallRng, const Settings& settings);

}  // namespace nw::generator
