#include "core/generator/selection.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "core/generator/measures.h"
#include "core/signal/stats.h"

namespace nw::generator {

using analysis::Section;
using signal::clamp;

namespace {

struct ClusterMemory {
  bool set = false;
  std::vector<int> positions;
  int budget = 0;
};

// Lifts a mostly calm song and holds back a mostly peak one.
double levelNormaliser(const analysis::AnalysisRecord& a) {
  double D = 0, weighted = 0;
  for (const Section& s : a.sections) {
    if (!(s.end > a.actStart && s.start < a.actEnd)) continue;
    const double d = s.end - s.start;
    D += d;
    weighted += levelDensity(s.level) * d;
  }
  if (D == 0) D = 1;
  const double mean = weighted / D;
  return clamp(mean == 0 ? 1 : 1 / mean, 0.8, 1.4);
}

}  // namespace

double levelDensity(SectionLevel level) {
  constexpr double factors[] = {0.5, 0.8, 1, 1.25};  // by level, calm to peak
  return factors[static_cast<int>(level)];
}

double topSum(std::vector<double> values, std::size_t k) {
  k = std::min(k, values.size());
  std::partial_sort(values.begin(), values.begin() + static_cast<long>(k), values.end(), std::greater<>());
  double sum = 0;
  for (std::size_t i = 0; i < k; ++i) sum += values[i];
  return sum;
}

std::vector<int> selectNotes(const analysis::AnalysisRecord& a, BarGrouping& grouping,
                             const std::vector<BeatSlot>& slots, const DifficultyPreset& preset,
                             const Settings& settings) {
  const double P = beatPeriodOf(a);
  const double norm = levelNormaliser(a);
  auto& bars = grouping.bars;

  std::vector<double> secEnergy(a.sections.size(), 0);
  std::vector<int> secBars(a.sections.size(), 0);
  for (BarGroup& b : bars) {
    std::vector<double> us;
    us.reserve(b.slots.size());
    for (int si : b.slots) us.push_back(slots[si].U);
    b.energy = topSum(std::move(us), 4);
    if (b.sec >= 0) {
      secEnergy[b.sec] += b.energy;
      ++secBars[b.sec];
    }
  }
  for (std::size_t s = 0; s < secEnergy.size(); ++s)
    if (secBars[s] > 0) secEnergy[s] /= secBars[s];

  std::vector<ClusterMemory> memory(grouping.clusters.size());
  std::vector<int> result;
  double last = -1;
  for (const BarGroup& b : bars) {
    const Section& sec = a.sections[b.sec];
    double f = levelDensity(sec.level) * norm * sec.densityMult.value_or(1);
    if (sec.buildup) f *= 0.8 + 0.5 * (b.start - sec.start) / std::max(1.0, sec.end - sec.start);
    const double secMean = secEnergy[b.sec] == 0 ? 1 : secEnergy[b.sec];
    const double relEnergy = clamp(b.energy / secMean, 0.6, 1.5);
    const double span = b.end - b.start + P / 2;
    const auto budgetAt = [&](double density) {
      const double rate = preset.nps * density * f;
      return static_cast<int>(std::max(0.0, signal::roundHalfUp(rate * span * relEnergy)));
    };
    int budget = budgetAt(settings.density);

    double top = 0;
    for (int si : b.slots) top = std::max(top, slots[si].U);
    std::vector<int> cands;  // positions within the bar
    for (std::size_t j = 0; j < b.slots.size(); ++j) {
      const double U = slots[b.slots[j]].U;
      if (U > preset.depth[0] && U >= preset.depth[1] * top) cands.push_back(static_cast<int>(j));
    }
    const auto bestFirst = [&](std::vector<int>& positions) {
      std::stable_sort(positions.begin(), positions.end(),
                       [&](int x, int y) { return slots[b.slots[x]].U > slots[b.slots[y]].U; });
    };
    bestFirst(cands);
    // The onsets that only the bar-relative floor kept out; most bars never need them.
    std::optional<std::vector<int>> reserve;
    const auto reserveList = [&]() -> const std::vector<int>& {
      if (!reserve) {
        reserve.emplace();
        for (std::size_t j = 0; j < b.slots.size(); ++j) {
          const double U = slots[b.slots[j]].U;
          if (U > preset.depth[0] && U < preset.depth[1] * top) reserve->push_back(static_cast<int>(j));
        }
        bestFirst(*reserve);
      }
      return *reserve;
    };
    // The positions a budget gets, best first, keeping the spacing; `topUp` counts those that
    // came from the reserve.
    const auto choose = [&](int want, int* topUp) {
      std::vector<int> picked;
      // `barLength` > 0 also keeps the spacing to the chosen slots one bar earlier and later, so
      // that the positions still fit when a bar of the cluster repeats them.
      const auto take = [&](const std::vector<int>& positions, double barLength) {
        for (int j : positions) {
          if (static_cast<int>(picked.size()) >= want) break;
          const double t = slots[b.slots[j]].t;
          if (t - last < preset.minGap) continue;
          bool clear = true;
          for (int c : picked) {
            const double d = t - slots[b.slots[c]].t;
            clear = clear && std::abs(d) >= preset.minGap;
            if (barLength > 0)
              clear = clear && std::abs(d - barLength) >= preset.minGap && std::abs(d + barLength) >= preset.minGap;
          }
          if (clear) picked.push_back(j);
        }
      };
      take(cands, 0);
      if (picked.empty() && sec.level != SectionLevel::Calm && !cands.empty() && want > 0) picked.push_back(cands[0]);
      // A bar whose best slot towers over the rest (a boosted lead layer, one loud hit) would
      // leave its budget unspent and the density setting without effect: the onsets that only
      // the bar-relative floor kept out fill it, best first.
      if (static_cast<int>(picked.size()) < want) {
        const std::size_t before = picked.size();
        take(reserveList(), std::max(1, a.meter) * P);
        if (topUp) *topUp = static_cast<int>(picked.size() - before);
      }
      return picked;
    };
    // Below density 1 the bar gets that share of what density 1 would place: where the music
    // has fewer onsets than the budget asks for, a smaller budget alone would change nothing.
    if (settings.density < 1) {
      const int full = static_cast<int>(choose(budgetAt(1), nullptr).size());
      budget = std::min(budget, static_cast<int>(signal::roundHalfUp(settings.density * full)));
    }

    ClusterMemory& mem = memory[b.cluster];
    SelectionDebug* debug = nullptr;
    if (settings.debug) {
      settings.debug->bars.push_back({b.idx, budget, static_cast<int>(cands.size()), mem.set});
      debug = &settings.debug->bars.back();
    }

    std::vector<int> chosen;
    if (mem.set && std::abs(mem.budget - budget) <= 1) {
      for (int j : mem.positions) {
        const BeatSlot& s = slots[b.slots[j]];
        if (s.onset && s.U > 0.08) chosen.push_back(j);
      }
    } else {
      chosen = choose(budget, debug ? &debug->topUp : nullptr);
      mem.set = true;
      mem.positions = chosen;
      mem.budget = budget;
    }

    std::sort(chosen.begin(), chosen.end());
    const std::size_t before = result.size();
    for (int j : chosen) {
      const double t = slots[b.slots[j]].t;
      if (t - last < 0.98 * preset.minGap) continue;
      result.push_back(b.slots[j]);
      last = t;
    }
    if (debug) {
      debug->chosen = static_cast<int>(chosen.size());
      debug->kept = static_cast<int>(result.size() - before);
    }
  }
  return result;
}

}  // namespace nw::generator
