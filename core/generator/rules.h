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

// A hand resting longer than this has its arm back down: its next swing is a forehand again, and
// two swings the same way this far apart are no parity break.
inline constexpr double kArmResetRest = 2;

// The swing model: which swing, forehand ("down") or backhand ("up"), a cut asks of a hand.
//
//   cut          0 up  1 down  2 left  3 right  4 up-left  5 up-right  6 down-left  7 down-right  8 dot
//   left hand    up    down    up      down     up         up          down         down          next
//   right hand   up    down    down    up       up         up          down         down          next
//
// The vertical and diagonal cuts are the same for both hands. A sideways cut is the forehand when
// it crosses the body (the left hand cutting right, the right hand cutting left) and the backhand
// when it opens outwards, as a tennis player's arm does. A dot asks for no swing of its own: the
// hand cuts it with whatever swing comes next, so it continues the parity ("next" gives None here
// and the placement records the continued swing in the note's `par`). Every hand alternates:
// after more than 2 s of rest the next swing is a forehand again.
Parity swingParity(int hand, CutDirection dir);

// Whether two consecutive cuts of one hand, `elapsed` s apart, break its swing: both ask for the
// same swing by the model above while the hand had no time to reset. Dots never break it.
bool breaksParity(int hand, CutDirection previous, CutDirection next, double elapsed);

// Octant of a cut, counter-clockwise from "right" (0) to "down-right" (7); -1 for a dot or an
// unknown code.
int cutOctant(CutDirection d);

// The horizontal way a cut moves the saber: -1 leftwards, +1 rightwards, 0 straight up or down,
// a dot or an unknown code.
int cutLean(CutDirection d);

// The angle between two cuts, in steps of 45°: 180 for a full reversal; -1 when either is a dot.
int turnDegrees(CutDirection from, CutDirection to);

// The grid step a cut moves the saber: columns rightwards, rows upwards; 0, 0 for a dot or an
// unknown code.
void cutStep(CutDirection d, int& dx, int& dy);

// Whether a note cutting `dir` in (col, row) sweeps the cell (c, r): its own cell, the one its
// cut comes from and the one it leaves into. A dot sweeps its own cell only.
bool noteSweeps(int col, int row, CutDirection dir, int c, int r);

// The 4 x 3 play grid: whether (col, row) lies on it, and its centre cells (the middle row's two
// inner columns), which sit in the middle of the player's view.
inline bool inGrid(int col, int row) { return col >= 0 && col <= 3 && row >= 0 && row <= 2; }
inline bool centreCell(int col, int row) { return row == 1 && (col == 1 || col == 2); }

inline Parity oppositeParity(Parity p) {
  return p == Parity::Up ? Parity::Down : (p == Parity::Down ? Parity::Up : Parity::None);
}

}  // namespace nw::generator
