/*
 * Places notes for two fists, which punch cells without a cut direction. placeBoxing hands
 * replayPatterns a set of callbacks that either place a slot afresh, as a double or a single, or
 * replay a stored pattern. Both ways go through put, which keeps each fist's last cell and time
 * current for the next choice. Random draws come from one shared source, so adding, dropping or
 * reordering a draw changes every later note that depends on one.
 */
#include "core/generator/boxing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/generator/chains.h"
#include "core/generator/measures.h"
#include "core/signal/stats.h"

namespace nw::generator {

namespace {

bool outerCol(int col) { return col == 0 || col == 3; }

}  // namespace

BoxingPlacer::BoxingPlacer(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots,
                           const std::vector<int>& selected, const DifficultyPreset& preset, Mulberry32& rng,
                           const Settings& settings)
    : a_(a), slots_(slots), selected_(selected), preset_(preset), rng_(rng), variety_(settings.variety) {}

// Reads the nearest pitch frame, clamped to the ends of the curve. Without pitch data it returns
// 0, which steers singles to the bottom row.
double BoxingPlacer::pitchAt(double t) const {
  if (a_.pitch.empty()) return 0;
  const double last = static_cast<double>(a_.pitch.size()) - 1;
  return a_.pitch[static_cast<std::size_t>(signal::clamp(signal::roundHalfUp(t * kFps), 0, last))];
}

void BoxingPlacer::put(int slot, int hand, int col, int row) {
  Note n;
  n.t = slots_[slot].t;
  n.col = col;
  n.row = row;
  n.dir = CutDirection::Any;
  n.hand = hand;
  n.slot = slot;
  notes_.push_back(n);
  fists_[hand] = {col, row, n.t};
}

void BoxingPlacer::placeFresh(std::size_t listPos) {
  const int slot = selected_[listPos];
  if (slots_[slot].isDouble) {
    placeDouble(slot);
  } else {
    placeSingle(listPos);
  }
}

void BoxingPlacer::placeDouble(int slot) {
  const BeatSlot& s = slots_[slot];
  const double p = pitchAt(s.t);
  const int row = p > 0.6 ? 2 : (s.hit > 1 ? 1 : 0);
  // One draw picks the figure: at variety 1 it is 30% split, 25% offset and 45% matched. At
  // variety 0 both thresholds are 0, which leaves the matched pair.
  const double m = rng_.next();
  int leftCol = 0, leftRow = row, rightCol = 3, rightRow = row;
  if (m < 0.3 * variety_) {
    // Wide split: one fist high, the other low, both at the edges.
    const bool leftHigh = rng_.next() < 0.5;
    leftRow = leftHigh ? 2 : 0;
    rightRow = leftHigh ? 0 : 2;
  } else if (m < 0.55 * variety_) {
    // Offset pair: both fists side by side, shifted to one half.
    const bool toLeft = rng_.next() < 0.5;
    leftCol = toLeft ? 0 : 1;
    rightCol = toLeft ? 2 : 3;
  } else {
    // Matched pair; a middle-row pair must stay outside the centre cells.
    const bool outer = row == 1 || rng_.next() < 0.5;
    leftCol = outer ? 0 : 1;
    rightCol = outer ? 3 : 2;
  }
  put(slot, 0, leftCol, leftRow);
  put(slot, 1, rightCol, rightRow);
}

// Candidates in table order are sorted by straight insertion: each next candidate is compared
// with the sorted ones from the back, (candidate, earlier) with one draw per comparison, and moves
// in front while the comparison is negative. So the first comparison pits table entries 2 and 1.
int BoxingPlacer::cheapestCell(int hand, int wishRow) {
  const Fist& f = fists_[hand];
  const bool hasLast = f.col >= 0;
  std::vector<std::pair<int, int>> cells;
  // The fist's last cell is left out, so the table needs at least two cells per hand for one to
  // remain.
  for (const auto& cell : boxingPositions[hand])
    if (!(hasLast && cell.first == f.col && cell.second == f.row)) cells.push_back(cell);
  auto cost = [&](const std::pair<int, int>& c) {
    double v = std::abs(c.second - wishRow);
    // Staying on the same side (outer or inner) as the last punch costs: fists should travel.
    if (hasLast && outerCol(c.first) == outerCol(f.col)) v += 0.7 * variety_;
    return v;
  };
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const auto key = cells[i];
    std::size_t j = i;
    // The noise spans about 0.45 either way, so only close costs can swap. At variety 1, the
    // wished row on the same side costs 0.7 and one row off on the other side costs 1: a gap of
    // 0.3, which the noise can overturn.
    while (j > 0 && cost(key) - cost(cells[j - 1]) + (rng_.next() - 0.5) * 0.9 < 0) {
      cells[j] = cells[j - 1];
      --j;
    }
    cells[j] = key;
  }
  // Returns the index in the full table, since cells has been filtered and reordered.
  return static_cast<int>(std::find(boxingPositions[hand].begin(), boxingPositions[hand].end(), cells.front()) -
                          boxingPositions[hand].begin());
}

void BoxingPlacer::placeSingle(std::size_t listPos) {
  const int slot = selected_[listPos];
  const BeatSlot& s = slots_[slot];
  const double t = s.t;
  // The -9 makes the first note count as following a long pause.
  const double prev = listPos > 0 ? slots_[selected_[listPos - 1]].t : -9;
  int d = 1 - lastHand_;
  // Hands alternate, except that after a gap of at least twice sameHand the same hand punches
  // again 15% of the time.
  if (t - prev >= 2 * preset_.sameHand && rng_.next() < 0.15) d = lastHand_;
  const double p = pitchAt(t);
  const int wish = p > 0.7 ? 2 : (p > 0.45 ? 1 : 0);
  const Fist& mine = fists_[d];
  const Fist& other = fists_[1 - d];
  const bool fast = t - mine.t < 1.3 * preset_.sameHand;

  if (s.sweep) {
    const int c = sweepColumn(*s.sweep);
    // The two hands run along opposite rows, and the parity of the sweep's id decides which hand
    // takes the bottom one.
    put(slot, d, d == 0 ? c : c + 1, d == s.sweep->id % 2 ? 0 : 2);
    lastHand_ = d;
    return;
  }

  // A cross needs 0.24 s free of the other fist before it and of any selected slot after it.
  const bool nextClear = listPos + 1 >= selected_.size() || slots_[selected_[listPos + 1]].t - t >= 0.24;
  const bool calm = s.sec >= 0 && a_.sections[s.sec].level == SectionLevel::Calm;
  if (!fast && variety_ > 0 && t - other.t >= 0.24 && nextClear && !calm) {
    if (rng_.next() < 0.35 * variety_) {
      // Each hand crosses to the inner column of the other half. If the other fist was last in
      // that column, the note falls through to normal placement with the draw already spent.
      const int crossCol = d == 0 ? 2 : 1;
      if (other.col != crossCol) {
        put(slot, d, crossCol, wish);
        lastHand_ = d;
        return;
      }
    }
  }

  // A fist with little time since its last punch repeats its cell instead of travelling.
  if (fast && mine.col >= 0) {
    put(slot, d, mine.col, mine.row);
  } else {
    const auto& cell = boxingPositions[d][cheapestCell(d, wish)];
    put(slot, d, cell.first, cell.second);
  }
  lastHand_ = d;
}

void BoxingPlacer::replay(const std::vector<PatternItem>& items, const std::vector<int>& run) {
  for (const PatternItem& it : items) {
    put(run[it.i], it.hand, it.col, it.row);
    // Keeps the alternation going from the pattern's last hand into the next fresh single.
    lastHand_ = it.hand;
  }
  for (int si : run) slots_[si].replayed = true;
}

std::vector<Note> placeBoxing(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots,
                              const std::vector<int>& selected, const BarGrouping& grouping,
                              const DifficultyPreset& preset, Mulberry32& noteRng, const Settings& settings) {
  BoxingPlacer placer(a, slots, selected, preset, noteRng, settings);
  LayoutOps ops;
  ops.placeFresh = [&](std::size_t pos) { placer.placeFresh(pos); };
  // Any pattern is accepted for any run, with no check against the fists' current cells.
  ops.fits = [](const std::vector<PatternItem>&, const std::vector<int>&) { return true; };
  ops.replay = [&](const std::vector<PatternItem>& items, const std::vector<int>& run) { placer.replay(items, run); };
  replayPatterns(slots, grouping, selected, placer.notes(), ops, settings);
  return std::move(placer.notes());
}

}  // namespace nw::generator
