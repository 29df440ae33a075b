// Bombs, placed after the notes and walls are final (Hard and up).
//
// Three kinds, all kept out of the notes' way:
// - resets: where one hand swings the same way twice, a bomb between the swings in the cell the
//   hand came out of (the bottom row after a down swing, the top after an up swing), so the
//   player reads the lift and brings the arm back without cutting;
// - blockers: beside a note on its beat, on the outer side of the hand, closing the cell the
//   swing would drift into;
// - patterns: where the music falls back into a calm section (or from a peak into a mid one),
//   a short sweep of bombs along the bottom row on half beats (a line across it at one moment
//   where a sweep does not fit), where the notes let go around the change: a breath before the
//   quiet part.
// A bomb never sits in a cell that a note of either hand passes through (its own cell and the
// cells its cut comes from and goes to) within 0.1 s, nor in a centre cell, nor in a wall, nor
// right behind a note in its cell (hidden until too late), nor in the last 2 s of the song.
// Draws come from the bomb source only.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/generator/random.h"

namespace nw::generator {

// The bombs in time order; `notes` in time order.
std::vector<Bomb> buildBombs(const analysis::AnalysisRecord& a, const std::vector<Note>& notes,
                             const std::vector<Wall>& walls, const std::vector<BeatSlot>& slots,
                             const DifficultyPreset& preset, Mulberry32& bombRng);

}  // namespace nw::generator
