// Note selection: how many notes each bar gets and on which slots.
//
// budget = round(nps x density x level factor x norm x densityMult [x build-up ramp]
//                x (bar span + P/2) x clamp(bar energy / section mean, 0.6, 1.5))
// Candidates score U above the preset's absolute floor and its share of the bar's best.
// The best candidates that keep minGap are chosen; a bar of a cluster whose memory had a budget
// within 1 repeats the memory's positions, so repeated bars keep their rhythm.
// Below density 1 a bar gets that share of what density 1 places in it. Above 1 the song asks
// for that multiple of density 1's notes, bar by bar, and a bar whose slots are full hands the
// rest to bars with room; the onsets under the floors, then the grid's beats and half beats
// from the bar's first onset to the end of the beat of its last fill them, keeping minGap.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/bar_groups.h"
#include "core/generator/options.h"
#include "core/generator/presets.h"

namespace nw::generator {

// Density factor of a section level: calm 0.5, mid 0.8, high 1, peak 1.25.
double levelDensity(analysis::SectionLevel level);
// The natural movement's wider spread of the same factors, and its share of a difficulty's
// base rate by rank.
double naturalLevelDensity(analysis::SectionLevel level);
double naturalLadder(int rank);

// Sum of the k largest values (all of them when there are fewer).
double topSum(std::vector<double> values, std::size_t k);

// The chosen slots (indices into `slots`) in time order; writes `energy` into every bar.
std::vector<int> selectNotes(const analysis::AnalysisRecord& a, BarGrouping& grouping,
                             const std::vector<BeatSlot>& slots, const DifficultyPreset& preset,
                             const Settings& settings);

}  // namespace nw::generator
