// The boxing layout: dots for two fists, each keeping to a few cells of its own half.
//
// Rows follow the song's raw pitch (above 0.7 high, above 0.45 middle, else low). A single note
// goes to the hand that did not play last (sometimes the same hand after a long pause), repeats
// its cell when the hand comes back fast, else takes the cheapest of its other cells: distance
// in rows from the wished row, plus 0.7 x variety for staying on the same (outer or inner) side,
// with a random nudge per comparison. Crosses to the other hand's inner column and sweep steps
// are the only single notes off a hand's own half. Doubles are wide splits, offset pairs or
// matched pairs. Bars go through the pattern memory, which replays a stored figure as it is.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/bar_groups.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"
#include "core/generator/pattern_memory.h"
#include "core/generator/random.h"

namespace nw::generator {

// (column, row) cells of each hand, in table order; neither centre cell is among them.
inline constexpr std::array<std::array<std::pair<int, int>, 5>, 2> boxingPositions{{
    {{{0, 0}, {1, 0}, {0, 1}, {0, 2}, {1, 2}}},
    {{{3, 0}, {2, 0}, {3, 1}, {3, 2}, {2, 2}}},
}};

// One difficulty's boxing state: each fist's last cell and time, and the hand that played last.
class BoxingPlacer {
 public:
  BoxingPlacer(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, const std::vector<int>& selected,
               const DifficultyPreset& preset, Mulberry32& rng, const Settings& settings);

  // The operations the pattern memory calls; every stored figure fits.
  void placeFresh(std::size_t listPos);
  void replay(const std::vector<PatternItem>& items, const std::vector<int>& run);

  // The raw pitch (0..1) at the slot's frame.
  double pitchAt(double t) const;

  std::vector<Note>& notes() { return notes_; }
  int lastHand() const { return lastHand_; }

 private:
  struct Fist {
    int col = -1;  // -1: the hand has not played yet
    int row = -1;
    double t = -9;
  };

  void placeDouble(int slot);
  void placeSingle(std::size_t listPos);
  void put(int slot, int hand, int col, int row);
  int cheapestCell(int hand, int wishRow);

  const analysis::AnalysisRecord& a_;
  std::vector<BeatSlot>& slots_;
  const std::vector<int>& selected_;
  const DifficultyPreset& preset_;
  Mulberry32& rng_;
  double variety_;
  Fist fists_[2];
  int lastHand_ = 1;
  std::vector<Note> notes_;
};

// Places the selected slots (time order) through the pattern memory; returns the notes.
std::vector<Note> placeBoxing(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots,
                              const std::vector<int>& selected, const BarGrouping& grouping,
                              const DifficultyPreset& preset, Mulberry32& noteRng, const Settings& settings);

}  // namespace nw::generator
