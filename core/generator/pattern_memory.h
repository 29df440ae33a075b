// Bar pattern memory: a repeated bar replays the note figure of the first bar of its cluster.
//
// Per bar run of selected slots: phrase-end bars (by variety) and bars with sweeps, chains or
// impacts are placed afresh. Others whose cluster holds a pattern with the same rhythm
// signature try eight candidates (preferred orientation, mirrored on odd bars, then the other;
// each as is, left hand flipped, right hand flipped, both) and replay the first that fits the
// hands' parity. The first fresh bar of a cluster stores its figure in even-bar orientation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/generator/bar_groups.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"

namespace nw::generator {

// One stored note: its slot's position among the bar's selected slots, and its layout.
struct PatternItem {
  int i = 0;
  int hand = 0;
  int col = 0;
  int row = 0;
  CutDirection dir = CutDirection::Any;
  Parity par = Parity::None;
  bool operator==(const PatternItem&) const = default;
};

struct StoredPattern {
  std::string sig{};
  std::vector<PatternItem> items{};
};

// Swaps the hands and reflects columns and cuts left-right.
PatternItem mirrorNote(PatternItem item);
// Reverses the swing: parity, cut, and the row an up or down swing sits on.
PatternItem flipNote(PatternItem item);
// A flip applied to one hand's items only (flipNote unless another is given).
std::vector<PatternItem> flipHand(std::vector<PatternItem> items, int hand,
                                  const std::function<PatternItem(const PatternItem&)>& flip = {});

// The bar's rhythm: each selected slot's beat offset from its bar's first beat, "d" for doubles.
std::string rhythmSignature(const std::vector<BeatSlot>& slots, const BarGrouping& grouping,
                            const std::vector<int>& run);

// What a layout offers the memory.
struct LayoutOps {
  std::function<void(std::size_t listPos)> placeFresh;  // position in the selected list
  std::function<bool(const std::vector<PatternItem>&, const std::vector<int>& run)> fits;
  std::function<void(const std::vector<PatternItem>&, const std::vector<int>& run)> replay;
  // How the layout reverses a hand's swings in a stored figure; absent: flipNote.
  std::function<PatternItem(const PatternItem&)> flip{};
};

// Walks the selected slots bar by bar; the notes are what the layout's operations add to `notes`.
void replayPatterns(const std::vector<BeatSlot>& slots, const BarGrouping& grouping, const std::vector<int>& selected,
                    const std::vector<Note>& notes, const LayoutOps& ops, const Settings& settings);

}  // namespace nw::generator
