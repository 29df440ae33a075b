// Note and wall rules shared by the placement, the position repair and the flow checks.
#pragma once

#include "core/generator/map_record.h"

namespace nw::generator {

// Walls count as present for notes from this long before their start to this long after their end.
inline constexpr double wallClearance = 0.3;

// The note's own parity, else the one its cut direction implies (none for 2, 3 and 8).
Parity noteParity(const Note& note);

// Whether a hand may move from prevRow to newRow for a swing of parity `par` after `elapsed` s:
// staying is always fine; moving needs 0.25 s and must go the way the swing goes.
bool rowMoveFollowsSwing(int prevRow, int newRow, Parity par, double elapsed);

// +1 when the wall makes the player lean right, -1 for left, 0 when it asks for no lean.
int leanDirection(const Wall& wall);

// Whether the wall takes the cell (col, row) away from the player.
bool wallCovers(const Wall& wall, int col, int row);

// Whether the wall counts as present at time t (clearance included, ends inclusive).
inline bool wallPresentAt(const Wall& wall, double t) {
  return t >= wall.t - wallClearance && t <= wall.t + wall.dur + wallClearance;
}

inline Parity oppositeParity(Parity p) {
  return p == Parity::Up ? Parity::Down : (p == Parity::Down ? Parity::Up : Parity::None);
}

}  // namespace nw::generator
