/*
 * Turns the layers' envelopes and section levels into weights for how strongly notes follow each
 * layer. computeAutoFocus makes two passes over the sections: the first measures peaks through
 * scanPeaks, picks the pulse and fills a local score table; the second averages that table by
 * label and stores leads and weights in the record. The averages also read later sections, so the
 * first pass has to finish before the second starts. sectionFocus combines the stored weights with
 * the user's settings when a section's focus is asked for.
 */
#include "core/generator/focus.h"

#include <algorithm>
#include <cmath>

#include "core/generator/measures.h"
#include "core/signal/stats.h"

namespace nw::generator {

using analysis::AnalysisRecord;
using analysis::kLayerCount;
using analysis::Layer;
using analysis::LeadGroup;
using analysis::Section;
using analysis::SectionLevel;
using signal::clamp;

namespace {

// These index the per-layer arrays, and the loops below cast the same numbers to Layer, so their
// order must match that enum.
constexpr int K = 0, SN = 1, HT = 2, BA = 3, VO = 4, ME = 5;

// Peaks of one layer in one section: their value sum, the part on the grid, and their count.
struct PeakScan {
  double all = 0, onGrid = 0;
  int count = 0;
};

// A frame counts when it reaches the threshold and nothing within 6 frames is higher. Equal
// neighbours don't disqualify it, so a flat top of two frames counts as two peaks. Peaks in a
// section's first 6 frames are left out.
PeakScan scanPeaks(const AnalysisRecord& a, const Series& env, const Section& s, double threshold) {
  PeakScan out;
  const long n = static_cast<long>(env.size());
  const long from = floorFrame(s.start) + 6;
  const long to = std::min(n - 7, ceilFrame(s.end));
  for (long i = std::max(0L, from); i < to; ++i) {
    const float v = env[i];
    if (v < threshold) continue;
    bool peak = true;
    for (long k = std::max(0L, i - 6); k <= std::min(n - 1, i + 6) && peak; ++k) peak = env[k] <= v;
    if (!peak) continue;
    out.all += v;
    ++out.count;
    if (gridDistance(a, static_cast<double>(i) / kFps) < 0.035) out.onGrid += v;
  }
  return out;
}

// Rounds to steps of 0.05: 1.234 gives 24.68, then 25, then 1.25.
double roundToStep(double w) { return signal::roundHalfUp(w * 20) / 20; }

}  // namespace

const std::vector<FocusPreset>& focusPresets() {
  static const std::vector<FocusPreset> presets = {
      {"Auto", {1, 1, 1, 1, 1, 1}},
      {"Drums", {1.6, 1.6, 1.1, 0.4, 0.15, 0.15}},
      {"Vocals", {0.3, 0.3, 0, 0.15, 2, 0.35}},
      {"Melody", {0.3, 0.3, 0, 0.5, 0.5, 2}},
      {"Bass", {0.8, 0.35, 0, 2, 0.15, 0.25}},
  };
  return presets;
}

LeadGroup leadGroupOf(Layer layer) {
  switch (layer) {
    case Layer::Vocals:
      return LeadGroup::Vocals;
    case Layer::Melody:
      return LeadGroup::Melody;
    case Layer::Bass:
      return LeadGroup::Bass;
    default:
      return LeadGroup::Drums;
  }
}

// With a stereo split vocals weigh most; without one they drop to 0.75, below snare and melody.
Focus leadPrior(bool stereoSplit) { return {0.8, 0.85, 0.35, 0.6, stereoSplit ? 1.0 : 0.75, 0.8}; }

void computeAutoFocus(AnalysisRecord& a) {
  auto& secs = a.sections;
  if (secs.empty()) return;
  const double P = beatPeriodOf(a);

  Focus peakDb, act85, peakRef;
  for (int l = 0; l < kLayerCount; ++l) {
    std::vector<double> acts;
    peakDb[l] = secs[0].layerDb[l];
    for (const Section& s : secs) {
      peakDb[l] = std::max(peakDb[l], s.layerDb[l]);
      acts.push_back(s.layerAct[l]);
    }
    // The floor keeps the division by act85 defined for a layer that is inactive in nearly all
    // sections.
    act85[l] = std::max(1e-6, quantileOf(acts, 0.85));
    const Series& env = a.envs[static_cast<Layer>(l)];
    const double q = quantileOfRange(env, 0, static_cast<long>(env.size()), 0.97);
    // A zero quantile becomes 1, because a threshold of 0 would make each frame of a silent layer
    // a peak.
    peakRef[l] = q == 0 ? 1 : q;
  }

  const Focus prior = leadPrior(a.stereoSplit);
  std::vector<Focus> leadScore(secs.size());
  for (std::size_t si = 0; si < secs.size(); ++si) {
    Section& s = secs[si];
    // At least one beat, so a very short section can't inflate the peak rate.
    const double beats = std::max(1.0, (s.end - s.start) / P);
    for (int l = 0; l < kLayerCount; ++l) {
      const PeakScan scan = scanPeaks(a, a.envs[static_cast<Layer>(l)], s, 0.3 * peakRef[l]);
      s.layerAlign[l] = scan.all > 0 ? scan.onGrid / scan.all : 0;
      s.layerRate[l] = scan.count / beats;
    }
    // The pulse: a loud, on-grid layer at a playable rate; hats and bass rarely carry it.
    const double loudest = *std::max_element(s.layerDb.begin(), s.layerDb.end());
    double bestPulse = -1;
    for (int l = 0; l < kLayerCount; ++l) {
      // A layer 7 dB under the section's loudest gets 0.5, and from 14 dB down it gets 0.
      const double level = clamp(1 + (s.layerDb[l] - loudest) / 14, 0, 1);
      const double align = s.layerAlign[l];
      const double rate = s.layerRate[l];
      // Rates from 0.3 to 3.2 peaks per beat count in full; 6.4 per beat gives 0.5.
      const double rateFactor = rate < 0.3 ? rate / 0.3 : (rate > 3.2 ? 3.2 / rate : 1);
      const double damp = l == HT ? 0.45 : (l == BA ? 0.6 : 1);
      const double score = level * align * align * rateFactor * damp;
      if (score > bestPulse) {
        bestPulse = score;
        s.pulse = static_cast<Layer>(l);
      }
    }
    for (int l = 0; l < kLayerCount; ++l) {
      // Compared with the layer's own loudest section, not with other layers: 6 dB below that
      // gives 0.5, which squaring turns into 0.25.
      const double rel = clamp(1 + (s.layerDb[l] - peakDb[l]) / 12, 0, 1);
      const double act = clamp(s.layerAct[l] / act85[l], 0, 1.3);
      const double align = s.layerAlign[l];
      leadScore[si][l] = prior[l] * rel * rel * (0.35 + 0.65 * act) * (0.25 + 0.75 * align * align);
    }
  }

  for (std::size_t si = 0; si < secs.size(); ++si) {
    Section& s = secs[si];
    // Sections of one label share their lead: scores averaged by duration.
    Focus sum{};
    double weight = 0;
    int count = 0;
    Focus plain{};
    for (std::size_t k = 0; k < secs.size(); ++k) {
      if (secs[k].label != s.label) continue;
      const double d = secs[k].end - secs[k].start;
      for (int l = 0; l < kLayerCount; ++l) {
        sum[l] += leadScore[k][l] * d;
        plain[l] += leadScore[k][l];
      }
      weight += d;
      ++count;
    }
    Focus avg;
    // Sections without length give no weight, so a plain mean steps in; count is at least 1, as
    // the section matches itself.
    for (int l = 0; l < kLayerCount; ++l) avg[l] = weight > 0 ? sum[l] / weight : plain[l] / count;

    // Drums take the stronger of kick and snare plus a little of the other: 0.6 and 0.4 give 0.66.
    // The order here must match LeadGroup, since the index is cast to it below.
    const std::array<double, 4> group = {std::max(avg[K], avg[SN]) + 0.15 * std::min(avg[K], avg[SN]), avg[VO], avg[ME],
                                         avg[BA]};
    std::array<int, 4> order = {0, 1, 2, 3};
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return group[x] > group[y]; });
    const double B = group[order[0]];
    const double second = group[order[1]];
    const int lead = order[0];
    const int lead2 = second >= 0.78 * B ? order[1] : -1;
    // With scores 0.8 and 0.6 the confidence is 0.25 * 2.5 = 0.625, and there is no co-lead
    // because 0.6 is below 0.624.
    const double conf = clamp((B - second) / (B + 1e-6) * 2.5, 0, 1);
    auto rel = [&](int g) { return clamp(group[g] / (B + 1e-6), 0, 1); };

    Focus w;
    // A group level with the lead gets 1.65, one at half its score about 0.84.
    w[K] = w[SN] = 0.35 + 1.3 * std::pow(rel(0), 1.4);
    w[HT] = 0.25 + 0.75 * rel(0) * (s.level == SectionLevel::Peak ? 1 : 0.6);
    w[VO] = 0.35 + 1.3 * std::pow(rel(1), 1.4);
    w[ME] = 0.35 + 1.3 * std::pow(rel(2), 1.4);
    w[BA] = 0.3 + 1.1 * std::pow(rel(3), 1.4);
    auto scaleGroup = [&](int g, double f) {
      if (g == 0) {
        w[K] *= f;
        w[SN] *= f;
      } else {
        w[g == 1 ? VO : (g == 2 ? ME : BA)] *= f;
      }
    };
    // At full confidence a leading vocal reaches 1.65 * 1.45 = 2.39, which the final clamp cuts to
    // 2.
    scaleGroup(lead, 1 + 0.45 * conf);
    if (lead2 >= 0) scaleGroup(lead2, 1.15);
    if (lead != 0 && lead2 != 0) {
      w[K] = std::max(w[K], 0.3 + 0.3 * rel(0));
      w[SN] = std::max(w[SN], 0.3 + 0.3 * rel(0));
    }
    for (double& x : w) x = clamp(roundToStep(x), 0, 2);
    s.autoFocus = w;
    s.lead = static_cast<LeadGroup>(lead);
    s.lead2 = lead2 >= 0 ? std::optional(static_cast<LeadGroup>(lead2)) : std::nullopt;
    // A co-lead caps the stored confidence at 0.3, though the boost above used the uncapped value.
    s.leadConf = lead2 >= 0 ? std::min(conf, 0.3) : conf;
  }
}

// Just the product is clamped; a section's own focus and the song's weights are returned as they
// are. A song weight of 0 keeps its layer off whatever the automatic focus says.
Focus sectionFocus(const Section& section, const Settings& settings) {
  if (section.focus) return *section.focus;
  const Focus& base = settings.layers;
  if (!settings.autoLead || !section.autoFocus) return base;
  Focus out;
  for (int l = 0; l < kLayerCount; ++l) out[l] = clamp((*section.autoFocus)[l] * base[l], 0, 2);
  return out;
}

}  // namespace nw::generator
