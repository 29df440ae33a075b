// The beat-slot grid: candidate note instants at fixed fractions of each tracked beat.
// A beat i with a following beat gives slots at beatTimes[i] + frac x (beatTimes[i+1] - beatTimes[i])
// for each (frac, kind) of the difficulty's template, kept inside the active span (+-0.05 s)
// and not before 0.25 s. Uneven beats (a drifting tempo) give uneven slots.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/generator/presets.h"

namespace nw::generator {

// The places a slot can take within a beat: its fraction of the beat and its kind.
struct SlotPosition {
  double frac;
  char kind;
};
constexpr std::size_t kSlotPositions = 6;
const std::array<SlotPosition, kSlotPositions>& slotPositions();

// The time of the point `frac` of the way through beat `beat` (which must have a next beat).
double slotTime(const analysis::AnalysisRecord& a, std::size_t beat, double frac);

// Metric weight of a slot position: downbeat 1, the middle beat of 4/4 0.8, other beats 0.65,
// half beats 0.45, triplets 0.3, quarter beats 0.25.
double metricWeight(char kind, int barBeat, int meter);

std::vector<BeatSlot> buildBeatSlots(const analysis::AnalysisRecord& a, const DifficultyPreset& preset);

}  // namespace nw::generator
