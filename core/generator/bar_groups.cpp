/*
 * Turns the flat slot list into bars, then scores every slot by what its bar shares with alike
 * bars. groupBars first cuts the list wherever the bar index changes, then lets each bar join or
 * found a cluster. Only once all bars have joined does it write U, since the cluster sums keep
 * growing until then. A last pass over the beats zeroes the U of the subdivision kind that loses.
 */
#include "core/generator/bar_groups.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/signal/stats.h"

namespace nw::generator {

namespace {

// Rounds towards minus infinity, where plain division rounds towards zero: with m = 4, -1 gives -1
// and -5 gives -2. Without it, beats just before the first downbeat would share bar 0 with those
// after it.
int floorDiv(int x, int m) { return x >= 0 ? x / m : -((-x + m - 1) / m); }

// The beat in the bar and the fraction of the beat in thousandths: "2:250,". Built for every bar
// of every try, so without the cost of formatting a floating-point number.
void appendKeyEntry(std::string& key, const BeatSlot& s) {
  key += std::to_string(s.barBeat);
  key += ':';
  key += std::to_string(std::lround(s.frac * 1000));
  key += ',';
}

}  // namespace

// An unset densityMult counts as 1, so such a section can cluster with one that sets 1 explicitly.
FocusKey focusKeyOf(const analysis::Section& s) { return {s.focus, s.densityMult.value_or(1)}; }

double barSimilarity(const std::vector<double>& sum, const std::vector<double>& vec) {
  return signal::cosineSimilarity(sum.data(), vec.data(), std::min(sum.size(), vec.size()));
}

BarGrouping groupBars(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots) {
  BarGrouping g;
  const int meter = a.meter > 0 ? a.meter : 4;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const BeatSlot& s = slots[i];
    const int idx = floorDiv(s.beat - a.downPhase, meter);
    // Only the latest bar is checked, so the slots of one bar must be adjacent in the list.
    if (g.bars.empty() || g.bars.back().idx != idx) {
      BarGroup b;
      b.idx = idx;
      b.sec = s.sec;
      b.start = s.t;
      g.bars.push_back(std::move(b));
    }
    BarGroup& b = g.bars.back();
    b.slots.push_back(static_cast<int>(i));
    appendKeyEntry(b.key, s);
    b.vec.push_back(s.S);
    b.end = s.t;
  }

  // The clusters of each rhythm key, in the order they were made: a bar is only ever compared
  // with those.
  std::unordered_map<std::string, std::vector<std::size_t>> byKey;
  for (std::size_t bi = 0; bi < g.bars.size(); ++bi) {
    BarGroup& b = g.bars[bi];
    // A bar outside every section gets no level and a default focus key, and so clusters only with
    // bars that match on both.
    const analysis::Section* sec = b.sec >= 0 ? &a.sections[b.sec] : nullptr;
    const std::optional<SectionLevel> level = sec ? std::optional(sec->level) : std::nullopt;
    const FocusKey fk = sec ? focusKeyOf(*sec) : FocusKey{};
    int best = -1;
    double bestSim = 0;
    std::vector<std::size_t>& sameKey = byKey[b.key];
    for (const std::size_t ci : sameKey) {
      const BarCluster& c = g.clusters[ci];
      if (c.level != level || !(c.focusKey == fk)) continue;
      const double sim = barSimilarity(c.sum, b.vec);
      if (best < 0 || sim > bestSim) {
        best = static_cast<int>(ci);
        bestSim = sim;
      }
    }
    if (best >= 0 && bestSim > 0.9) {
      BarCluster& c = g.clusters[best];
      // Equal keys mean equally many slots, so b.vec has an entry for each j.
      for (std::size_t j = 0; j < c.sum.size(); ++j) c.sum[j] += b.vec[j];
    } else {
      // Starts with n = 0 because the shared step below counts the founding bar too.
      g.clusters.push_back({b.key, level, fk, b.vec, 0, {}});
      best = static_cast<int>(g.clusters.size()) - 1;
      sameKey.push_back(g.clusters.size() - 1);
    }
    BarCluster& c = g.clusters[best];
    ++c.n;
    c.bars.push_back(static_cast<int>(bi));
    b.cluster = best;
    for (int si : b.slots) slots[si].bar = static_cast<int>(bi);
  }

  std::vector<int> perSection(a.sections.size(), 0);
  int noSection = 0;
  for (BarGroup& b : g.bars) b.inSec = b.sec >= 0 ? perSection[b.sec]++ : noSection++;

  for (const BarGroup& b : g.bars) {
    const BarCluster& c = g.clusters[b.cluster];
    for (std::size_t j = 0; j < b.slots.size(); ++j) {
      BeatSlot& s = slots[b.slots[j]];
      if (!s.onset) {
        s.U = 0;
      } else if (c.n > 1) {
        // For two bars scoring 0.8 and 0.6 in this position the mean is 0.7, so they get U = 0.735
        // and 0.665: closer together, but still in order.
        s.U = 0.65 * (c.sum[j] / c.n) + 0.35 * s.S;
      } else {
        s.U = s.S;
      }
    }
  }

  // Each beat keeps either its triplets or its straight subdivisions, never both.
  for (std::size_t i = 0; i < slots.size();) {
    std::size_t e = i;
    double T = 0, E = 0;
    while (e < slots.size() && slots[e].beat == slots[i].beat) {
      const BeatSlot& s = slots[e];
      if (s.kind == 't') T = std::max(T, s.U);
      if (s.kind == 's' || s.kind == 'e') E = std::max(E, s.U);
      ++e;
    }
    // With E = 0.4 the triplets need more than 0.52: T = 0.5 loses and T = 0.6 wins. The beat's
    // own 'b' slot keeps its U either way.
    const bool triplets = T > 1.3 * E && T > 0.35;
    for (std::size_t k = i; k < e; ++k) {
      BeatSlot& s = slots[k];
      if (triplets && (s.kind == 's' || s.kind == 'e')) s.U = 0;
      if (!triplets && s.kind == 't') s.U = 0;
    }
    i = e;
  }
  return g;
}

}  // namespace nw::generator
