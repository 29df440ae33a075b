// Double hits: both sabers cut at once, to mark accents.
//
// Section-start impacts (right after the chains): at every section that starts something new
// (the first loud one, a drop, a rise of intensity by more than 0.05, a new loud label, the end
// of a calm part) the best onset slot (raw >= 0.45) within [start - 0.03, start + 0.45] s,
// scored hit + raw + 0.5 on a beat + 0.5 on a downbeat - (t - from), becomes an impact double
// and clears the notes within 0.9 x sameHand around it; a drop or the first section also gets
// one a bar later (from variety 0.3).
//
// Doubles (after the onset filter), with clear = sameHand x (1 - 0.25 variety):
//   1. phrase starts: the first note of every fourth bar of a loud section (variety >= 0.3);
//   2. the first note within 0.6 s of a high or peak section's start;
//   3. the strongest metric notes (hit + U + 0.3 on downbeats) up to
//      round(dbl x (0.4 + 2.4 variety) [x1.2 boxing] x notes) doubles in all;
//   4. doubles at least max(0.35, 1.45 sameHand) s apart, impacts winning;
//   5. saber styles: a double after an odd number of singles (within 2 s of each other) cannot
//      be cut with both hands in the same swing; an impact drops the single before it, any
//      other double hands its flag to the next note when that one fits.
// Every marked double needs room: no selected note within `clear` before or after it.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/bar_groups.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"

namespace nw::generator {

// Section-start impacts; `selected` (indices into `slots`) comes back in time order.
void addImpacts(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<int>& selected,
                const DifficultyPreset& preset, const Settings& settings);

// Sets and clears `double` on the selected slots; may drop slots from `selected`.
void addDoubles(const analysis::AnalysisRecord& a, const BarGrouping& grouping, std::vector<BeatSlot>& slots,
                std::vector<int>& selected, const DifficultyPreset& preset, const Settings& settings);

}  // namespace nw::generator
