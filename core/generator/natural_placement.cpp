// The natural movement: the saber placement's second way of moving the hands.
//
// Classic placement chops: every down swing on the bottom row, every up swing on its group's
// row, the arrows straight up and down. Here each hand carries on from where its last swing
// ended, the way a mapper draws a hand's path:
//   - the turn: a swing mostly reverses the last one (180°); with variety it also turns 135°
//     (down, then up-left) and, when the hand has time, 90° (down, then a backhand sideways cut).
//     Every candidate asks for the hand's next swing by the swing model (rules.h), so the wrist
//     never rolls against itself;
//   - the travel: where the side rules move the hand to another column, the cut goes with the
//     travel (a diagonal or a sideways cut that way), never against it;
//   - the height: a down swing ends low, so its note sits on the bottom row (the outer middle row
//     when the music lifts); an up swing ends high, so its note sits on the top row or, on the
//     outer columns, the middle one. Pitch and section intensity lift the hands; big hits reach
//     the top row on either swing, a down swing only when the hand's last up swing ended there;
//   - dots where an arrow would fight the flow: the second of a fast same-hand pair and a calm
//     section's repeated note;
//   - at Expert and above, a hand now and then takes two notes half a beat apart while the other
//     rests, as mappers play a fast figure of the music with one hand.
// The hand choice, doubles' look-ahead, sweeps, side rules and the pattern memory are the
// classic placement's. Tuned shares were measured against human-made Expert and Expert+ levels.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "core/generator/rules.h"
#include "core/generator/saber_placement.h"

namespace nw::generator {

namespace {

// Turns besides the full reversal (weight 1), per unit of the variety's effect (variety / 0.6,
// at most 1), from one kind of cut (straight, diagonal, sideways) to another, as mappers turn:
// a straight swing mostly reverses, a diagonal one often comes back to straight, sideways cuts
// are the rarest. 90° turns only when the hand had kSlowShare of sameHand to turn.
constexpr double kTurn135[3][3] = {{0, 0.3, 0}, {0.9, 0, 0.3}, {0, 0.4, 0}};
constexpr double kTurn90[3][3] = {{0, 0, 0.5}, {0, 0.1, 0}, {0.5, 0, 0}};
constexpr double kSlowShare = 2.2;
// Below this difficulty rank (Hard) turns are rarer and sideways cuts are left out.
constexpr int kSidewaysRank = 5;
constexpr double kGentleTurns = 0.5;
// Easy turns less still: a finished human Easy has about one slanted cut in five.
constexpr int kNormalRank = 3;
constexpr double kEasyTurns = 0.2;
constexpr double kEasyStraight = 2;
constexpr double kEasyInner = 0.35;
// A cut that goes the way the music moves the hand is this much likelier, one against it this
// much less; a hand kept inside cuts straight or inwards, rarely outwards.
constexpr double kWithTravel = 1.8;
constexpr double kAgainstTravel = 0.3;
constexpr double kVerticalInner = 1.5;
// Fast figures: the share of half-beat notes the hand that just played takes (times variety),
// from Expert on, when it had this share of sameHand since its last note.
constexpr double kFigureChance = 1.0;
constexpr double kFigureReach = 0.7;
constexpr int kFigureRank = 7;
// Travel: a hand that had this share of sameHand since its last swing leaves the cell it cut
// there (rising with an up swing, falling with a down one, or stepping the way a slanted cut
// goes) at this chance per unit of the variety's effect; a swing that changes row then turns
// its straight cut into the slanted one that carries the hand to its other column, at the
// second chance. Measured against human-made levels: a hand stays in its cell for 12 % of its
// moves and moves along a row and a column at once for half of them.
constexpr double kTravelShare = 1.5;
constexpr double kLeaveCellChance = 0.9;
constexpr double kAngledMoveChance = 0.45;
// The centre of the view (the middle row's inner cells) from Hard on, for a note that nothing
// follows within kCentreClear (so it hides no note behind it), at this chance per unit of the
// variety's effect: human-made Expert maps put about 7 % of their notes there.
constexpr int kCentreRank = 5;
constexpr double kCentreClear = 0.3;
constexpr double kCentreChance = 0.16;
// A hand cuts over into the other hand's inner column only when that one rested this long.
constexpr double kCrossRoom = 0.6;
// Calm repeated notes: a dot when the pitch stays within this and the draw is below the chance.
constexpr double kSamePitch = 0.05;
constexpr double kCalmDotChance = 0.5;
// How the music lifts the hands: the section's level on top of the slot's normalised pitch.
constexpr double kLevelLift[] = {-0.1, 0, 0.06, 0.12};  // calm, mid, high, peak
// Row thresholds of the lift plus a jitter of this width (drawn once per note).
constexpr double kRowJitter = 0.45;
constexpr double kUpTopRow = 0.85;
constexpr double kUpMiddleRow = 0.2;
constexpr double kDownMiddleRow = 0.25;
constexpr double kUpOverView = 0.62;
// A sweep's inner up swing goes over the view with the music's lift alone (no jitter drawn).
constexpr double kSweepOverView = 0.5;
// Doubles reach for the outer columns less often than the classic ones: most sit in front.
constexpr double kDoubleOuterChance = 0.3;
// Doubles' shapes: both straight, both diagonal outwards, or both diagonal inwards.
constexpr double kDoubleStraight = 0.5;
constexpr double kDoubleOutward = 0.85;

bool outerCol(int col) { return col == 0 || col == 3; }
int sideCol(int hand, bool outer) { return hand == 0 ? (outer ? 0 : 1) : (outer ? 3 : 2); }

// 0 straight up or down, 1 diagonal, 2 sideways.
int cutKind(CutDirection d) {
  const int o = cutOctant(d);
  return o == 2 || o == 6 ? 0 : (o % 2 == 1 ? 1 : 2);
}

// The four cuts that ask a hand for the swing p by the swing model (rules.h): the straight one,
// the two diagonals, the sideways one.
std::array<CutDirection, 4> cutsFor(int hand, Parity p) {
  using enum CutDirection;
  std::array<CutDirection, 4> out{};
  std::size_t n = 0;
  for (CutDirection d : {Up, Down, UpLeft, UpRight, DownLeft, DownRight, Left, Right})
    if (swingParity(hand, d) == p && n < out.size()) out[n++] = d;
  return out;
}

// Picks the entry whose cumulative weight first exceeds draw × total.
std::size_t pick(const std::array<double, 4>& w, double draw) {
  double total = 0;
  for (double x : w) total += x;
  double acc = 0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    acc += w[k];
    if (draw * total < acc) return k;
  }
  return 0;
}

}  // namespace

double SaberPlacer::lift(int slot, double H) const {
  const BeatSlot& s = slots_[slot];
  if (s.sec < 0) return H;
  return H + kLevelLift[static_cast<int>(a_.sections[s.sec].level)];
}

int SaberPlacer::sweepUpRow(int slot, int col, double H) const {
  if (outerCol(col)) return 1;
  return lift(slot, H) > kSweepOverView ? 2 : 0;
}

int SaberPlacer::naturalRow(Parity p, int col, double up, double jitter, bool big, const HandState& W) const {
  const double x = up + kRowJitter * (jitter - 0.5);
  int row;
  if (p == Parity::Up) {
    row = big || x > kUpTopRow ? 2 : (x > kUpMiddleRow ? 1 : 0);
    // An up swing through the middle of the view goes over it, or under it when the music is low.
    if (centreCell(col, row)) row = x > kUpOverView ? 2 : 0;
  } else {
    // Only a hand whose up swing ended on the top row starts its down swing up there.
    if (big && W.used() && W.par == Parity::Up && W.row == 2)
      row = 2;
    else
      row = x > kDownMiddleRow && outerCol(col) ? 1 : 0;
  }
  return row;
}

int SaberPlacer::naturalHand(std::size_t listPos) {
  const int si = selected_[listPos];
  const BeatSlot& slot = slots_[si];
  const double S = slot.t;
  const double sameHand = preset_.sameHand;
  int j = 1 - lastHand_;
  // Two notes in a row at most: a hand that has just taken a figure hands over again.
  int run = 0;
  for (auto it = notes_.rbegin(); it != notes_.rend() && it->hand == lastHand_ && !slots_[it->slot].isDouble; ++it)
    ++run;
  if (repeatsHand(listPos)) {
    j = lastHand_;
  } else if (preset_.rank >= kFigureRank && variety_ > 0 && listPos > 0 && !slot.sweep && run == 1) {
    const BeatSlot& before = slots_[selected_[listPos - 1]];
    const double steps = (slot.beat + slot.frac) - (before.beat + before.frac);
    const bool halfBeat = std::fabs(steps - 0.5) < 0.01 && !before.isDouble;
    if (halfBeat && S - hands_[lastHand_].t >= kFigureReach * sameHand && rng_.next() < kFigureChance * variety_)
      j = lastHand_;
  }
  return lookAheadHand(listPos, j);
}

void SaberPlacer::placeSingleNatural(std::size_t listPos) {
  const int j = naturalHand(listPos);
  const bool sameAsLast = listPos > 0 && j == lastHand_;
  const std::optional<Single> single = startSingle(listPos, j);
  if (!single) return;
  const auto [si, S, H, gap, p, fast, big] = *single;
  const BeatSlot& slot = slots_[si];
  const double sameHand = preset_.sameHand;
  HandState& W = hands_[j];
  HandState& O = hands_[1 - j];

  const Motif motif = motifFor(si);
  const analysis::Section* sec = slot.sec >= 0 ? &a_.sections[slot.sec] : nullptr;
  const bool calm = sec && sec->level == SectionLevel::Calm;
  const double up = lift(si, H);
  const double vf = std::min(1.0, variety_ / 0.6);

  // A quick second note of the same hand, or a calm repeated note: a dot where the hand is.
  bool dot = W.used() && sameAsLast && fast;
  if (!dot && calm && W.used() && variety_ > 0 && gap < kArmResetRest && std::fabs(H - W.pitch) < kSamePitch)
    dot = rng_.next() < kCalmDotChance * vf;
  if (dot) {
    int row = W.row;
    if (p == Parity::Up) row = std::min(2, W.row + 1);
    if (p == Parity::Down) row = std::max(0, W.row - 1);
    if (centreCell(W.col, row)) row = p == Parity::Up ? 2 : 0;
    notes_.push_back(emitNote(W, S, W.col, row, CutDirection::Any, p, j, H, si));
    lastHand_ = j;
    return;
  }

  // The side rules say where the music wants the hand; the cut then goes there.
  bool outer = chooseOuter(si, W, O, fast, big, motif, H);
  // Easy keeps the hands in front of the body more often than the side rules alone would.
  if (outer && preset_.rank < kNormalRank && !big && variety_ > 0 && rng_.next() < kEasyInner) outer = false;
  const int outward = j == 0 ? -1 : 1;

  // Where the last swing went; a rested or new hand comes down from above.
  const CutDirection last = W.used() && gap <= kArmResetRest && W.dir != CutDirection::Any ? W.dir : CutDirection::Up;
  const std::array<CutDirection, 4> cuts = cutsFor(j, p);
  // Easy and Normal turn half as often and never sideways: a new player reads straight swings.
  const double gentle = preset_.rank < kNormalRank ? kEasyTurns : (preset_.rank < kSidewaysRank ? kGentleTurns : 1);
  std::array<double, 4> weight{};
  for (std::size_t k = 0; k < cuts.size(); ++k) {
    const int turn = turnDegrees(last, cuts[k]);
    const int side = cutLean(cuts[k]);
    double w = turn == 180 ? 1 : 0;
    if (turn == 135) w = kTurn135[cutKind(last)][cutKind(cuts[k])] * vf * gentle;
    if (turn == 90 && !fast && gap >= kSlowShare * sameHand) w = kTurn90[cutKind(last)][cutKind(cuts[k])] * vf * gentle;
    if (cutKind(cuts[k]) == 2 && preset_.rank < kSidewaysRank) w = 0;
    // Easy comes back to the straight cut from a slanted one rather than reversing the slant.
    if (preset_.rank < kNormalRank && cutKind(cuts[k]) == 0 && turn >= 135) w += kEasyStraight;
    if (side == 0) w *= outer ? 1 : kVerticalInner;
    if (side == outward) w *= outer ? kWithTravel : kAgainstTravel;
    if (side == -outward) w *= outer ? kAgainstTravel : 1;
    if (fast && side != 0 && W.used() && (side == outward) != outerCol(W.col)) w *= kAgainstTravel;
    weight[k] = w;
  }
  // The reversal of a straight swing is the fall-back when no turn is allowed.
  if (weight[0] + weight[1] + weight[2] + weight[3] <= 0) weight[0] = 1;
  const double draw = variety_ > 0 ? rng_.next() : 0;
  const CutDirection dir = cuts[pick(weight, draw)];
  // The cut carries the hand: outwards to its outer column, inwards over to the middle of the
  // grid (the left hand's down-right ends on column 2), straight where the side rules say.
  const int side = cutLean(dir);
  // A straight cut does not travel: the hand cuts where it is. Only a hand that starts afresh
  // goes where the side rules say.
  const bool moving = W.used() && gap <= kArmResetRest;
  int col = moving ? W.col : sideCol(j, outer);
  if (side == outward) col = sideCol(j, true);
  if (side == -outward) {
    // Over to the other hand's inner column only while that hand is out of the way.
    const bool room = !O.used() || outerCol(O.col) || S - O.t >= kCrossRoom;
    col = sideCol(j, false) - outward * (big || outer || !room ? 0 : 1);
    // Inwards never carries the hand back out.
    if (moving) col = j == 0 ? std::max(col, W.col) : std::min(col, W.col);
  }
  col = std::clamp(col, 0, 3);

  const double jitter = variety_ > 0 ? rng_.next() : 0.5;
  int row = naturalRow(p, col, up, jitter, big, W);
  if (side != 0 && cutOctant(dir) % 4 == 0) {
    // A sideways cut at shoulder height: the middle row on the outside, over or under the view.
    row = outerCol(col) ? 1 : (up > kUpTopRow ? 2 : 0);
  }
  CutDirection cut = dir;
  if (moving && !fast && variety_ > 0 && gap >= kTravelShare * sameHand) travel(j, p, cut, col, row, vf);
  const bool clearBehind = listPos + 1 >= selected_.size() || slots_[selected_[listPos + 1]].t - S >= kCentreClear;
  if (preset_.rank >= kCentreRank && !fast && !big && variety_ > 0 && !outerCol(col) && cutKind(cut) != 2 &&
      clearBehind && rng_.next() < kCentreChance * vf)
    row = 1;
  notes_.push_back(emitNote(W, S, col, row, cut, p, j, H, si));
  lastHand_ = j;
}

void SaberPlacer::travel(int j, Parity p, CutDirection& dir, int& col, int& row, double vf) {
  const HandState& W = hands_[j];
  const int lean = cutLean(dir);
  // The hand's own two columns: its outer one and the inner one beside it.
  const int own[2] = {sideCol(j, true), sideCol(j, false)};
  const auto ownCol = [&](int c) { return c == own[0] || c == own[1]; };
  if (col == W.col && row == W.row && rng_.next() < kLeaveCellChance * vf) {
    // An up swing ends higher than the down swing before it, a down swing lower; a cut already
    // at the edge of its row steps the way it slants.
    const int rose = p == Parity::Up ? std::min(2, row + 1) : std::max(0, row - 1);
    if (rose != row) {
      row = centreCell(col, rose) ? (p == Parity::Up ? 2 : 0) : rose;
    } else if (lean != 0 && ownCol(col + lean)) {
      col += lean;
    }
  }
  // Up to Hard the straight cuts stay straight: slanted cuts are what makes a map hard to read.
  if (preset_.rank >= kFigureRank && row != W.row && col == W.col && lean == 0 && cutKind(dir) == 0 &&
      rng_.next() < kAngledMoveChance * vf) {
    // The other of the hand's own columns, reached by the slanted cut that travels there.
    const int to = col == own[0] ? own[1] : own[0];
    if (ownCol(col) || outerCol(col) == false) {
      const int way = to > col ? 1 : -1;
      for (CutDirection d : cutsFor(j, p))
        if (cutKind(d) == 1 && cutLean(d) == way) {
          dir = d;
          col = to;
          if (centreCell(col, row)) row = p == Parity::Up ? 2 : 0;
          break;
        }
    }
  }
}

void SaberPlacer::placeDoubleNatural(std::size_t listPos) {
  const int si = selected_[listPos];
  BeatSlot& slot = slots_[si];
  const double S = slot.t;
  const Parity p = nextParity(hands_[0], S);
  if (p != nextParity(hands_[1], S)) {
    slot.isDouble = false;
    placeSingleNatural(listPos);
    return;
  }
  const double H = normalisedPitch(si);
  const double up = lift(si, H);
  const bool outer = rng_.next() < kDoubleOuterChance;
  const double shape = variety_ > 0 ? rng_.next() : 0;
  const double jitter = variety_ > 0 ? rng_.next() : 0.5;
  const bool big = accent(si);
  std::size_t idx[2];
  for (int h = 0; h < 2; ++h) {
    const int col = sideCol(h, outer);
    CutDirection dir = p == Parity::Down ? CutDirection::Down : CutDirection::Up;
    if (shape >= kDoubleStraight && preset_.rank >= kNormalRank) dir = diagonalFor(h, p, shape < kDoubleOutward);
    const int row = naturalRow(p, col, up, jitter, big, hands_[h]);
    idx[h] = notes_.size();
    notes_.push_back(emitNote(hands_[h], S, col, row, dir, p, h, std::nullopt, si));
  }
  Note& left = notes_[idx[0]];
  Note& right = notes_[idx[1]];
  if (left.col >= right.col) {
    left.col = std::min(left.col, 1);
    right.col = std::max(right.col, 2);
    hands_[0].col = left.col;
    hands_[1].col = right.col;
  }
  lastHand_ = 0;
}

PatternItem SaberPlacer::flip(const PatternItem& item) const {
  PatternItem f = item;
  f.par = oppositeParity(item.par);
  if (item.dir == CutDirection::Left || item.dir == CutDirection::Right) {
    // Sideways cuts change swing by changing side.
    f.dir = item.dir == CutDirection::Left ? CutDirection::Right : CutDirection::Left;
  } else {
    f.dir = flipDirection(item.dir);
  }
  // The note moves to where the reversed swing passes: a down swing low, an up swing high.
  const Parity sw = f.dir == CutDirection::Any ? f.par : swingParity(f.hand, f.dir);
  if (f.dir != CutDirection::Left && f.dir != CutDirection::Right) {
    if (sw == Parity::Down) f.row = item.row == 2 ? 0 : std::max(0, item.row - 1);
    if (sw == Parity::Up) f.row = outerCol(item.col) ? std::max(1, item.row) : 2;
  }
  return f;
}

}  // namespace nw::generator
