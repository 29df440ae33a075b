/*
 * Answers questions about cuts, hand swings, rows and walls without any state, so callers may ask
 * in any order. cutOctant numbers the eight directions round the circle, from which lean and
 * turning angle are computed, while cutStep gives each one's grid step for noteSweeps.
 */
#include "core/generator/rules.h"

namespace nw::generator {

Parity noteParity(const Note& note) { return note.par != Parity::None ? note.par : directionParity(note.dir); }

Parity swingParity(int hand, CutDirection dir) {
  if (dir == CutDirection::Left) return hand == 1 ? Parity::Down : Parity::Up;
  if (dir == CutDirection::Right) return hand == 1 ? Parity::Up : Parity::Down;
  return directionParity(dir);
}

bool breaksParity(int hand, CutDirection previous, CutDirection next, double elapsed) {
  // The negated test also treats a NaN as rested; exactly 2 s is already no break.
  if (!(elapsed < kArmResetRest)) return false;
  const Parity a = swingParity(hand, previous), b = swingParity(hand, next);
  // Without the None test, two dots in a row would compare equal and count as a break.
  return a != Parity::None && a == b;
}

int cutOctant(CutDirection d) {
  switch (d) {
    case CutDirection::Right:
      return 0;
    case CutDirection::UpRight:
      return 1;
    case CutDirection::Up:
      return 2;
    case CutDirection::UpLeft:
      return 3;
    case CutDirection::Left:
      return 4;
    case CutDirection::DownLeft:
      return 5;
    case CutDirection::Down:
      return 6;
    case CutDirection::DownRight:
      return 7;
    default:
      return -1;
  }
}

int cutLean(CutDirection d) {
  const int o = cutOctant(d);
  if (o < 0 || o == 2 || o == 6) return 0;
  // Up and down are gone by now, leaving 0, 1 and 7 on the right and 3, 4 and 5 on the left.
  return o <= 1 || o == 7 ? 1 : -1;
}

int turnDegrees(CutDirection from, CutDirection to) {
  const int a = cutOctant(from), b = cutOctant(to);
  if (a < 0 || b < 0) return -1;
  const int d = a > b ? a - b : b - a;
  // Takes the shorter way round: right (0) and down-right (7) differ by 7 one way and 1 the other,
  // giving 45.
  return (d < 8 - d ? d : 8 - d) * 45;
}

bool rowMoveFollowsSwing(int prevRow, int newRow, Parity par, double elapsed) {
  if (newRow == prevRow) return true;
  if (elapsed < 0.25) return false;
  return (par == Parity::Up && newRow > prevRow) || (par == Parity::Down && newRow < prevRow);
}

int leanDirection(const Wall& wall) {
  const bool narrowInner = wall.type == 0 && wall.width == 1 && (wall.col == 1 || wall.col == 2);
  if (wall.move != WallMove::Lean && !narrowInner) return 0;
  return wall.col == 1 ? 1 : -1;
}

bool wallCovers(const Wall& wall, int col, int row) {
  if (wall.type == 1) return row == 1 || row == 2;
  const int lean = leanDirection(wall);
  // A leaning wall takes its whole side whatever its width: at column 1 it covers columns 0 and 1.
  if (lean > 0) return col <= wall.col;
  if (lean < 0) return col >= wall.col;
  return col >= wall.col && col < wall.col + wall.width;
}

void cutStep(CutDirection d, int& dx, int& dy) {
  dx = 0;
  dy = 0;
  switch (d) {
    case CutDirection::Up:
      dy = 1;
      break;
    case CutDirection::Down:
      dy = -1;
      break;
    case CutDirection::Left:
      dx = -1;
      break;
    case CutDirection::Right:
      dx = 1;
      break;
    case CutDirection::UpLeft:
      dx = -1;
      dy = 1;
      break;
    case CutDirection::UpRight:
      dx = 1;
      dy = 1;
      break;
    case CutDirection::DownLeft:
      dx = -1;
      dy = -1;
      break;
    case CutDirection::DownRight:
      dx = 1;
      dy = -1;
      break;
    default:
      break;
  }
}

bool noteSweeps(int col, int row, CutDirection dir, int c, int r) {
  if (c == col && r == row) return true;
  int dx = 0, dy = 0;
  cutStep(dir, dx, dy);
  if (dx == 0 && dy == 0) return false;
  // A down cut at column 1, row 1 sweeps rows 0 and 2 of that column as well.
  return (c == col + dx && r == row + dy) || (c == col - dx && r == row - dy);
}

}  // namespace nw::generator
