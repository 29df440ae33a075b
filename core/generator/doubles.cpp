/*
 * Decides which notes both hands hit together. addImpacts forces strong onsets at section starts
 * into the selection, and addDoubles then marks further notes, thins out those too close together
 * and, outside boxing, repairs the hand parity. The passes talk through the isDouble and impact
 * flags of the slots and through the list of selected slot indices. That list must be in time
 * order when addDoubles gets it, because room and parity are judged from list neighbours.
 */
#include "core/generator/doubles.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/generator/measures.h"
#include "core/signal/frames.h"

namespace nw::generator {

using analysis::AnalysisRecord;
using analysis::Section;

namespace {

// Both hands swing together only after an even number of singles within this rest.
constexpr double kParityRest = 2.0;

void sortByTime(const std::vector<BeatSlot>& slots, std::vector<int>& selected) { sortByTime(selected, slots); }

// The onset slot that best marks the start of a window; -1 when none scores above 0.
int bestSlotIn(const std::vector<BeatSlot>& slots, double from, double to) {
  // Searches all slots, not only the selected ones, so an impact can bring in a note the selection
  // had left out. On equal scores the earliest slot stays.
  int best = -1;
  double bestScore = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const BeatSlot& s = slots[i];
    if (s.t < from || s.t > to || !s.onset || s.raw < 0.45) continue;
    // A downbeat slot of kind 'b' with hit 0.8 and raw 0.6, 0.03 s into the window, scores 0.8 +
    // 0.6 + 0.5 + 0.5 - 0.03 = 2.37.
    const double score = s.hit + s.raw + (s.kind == 'b' ? 0.5 : 0) + (s.barBeat == 0 ? 0.5 : 0) - (s.t - from);
    if (score > bestScore) {
      bestScore = score;
      best = static_cast<int>(i);
    }
  }
  return best;
}

void markImpact(std::vector<BeatSlot>& slots, std::vector<int>& selected, int chosen, double reach) {
  const double t = slots[chosen].t;
  std::erase_if(selected, [&](int i) { return i != chosen && std::fabs(slots[i].t - t) < reach; });
  slots[chosen].isDouble = slots[chosen].impact = true;
  // Appending breaks the time order; addImpacts sorts once after its last mark.
  if (std::find(selected.begin(), selected.end(), chosen) == selected.end()) selected.push_back(chosen);
}

const Section* sectionOf(const AnalysisRecord& a, const BeatSlot& s) {
  return s.sec >= 0 && s.sec < static_cast<int>(a.sections.size()) ? &a.sections[s.sec] : nullptr;
}

// The double pass over one selection: `sel` holds slot indices in time order.
class DoubleMarker {
 public:
  // Keeps references only, so the arguments must outlive the object. With sameHand 0.4 and variety
  // 0.5, clear_ is 0.4 x 0.875 = 0.35 s and gap_ is 0.58 s.
  DoubleMarker(const AnalysisRecord& a, const BarGrouping& grouping, std::vector<BeatSlot>& slots,
               std::vector<int>& sel, const DifficultyPreset& preset, const Settings& settings)
      : a_(a),
        grouping_(grouping),
        slots_(slots),
        sel_(sel),
        preset_(preset),
        settings_(settings),
        clear_(preset.sameHand * (1 - 0.25 * settings.variety)),
        gap_(std::max(0.35, 1.45 * preset.sameHand)) {}

  // The order counts: the musical starts come first so that the quota in byRate includes them, and
  // parity comes last because each flag that keepApart clears changes the number of singles
  // between doubles.
  void run() {
    const std::size_t n = sel_.size();
    if (settings_.variety >= 0.3) phraseStarts();
    sectionStarts();
    byRate(n);
    keepApart();
    if (settings_.style != Style::Boxing) fixParity();
  }

 private:
  // Takes a position in the selection, not a slot index. Positions shift when fixParity erases an
  // entry.
  BeatSlot& at(std::size_t k) { return slots_[sel_[k]]; }

  bool hasRoom(std::size_t k) {
    const double t = at(k).t;
    return (k == 0 || t - at(k - 1).t >= clear_) && (k + 1 >= sel_.size() || at(k + 1).t - t >= clear_);
  }

  int countDoubles() {
    int c = 0;
    for (int i : sel_) c += slots_[i].isDouble ? 1 : 0;
    return c;
  }

  void phraseStarts() {
    for (std::size_t k = 0; k < sel_.size(); ++k) {
      BeatSlot& s = at(k);
      if (s.bar < 0 || s.bar >= static_cast<int>(grouping_.bars.size())) continue;
      // Only the first selected note of a bar is considered; if it is weak or cramped, the bar
      // gets no phrase double.
      if (k > 0 && at(k - 1).bar == s.bar) continue;
      if (grouping_.bars[s.bar].inSec % 4 != 0) continue;
      const Section* sec = sectionOf(a_, s);
      if (!sec || !isLoud(sec->level)) continue;
      if (s.metric >= 0.6 && hasRoom(k)) s.isDouble = true;
    }
  }

  void sectionStarts() {
    for (const Section& sec : a_.sections) {
      if (!isLoud(sec.level)) continue;
      // The 0.02 s tolerance admits a note that falls slightly ahead of the section border.
      const auto it = std::find_if(sel_.begin(), sel_.end(), [&](int i) { return slots_[i].t >= sec.start - 0.02; });
      if (it == sel_.end()) continue;
      const std::size_t k = static_cast<std::size_t>(it - sel_.begin());
      if (at(k).t - sec.start < 0.6 && hasRoom(k)) at(k).isDouble = true;
    }
  }

  void byRate(std::size_t n) {
    double rate = preset_.dbl * (0.4 + 2.4 * settings_.variety);
    if (settings_.style == Style::Boxing) rate *= 1.2;
    std::vector<std::size_t> cands;
    std::vector<double> priority(sel_.size());
    for (std::size_t k = 0; k < sel_.size(); ++k) {
      const BeatSlot& s = at(k);
      const Section* sec = sectionOf(a_, s);
      // Chain members stay single. A slot outside every section is still allowed.
      if (s.metric < 0.6 || s.chain != 0 || (sec && sec->level == SectionLevel::Calm)) continue;
      priority[k] = s.hit + s.U + (s.metric >= 1 ? 0.3 : 0);
      cands.push_back(k);
    }
    std::stable_sort(cands.begin(), cands.end(),
                     [&](std::size_t x, std::size_t y) { return priority[x] > priority[y]; });
    // With dbl 0.1, variety 0.5 and 200 notes the rate is 0.16 and the target 32; if 10 are marked
    // already, 22 remain. A quota of zero or less adds nothing, but takes no marks away either.
    double quota = signal::roundHalfUp(rate * static_cast<double>(n)) - countDoubles();
    for (std::size_t k : cands) {
      if (quota <= 0) break;
      if (at(k).isDouble || !hasRoom(k) || (k > 0 && at(k - 1).isDouble)) continue;
      at(k).isDouble = true;
      quota -= 1;
    }
  }

  void keepApart() {
    BeatSlot* kept = nullptr;
    for (int i : sel_) {
      BeatSlot& s = slots_[i];
      if (!s.isDouble) continue;
      if (kept && s.t - kept->t < gap_) {
        // Only an impact can unseat a kept double, and only one that is no impact itself;
        // otherwise the earlier one stays. The replacement lies later in time, so its distance to
        // the double before it can only grow.
        if (s.impact && !kept->impact) {
          kept->isDouble = false;
          kept = &s;
        } else {
          s.isDouble = false;
        }
      } else {
        kept = &s;
      }
    }
  }

  // Another double than slot k lies less than gap from it.
  bool doubleNear(std::size_t k) {
    for (std::size_t j = 0; j < sel_.size(); ++j)
      if (j != k && at(j).isDouble && std::fabs(at(j).t - at(k).t) < gap_) return true;
    return false;
  }

  // The selected slot before the first member of chain c; npos when there is none.
  std::size_t beforeChain(int c) {
    for (std::size_t j = 0; j < sel_.size(); ++j)
      if (at(j).chain == c) return j == 0 ? npos : j - 1;
    return npos;
  }

  // Counts the singles since the last double or long rest. An even count lets the double stand,
  // and an odd one is mended by removing a single or by moving the double on by one note.
  void fixParity() {
    int count = 0;
    double last = -9;
    for (std::size_t k = 0; k < sel_.size(); ++k) {
      BeatSlot& s = at(k);
      if (s.t - last > kParityRest) count = 0;
      last = s.t;
      if (!s.isDouble) {
        ++count;
        continue;
      }
      if (count % 2 == 0) {
        count = 0;
        continue;
      }
      if (s.impact && k > 0 && !at(k - 1).isDouble && !at(k - 1).impact) {
        std::size_t p = k - 1;
        // A chain must stay whole, so the single ahead of it is removed instead. That changes the
        // count by one just the same.
        if (at(p).chain != 0) p = beforeChain(at(p).chain);
        if (p != npos && !at(p).isDouble && !at(p).impact && at(p).chain == 0) {
          // The single before an impact goes, so both hands arrive in the same swing.
          sel_.erase(sel_.begin() + static_cast<long>(p));
          count = 0;
          --k;  // the impact moved to k - 1; go on with the slot after it
          continue;
        }
      }
      // The former double now counts as a single, which makes the odd count even: after 3 singles
      // it becomes the fourth, and the next note may be a double. The flag must go before
      // doubleNear runs, or this slot would block its own successor.
      s.isDouble = false;
      ++count;
      if (k + 1 < sel_.size()) {
        BeatSlot& next = at(k + 1);
        if (!next.isDouble && next.metric >= 0.45 && next.t - s.t < 0.6 && hasRoom(k + 1) && !doubleNear(k + 1))
          next.isDouble = true;
      }
    }
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  const AnalysisRecord& a_;
  const BarGrouping& grouping_;
  std::vector<BeatSlot>& slots_;
  std::vector<int>& sel_;
  const DifficultyPreset& preset_;
  const Settings& settings_;
  const double clear_;
  const double gap_;
};

}  // namespace

void addImpacts(const AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<int>& selected,
                const DifficultyPreset& preset, const Settings& settings) {
  const double reach = 0.9 * preset.sameHand;
  // The first section that is not calm and ends after actStart; it gets an impact even without a
  // rise or a drop.
  int first = -1;
  for (std::size_t i = 0; i < a.sections.size(); ++i)
    if (a.sections[i].level != SectionLevel::Calm && a.sections[i].end > a.actStart) {
      first = static_cast<int>(i);
      break;
    }

  for (std::size_t i = 0; i < a.sections.size(); ++i) {
    const Section& sec = a.sections[i];
    if (sec.level == SectionLevel::Calm) continue;
    const Section* prev = i > 0 ? &a.sections[i - 1] : nullptr;
    const bool isFirst = static_cast<int>(i) == first;
    // The test for a missing predecessor must come before the parts that read `prev`.
    const bool fresh = isFirst || !prev || sec.drop || sec.intensity > prev->intensity + 0.05 ||
                       (isLoud(sec.level) && sec.label != prev->label) || prev->level == SectionLevel::Calm;
    if (fresh) {
      const int best = bestSlotIn(slots, sec.start - 0.03, sec.start + 0.45);
      if (best >= 0) markImpact(slots, selected, best, reach);
    }
    const std::size_t nextBar = static_cast<std::size_t>(sec.startBar) + 1;
    // The signed test is needed because a negative startBar would wrap around in the unsigned
    // nextBar.
    if ((sec.drop || isFirst) && settings.variety >= 0.3 && sec.startBar + 1 >= 0 && nextBar < a.bars.size()) {
      const double b = a.bars[nextBar].start;
      const int best = bestSlotIn(slots, b - 0.03, b + 0.2);
      if (best >= 0) markImpact(slots, selected, best, reach);
    }
  }
  sortByTime(slots, selected);
}

void addDoubles(const AnalysisRecord& a, const BarGrouping& grouping, std::vector<BeatSlot>& slots,
                std::vector<int>& selected, const DifficultyPreset& preset, const Settings& settings) {
  // No sort is needed afterwards, since the passes only erase entries and never append.
  DoubleMarker(a, grouping, slots, selected, preset, settings).run();
}

}  // namespace nw::generator
