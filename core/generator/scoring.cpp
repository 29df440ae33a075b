/*
 * Turns the song's layer envelopes into a strength score for every beat slot, so later steps can
 * tell which slots carry a real hit and which layer leads it. Preparation runs first and once per
 * song: it derives loudness scales and measures peaks at the regular slot times. Scoring then
 * builds weights and gates for each section, looks up each slot's section and peaks, and writes
 * the results into the slot. The prepared scales are only read while scoring, so one set can serve
 * many calls with different settings or gains.
 */
#include "core/generator/scoring.h"

#include <algorithm>
#include <cmath>

#include "core/generator/focus.h"
#include "core/generator/measures.h"
#include "core/signal/stats.h"

namespace nw::generator {

using analysis::AnalysisRecord;
using analysis::Layer;
using analysis::Section;
using signal::clamp;

namespace {

constexpr double kOnsetThreshold = 0.3;

// A layer's peak counts from this strength on.
double peakFloor(const ScoringScales& scales, int layer) { return std::max(0.2, 0.3 * scales.songScale[layer]); }

// The layers' local peaks and the hit envelope's peak at t.
ScoringScales::Peaks measurePeaks(const AnalysisRecord& a, const ScoringScales& scales, double t) {
  ScoringScales::Peaks p;
  p.t = t;
  for (int l = 0; l < kLayerCount; ++l)
    if (scales.active[l]) p.layer[l] = localPeakAt(a.envs[static_cast<Layer>(l)], t, peakFloor(scales, l));
  p.hit = signal::envelopePeak(a.envs[analysis::Env::Hit], t, 0.03);
  return p;
}

struct SectionScoring {
  std::array<double, kLayerCount> weight{};
  std::array<double, kLayerCount> gate{};
  double drive = 0;
  int pulse = -1;  // layer index, -1 when none
};

// Gains and the pulse boost apply only to a section without its own focus. They multiply the
// focus-based weights, so a pulse layer with gain 2 ends at 2.8 times its weight.
SectionScoring sectionScoring(const Section& s, const std::map<LeadGroup, double>* gain, const Settings& settings,
                              double drumsMax) {
  SectionScoring out;
  const double Q = s.drums / drumsMax;
  // The last two layers grow as the section's drums thin out: with Q = 1 they weigh 0.5 and 0.4,
  // with Q = 0 they weigh 1.05 and 0.9.
  const std::array<double, kLayerCount> base = {
      1, 0.95, s.level == SectionLevel::Peak ? 0.45 : 0.3, 0.4, 0.5 + 0.55 * (1 - Q), 0.4 + 0.5 * (1 - Q)};
  const Focus f = sectionFocus(s, settings);
  for (int l = 0; l < kLayerCount; ++l) {
    out.weight[l] = base[l] * std::pow(f[l], 1.5);
    out.gate[l] = std::min(1.0, f[l]);
  }
  double c = 1;
  if (!s.focus && gain) {
    for (const auto& [group, g] : *gain) {
      // A factor of 1 has to be skipped, not merely multiplied in, because the loop below would
      // still open the group's gates fully.
      if (g == 1) continue;
      c = std::max(c, g);
      for (int l = 0; l < kLayerCount; ++l) {
        if (!groupHasLayer(group, static_cast<Layer>(l))) continue;
        out.weight[l] *= g;
        out.gate[l] = 1;
      }
    }
  }
  out.drive = (0.4 + 0.6 * Q) * clamp((f[0] + f[1]) / 2, 0.25, 1);
  // A gain on a section not led by drums also weakens the metric bonus: a largest gain of 4 halves
  // drive.
  if (c > 1 && s.lead != LeadGroup::Drums) out.drive /= std::sqrt(c);
  if (!s.focus && settings.autoLead && s.pulse) {
    const int p = static_cast<int>(*s.pulse);
    out.weight[p] *= 1.4;
    out.gate[p] = 1;
    out.pulse = p;
  }
  return out;
}

}  // namespace

// Order matters: the section scales and the peak floors both read songScale, so it is filled
// first.
ScoringScales prepareScoring(const AnalysisRecord& a) {
  ScoringScales sc;
  for (int l = 0; l < kLayerCount; ++l) {
    const Series& env = a.envs[static_cast<Layer>(l)];
    sc.active[l] = !env.empty();
    const double q = quantileOfRange(env, 0, static_cast<long>(env.size()), 0.97);
    sc.songScale[l] = q == 0 ? 1 : q;
  }
  double drumsMax = 0;
  for (const Section& s : a.sections) drumsMax = std::max(drumsMax, s.drums);
  sc.drumsMax = drumsMax == 0 ? 1 : drumsMax;
  for (const Section& s : a.sections) {
    const long from = floorFrame(s.start);
    // At least one frame, so a very short section still has a range to measure.
    const long to = std::max(from + 1, ceilFrame(s.end));
    std::array<double, kLayerCount> scale{};
    for (int l = 0; l < kLayerCount; ++l) {
      const double q = quantileOfRange(a.envs[static_cast<Layer>(l)], from, to, 0.97);
      // The floor keeps a quiet section from inflating faint sounds: with a song scale of 1 and a
      // section quantile of 0.1, peaks are divided by 0.3.
      scale[l] = std::max({q, 0.3 * sc.songScale[l], 0.001});
    }
    sc.sectionScale.push_back(scale);
  }
  // The last beat gets no row; slots there are measured during scoring.
  if (a.beatTimes.size() >= 2) {
    sc.peaks.resize(a.beatTimes.size() - 1);
    for (std::size_t b = 0; b + 1 < a.beatTimes.size(); ++b)
      for (std::size_t k = 0; k < kSlotPositions; ++k)
        sc.peaks[b][k] = measurePeaks(a, sc, slotTime(a, b, slotPositions()[k].frac));
  }
  return sc;
}

void scoreSlots(const AnalysisRecord& a, std::vector<BeatSlot>& slots, const Settings& settings) {
  scoreSlots(a, slots, settings, prepareScoring(a));
}

void scoreSlots(const AnalysisRecord& a, std::vector<BeatSlot>& slots, const Settings& settings,
                const ScoringScales& scales, const LeadGains& gains) {
  if (a.sections.empty()) return;
  std::vector<SectionScoring> secs;
  secs.reserve(a.sections.size());
  for (std::size_t i = 0; i < a.sections.size(); ++i)
    secs.push_back(sectionScoring(a.sections[i], i < gains.size() ? &gains[i] : nullptr, settings, scales.drumsMax));

  for (BeatSlot& slot : slots) {
    slot.sec = sectionAt(a, slot.t);
    const SectionScoring& sc = secs[slot.sec];
    const auto& secScale = scales.sectionScale[slot.sec];
    const ScoringScales::Peaks* peaks = nullptr;
    // Times must match exactly; a miss only costs a fresh measurement with the same scales.
    if (slot.beat >= 0 && static_cast<std::size_t>(slot.beat) < scales.peaks.size())
      for (const ScoringScales::Peaks& p : scales.peaks[static_cast<std::size_t>(slot.beat)])
        if (p.t == slot.t) peaks = &p;
    ScoringScales::Peaks measured;
    if (!peaks) {
      measured = measurePeaks(a, scales, slot.t);
      peaks = &measured;
    }
    double best = 0, sum = 0, raw = 0;
    int lead = 0;
    for (int l = 0; l < kLayerCount; ++l) {
      // If every layer is skipped, lead stays 0 and the slot gets no onset and S = 0.
      if (!scales.active[l] || sc.gate[l] <= 0.02) continue;
      const double d = std::min(peaks->layer[l] / secScale[l], 1.5);
      raw = std::max(raw, d * sc.gate[l]);
      const double h = d * sc.weight[l];
      sum += h;
      if (h > best) {
        best = h;
        lead = l;
      }
    }
    slot.lead = static_cast<Layer>(lead);
    slot.raw = raw;
    slot.onset = raw >= kOnsetThreshold;
    slot.hit = peaks->hit;
    // With best 1, sum 1.5, and metric, drive and raw all 1, S = 1 + 0.15 + 0.22 = 1.37.
    slot.S = slot.onset ? best + 0.3 * (sum - best) + 0.22 * slot.metric * sc.drive * std::min(1.0, 2 * raw) : 0;
    if (sc.pulse >= 0 && (slot.kind == 's' || slot.kind == 't') && lead != sc.pulse) slot.S *= 0.45;
  }
}

}  // namespace nw::generator
