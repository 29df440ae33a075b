// Bar groups: the slots of one bar, clustered with alike bars so that repeated music gets
// repeated note choices.
//
// Bars with the same rhythm key (slot layout), section level and focus key join the cluster
// whose summed score vector is most alike (cosine similarity strictly above 0.9). Each slot's
// selection score U blends the cluster mean with its own score: 0.65 mean + 0.35 S. Per beat,
// triplets win over straight slots when their best U exceeds 1.3x the straight best and 0.35.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"

namespace nw::generator {

struct BarGroup {
  int idx = 0;                // floor((beat - downPhase) / meter); negative before the first downbeat
  std::vector<int> slots{};   // indices into the difficulty's slots, in list order
  int sec = -1;               // section of its first slot
  std::string key{};          // rhythm key: equal keys mean the same slot layout
  std::vector<double> vec{};  // the slots' S, in order
  double start = 0, end = 0;
  int cluster = -1;
  int inSec = 0;  // position among the bars of its section
  double energy = 0;
};

// Sections of equal focus key cluster together: same explicit focus (or none) and densityMult.
struct FocusKey {
  std::optional<Focus> focus{};
  double densityMult = 1;
  bool operator==(const FocusKey&) const = default;
};
FocusKey focusKeyOf(const analysis::Section& s);

struct BarCluster {
  std::string key{};
  std::optional<analysis::SectionLevel> level{};  // none for bars outside every section
  FocusKey focusKey{};
  std::vector<double> sum{};
  int n = 0;
  std::vector<int> bars{};
};

struct BarGrouping {
  std::vector<BarGroup> bars{};
  std::vector<BarCluster> clusters{};
};

// Cosine similarity of two score vectors; the denominator counts 1 when it is 0.
double barSimilarity(const std::vector<double>& sum, const std::vector<double>& vec);

// Groups the slots into bars, clusters them and sets `bar` and `U` on every slot.
BarGrouping groupBars(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots);

}  // namespace nw::generator
