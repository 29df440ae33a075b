// Arcs, laid after the notes, walls and bombs are final (Hard and up, arrows only).
//
// An arc joins two consecutive notes of one hand where the hand has time to glide: at least a
// beat and at most four apart, neither end stacked with another note of the hand nor reached
// across by the other hand's note of the same moment, no wall standing in a cell the hand glides
// through while it stands, and no bomb in the way. Its head and tail sit on the two notes (same cell, cut and time).
// Where the music holds (the head led by the vocals, the melody or the bass) and over longer gaps first, up to one arc
// for every 20 notes, in time order; no draws.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"

namespace nw::generator {

// The arcs in order of their heads; `notes` and `bombs` in time order.
std::vector<Arc> buildArcs(const analysis::AnalysisRecord& a, const std::vector<Note>& notes,
                           const std::vector<Wall>& walls, const std::vector<Bomb>& bombs,
                           const std::vector<BeatSlot>& slots, const DifficultyPreset& preset);

}  // namespace nw::generator
