// Slot scoring: how strongly the focused layers strike at each slot.
//
// Per section, each layer gets a weight (base weight x focus^1.5, lead gains, x1.4 for the
// pulse layer) and a gate (min(1, focus)). Per slot and gated layer:
//   d = min(localPeakAt(env, t, max(0.2, 0.3 x song scale)) / section scale, 1.5)
//   raw = max(d x gate), onset = raw >= 0.3, lead = layer of the largest d x weight,
//   S = best + 0.3 (sum - best) + 0.22 x metric x drive x min(1, 2 raw) for onsets, else 0,
// and off-pulse quarter and triplet slots are damped to 0.45 where a pulse layer is known.
// Scales are 0.97 quantiles of the envelopes, so scores are relative to each song's loud hits.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/beat_slots.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"

namespace nw::generator {

// The envelope scales that do not change between iterations or difficulties.
struct ScoringScales {
  std::array<bool, kLayerCount> active{};       // the layer has an envelope
  std::array<double, kLayerCount> songScale{};  // 0.97 quantile over the song, 1 when 0
  std::vector<std::array<double, kLayerCount>> sectionScale;
  double drumsMax = 1;  // largest section `drums`, 1 when 0

  // What scoring reads from the envelopes at a slot depends on its time alone, and every
  // difficulty, lead iteration and ladder retry asks again for the same times: measured once
  // per beat and slot position. A slot found nowhere here is measured when scored.
  struct Peaks {
    double t = 0;
    std::array<double, kLayerCount> layer{};  // local peak of each active layer, 0 below its floor
    double hit = 0;                           // peak of the hit envelope
  };
  std::vector<std::array<Peaks, kSlotPositions>> peaks;  // by beat
};

ScoringScales prepareScoring(const analysis::AnalysisRecord& a);

// The lead gains of one difficulty's generation, per section: group -> factor. They belong to
// that generation alone, never to the record it reads.
using LeadGains = std::vector<std::map<analysis::LeadGroup, double>>;

// Sets sec, onset, lead, raw, hit and S on every slot.
void scoreSlots(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, const Settings& settings,
                const ScoringScales& scales, const LeadGains& gains = {});
void scoreSlots(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, const Settings& settings);

}  // namespace nw::generator
