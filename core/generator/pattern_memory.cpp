/*
 * Places a map's notes one bar at a time, reusing an earlier bar's figure where rhythm and hands
 * allow. replayPatterns cuts the selected slots into runs of equal bar and either hands a stored
 * figure to the layout's replay or calls placeFresh for each slot. It writes no notes itself: the
 * callbacks must append to the same vector passed as `notes`, since new figures are read back from
 * its tail.
 */
#include "core/generator/pattern_memory.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "core/generator/rules.h"

namespace nw::generator {

PatternItem mirrorNote(PatternItem item) {
  item.hand = 1 - item.hand;
  item.col = 3 - item.col;
  item.dir = mirrorDirection(item.dir);
  return item;
}

PatternItem flipNote(PatternItem item) {
  item.par = oppositeParity(item.par);
  item.dir = flipDirection(item.dir);
  // The parity is already the reversed one here: a swing that has become down drops to the bottom
  // row.
  if (item.par == Parity::Down) {
    item.row = 0;
  } else if (item.par == Parity::Up && item.row == 0) {
    // Outer columns rise to the middle row, inner ones to the top, which keeps them out of the
    // centre cells: a down swing at column 1, row 0 becomes an up swing at row 2.
    item.row = (item.col == 0 || item.col == 3) ? 1 : 2;
  }
  return item;
}

std::vector<PatternItem> flipHand(std::vector<PatternItem> items, int hand,
                                  const std::function<PatternItem(const PatternItem&)>& flip) {
  for (PatternItem& it : items)
    if (it.hand == hand) it = flip ? flip(it) : flipNote(it);
  return items;
}

namespace {

// A beat position to three decimals ("1.250"), as printf's "%.3f" writes it, at a fraction of
// its cost: a signature is made for every bar of every try.
void appendThousandths(std::string& out, double v) {
  // Rounding to whole thousandths first lets a carry reach the integer part: 0.9996 becomes 1000
  // and is written as 1.000.
  long long m = std::llround(v * 1000);
  // The sign is written apart because the integer part of -250 thousandths is 0 and would lose it.
  if (m < 0) {
    out += '-';
    m = -m;
  }
  out += std::to_string(m / 1000);
  out += '.';
  // Single digits keep the leading zeros: 1050 leaves 50 here, written as 0, 5, 0.
  const auto f = static_cast<int>(m % 1000);
  out += static_cast<char>('0' + f / 100);
  out += static_cast<char>('0' + f / 10 % 10);
  out += static_cast<char>('0' + f % 10);
}

}  // namespace

std::string rhythmSignature(const std::vector<BeatSlot>& slots, const BarGrouping& grouping,
                            const std::vector<int>& run) {
  if (run.empty()) return {};
  const BeatSlot& first = slots[run.front()];
  // Offsets count from the front of the bar's slot list, not from the run's first slot, so the
  // same spacing begun a beat later gives another signature.
  const int base = first.bar >= 0 ? slots[grouping.bars[first.bar].slots.front()].beat : first.beat;
  std::string sig;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const BeatSlot& s = slots[run[k]];
    if (k) sig += ',';
    appendThousandths(sig, s.beat - base + s.frac);
    if (s.isDouble) sig += 'd';
  }
  return sig;
}

void replayPatterns(const std::vector<BeatSlot>& slots, const BarGrouping& grouping, const std::vector<int>& selected,
                    const std::vector<Note>& notes, const LayoutOps& ops, const Settings& settings) {
  const double variety = settings.variety;
  std::map<int, StoredPattern> stored;  // by cluster
  for (std::size_t start = 0; start < selected.size();) {
    const int barIdx = slots[selected[start]].bar;
    // The slot at start matches its own bar, so a run holds at least one slot and the outer loop
    // always advances.
    std::size_t end = start;
    while (end < selected.size() && slots[selected[end]].bar == barIdx) ++end;
    std::vector<int> run(selected.begin() + static_cast<long>(start), selected.begin() + static_cast<long>(end));

    const BarGroup* bar = barIdx >= 0 ? &grouping.bars[barIdx] : nullptr;
    const int cluster = bar ? bar->cluster : -1;
    const int inSec = bar ? bar->inSec : 0;
    const bool odd = inSec % 2 == 1;
    // At variety 0.6 the bars with inSec 3, 7 and so on are fresh; from 0.8 every odd one is, and
    // below 0.35 none is for this reason.
    bool fresh = (variety >= 0.8 && inSec % 2 == 1) || (variety >= 0.35 && variety < 0.8 && inSec % 4 == 3);
    for (int si : run) fresh = fresh || slots[si].sweep || slots[si].chain != 0 || slots[si].impact;

    const StoredPattern* pattern = nullptr;
    if (cluster >= 0 && settings.patternMemory && !fresh) {
      auto it = stored.find(cluster);
      if (it != stored.end()) pattern = &it->second;
    }

    bool replayed = false;
    // Items refer to positions in the run, so only a run with the same signature can take them.
    if (pattern && pattern->sig == rhythmSignature(slots, grouping, run)) {
      std::vector<PatternItem> mirrored;
      for (const PatternItem& it : pattern->items) mirrored.push_back(mirrorNote(it));
      const std::vector<PatternItem>* orientations[2] = {odd ? &mirrored : &pattern->items,
                                                         odd ? &pattern->items : &mirrored};
      for (const auto* items : orientations) {
        // Either hand may arrive on the opposite swing from the stored one, so each combination of
        // flipped hands is tried, the unflipped figure first.
        const std::vector<PatternItem> candidates[4] = {*items, flipHand(*items, 0, ops.flip),
                                                        flipHand(*items, 1, ops.flip),
                                                        flipHand(flipHand(*items, 0, ops.flip), 1, ops.flip)};
        for (const auto& c : candidates) {
          if (!ops.fits(c, run)) continue;
          ops.replay(c, run);
          replayed = true;
          break;
        }
        if (replayed) break;
      }
    }

    if (!replayed) {
      const std::size_t before = notes.size();
      for (std::size_t pos = start; pos < end; ++pos) ops.placeFresh(pos);
      // A bar whose rhythm differed from the stored figure does not replace it; later bars are
      // still compared with the first.
      if (cluster >= 0 && !pattern && !fresh) {
        std::vector<PatternItem> items;
        bool inRun = true;
        for (std::size_t k = before; k < notes.size() && inRun; ++k) {
          const Note& n = notes[k];
          // The place within the run is stored, not the slot index, so the figure carries over to
          // other bars: slot 42 in run 40, 42, 45 becomes 1.
          auto at = std::find(run.begin(), run.end(), n.slot);
          inRun = at != run.end();
          if (!inRun) break;
          PatternItem it{static_cast<int>(at - run.begin()), n.hand, n.col, n.row, n.dir, n.par};
          items.push_back(odd ? mirrorNote(it) : it);
        }
        // The signature is taken after placing, so a double that placeFresh turned into a single
        // counts as a single. A note outside the run discards the whole figure.
        if (inRun) stored[cluster] = {rhythmSignature(slots, grouping, run), std::move(items)};
      }
    }
    start = end;
  }
}

}  // namespace nw::generator
