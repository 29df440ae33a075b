/*
 * Lays out the grid of possible note times that the rest of the generator scores and picks from.
 * buildBeatSlots walks the tracked beats, takes the positions that the preset's template names,
 * and gives each one a time, a place in the bar and a metric weight.
 */
#include "core/generator/beat_slots.h"

#include <string>

namespace nw::generator {

namespace {

// A difficulty's template: which of the beat's slot positions it uses.
using Template = std::vector<std::size_t>;

// An unrecognised name falls back to the half-beat template.
const Template& templateFor(const std::string& subs) {
  static const Template half = {0, 2};
  static const Template quarter = {0, 1, 2, 3};
  static const Template all = {0, 1, 2, 3, 4, 5};
  if (subs == "quarter") return quarter;
  if (subs == "all") return all;
  return half;
}

}  // namespace

const std::array<SlotPosition, kSlotPositions>& slotPositions() {
  // Templates refer to these entries by index, so their order matters. The triplets stand last, so
  // within a beat the full template emits 1/3 and 2/3 after 0.75: slots come out by beat, not
  // strictly by time.
  static const std::array<SlotPosition, kSlotPositions> positions = {
      {{0, 'b'}, {0.25, 's'}, {0.5, 'e'}, {0.75, 's'}, {1.0 / 3, 't'}, {2.0 / 3, 't'}}};
  return positions;
}

double slotTime(const analysis::AnalysisRecord& a, std::size_t beat, double frac) {
  const double o = a.beatTimes[beat];
  return o + frac * (a.beatTimes[beat + 1] - o);
}

double metricWeight(char kind, int barBeat, int meter) {
  switch (kind) {
    case 'b':
      if (barBeat == 0) return 1;
      return barBeat == 2 && meter == 4 ? 0.8 : 0.65;
    case 'e':
      return 0.45;
    case 't':
      return 0.3;
    default:
      return 0.25;
  }
}

std::vector<BeatSlot> buildBeatSlots(const analysis::AnalysisRecord& a, const DifficultyPreset& preset) {
  std::vector<BeatSlot> slots;
  const Template& tmpl = templateFor(preset.subs);
  const int meter = a.meter > 0 ? a.meter : 4;
  for (std::size_t i = 0; i + 1 < a.beatTimes.size(); ++i) {
    const int beat = static_cast<int>(i);
    // The second modulo lifts negative remainders: beat 0 with downPhase 1 in 4/4 gives -1, then
    // 3, the last beat of the bar.
    const int barBeat = ((beat - a.downPhase) % meter + meter) % meter;
    for (const std::size_t position : tmpl) {
      const auto [frac, kind] = slotPositions()[position];
      const double t = slotTime(a, i, frac);
      // Tested per slot, so a beat at the edge of the span can keep only some of its positions.
      if (t < a.actStart - 0.05 || t > a.actEnd + 0.05 || t < 0.25) continue;
      BeatSlot s;
      s.t = t;
      s.beat = beat;
      s.frac = frac;
      s.kind = kind;
      s.metric = metricWeight(kind, barBeat, meter);
      s.barBeat = barBeat;
      slots.push_back(s);
    }
  }
  return slots;
}

}  // namespace nw::generator
