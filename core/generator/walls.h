// Fitness walls and the note position repair around them.
//
// Walls (all draws from the wall random source, so the amount of walls never changes the notes'
// layout): every drop is announced by a one-beat duck a beat early; every fourth bar may open
// with a lean (2 beats in an inner column), a weave (a lean, then one to the other side once the
// first is `space` behind) or a duck (from Hard, when squats are allowed); pauses of at least
// max(2.5 s, 5 beats) get a rest wall at the edge. Walls keep `space` = max(2 beats, 1.2 s) apart,
// start no earlier than max(2.5 s, actStart + 2 s) and stay off the last 2 s of the song. Notes
// near a wall step out of its way. The repair then moves notes whose cell breaks a reach, clash,
// double-order, centre or wall rule to the nearest allowed cell.
//
// Arrow maps of the natural movement get walls shaped the way mappers set them instead, a mix:
// upright walls in an outer lane that the notes leave free, runs of quarter-beat walls on a
// phrase's beats, leans and ducks, and on the drops a quarter-beat wall followed by a lean
// (walls.cpp says how often).
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"
#include "core/generator/random.h"

namespace nw::generator {

// Up to three passes; a note for which no cell is allowed stays where it is.
// A note the placement set in the centre of the view keeps its cell when `keepCentre` (the
// natural movement places one there only where nothing comes right behind it); no note is ever
// moved into the centre.
void repairPositions(std::vector<Note>& notes, const std::vector<Wall>& walls, const DifficultyPreset& preset,
                     bool keepCentre = false);

// The walls sorted by start; moves notes (`col`, `row`) out of their way.
std::vector<Wall> buildWalls(const analysis::AnalysisRecord& a, std::vector<Note>& notes,
                             const DifficultyPreset& preset, Mulberry32& wallRng, const Settings& settings);

}  // namespace nw::generator
