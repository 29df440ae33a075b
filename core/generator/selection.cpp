#include "core/generator/selection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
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

// A phrase's texture (natural movement): bars per phrase, how much its energy against the
// section's mean widens its density, the band within which phrases count as alike, the turn
// that alike phrases take in turn, and the bounds of the factor.
constexpr int kPhraseBars = 8;
constexpr int kTextureRank = 5;
constexpr double kPhraseContrast = 2.5;
constexpr double kAlikePhrases = 0.05;
constexpr double kPhraseTurn = 0.25;
constexpr double kPhraseLow = 0.55;
constexpr double kPhraseHigh = 1.5;

// Lifts a mostly calm song and holds back a mostly peak one.
double levelNormaliser(const analysis::AnalysisRecord& a, double (*factor)(SectionLevel)) {
  double D = 0, weighted = 0;
  for (const Section& s : a.sections) {
    if (!(s.end > a.actStart && s.start < a.actEnd)) continue;
    const double d = s.end - s.start;
    D += d;
    weighted += factor(s.level) * d;
  }
  if (D == 0) D = 1;
  const double mean = weighted / D;
  return clamp(mean == 0 ? 1 : 1 / mean, 0.8, 1.4);
}

// A beat or half beat from the bar's first onset to the end of the beat of its last one, where
// the grid may add a note of its own; not a half beat of a beat whose triplets won.
bool isGridFill(const BarGroup& b, const std::vector<BeatSlot>& slots, int j) {
  const BeatSlot& s = slots[b.slots[j]];
  if (s.kind != 'b' && s.kind != 'e') return false;
  const BeatSlot* first = nullptr;
  const BeatSlot* last = nullptr;
  for (int si : b.slots) {
    const BeatSlot& o = slots[si];
    if (!o.onset) continue;
    if (!first || o.t < first->t) first = &o;
    if (!last || o.t > last->t) last = &o;
    if (s.kind == 'e' && o.kind == 't' && o.beat == s.beat && o.U > 0) return false;
  }
  return first && s.t >= first->t && (s.t <= last->t || s.beat == last->beat);
}

}  // namespace

double levelDensity(SectionLevel level) {
  constexpr double factors[] = {0.5, 0.8, 1, 1.25};  // by level, calm to peak
  return factors[static_cast<int>(level)];
}

double naturalLevelDensity(SectionLevel level) {
  // Wider than the classic factors: human-made maps are about 1.9 times as busy in their busiest
  // stretches as in their calmest, with rests in the calm ones.
  constexpr double factors[] = {0.4, 0.75, 1.05, 1.45};
  return factors[static_cast<int>(level)];
}

double naturalLadder(int rank) {
  // Normal and Hard hold back a little, so that no step of the ladder asks for more than 1.5
  // times the notes per second of the one below; by rank, Easy to Expert+.
  constexpr std::array<std::pair<int, double>, 2> kShares = {{{3, 0.93}, {5, 0.88}}};
  for (const auto& [r, share] : kShares)
    if (r == rank) return share;
  return 1;
}

double topSum(std::vector<double> values, std::size_t k) {
  k = std::min(k, values.size());
  std::partial_sort(values.begin(), values.begin() + static_cast<long>(k), values.end(), std::greater<>());
  double sum = 0;
  for (std::size_t i = 0; i < k; ++i) sum += values[i];
  return sum;
}

namespace {

// One bar's candidates and how a budget is spent on them.
class BarChoice {
 public:
  BarChoice(const BarGroup& b, const std::vector<BeatSlot>& slots, const DifficultyPreset& preset, double barLength,
            bool forceOne)
      : b_(b), slots_(slots), preset_(preset), barLength_(barLength), forceOne_(forceOne) {
    for (int si : b.slots) top_ = std::max(top_, slots[si].U);
    for (std::size_t j = 0; j < b.slots.size(); ++j) {
      const double U = slots[b.slots[j]].U;
      if (U > preset.depth[0] && U >= preset.depth[1] * top_) cands_.push_back(static_cast<int>(j));
    }
    bestFirst(cands_);
  }

  const std::vector<int>& candidates() const { return cands_; }

  // The positions a budget gets, best first, keeping the spacing to `last` and within the bar;
  // `topUp` counts those that came from below the bar-relative floor and, with `fill`, from
  // below the absolute floor and the grid.
  std::vector<int> choose(int want, double last, int* topUp, bool fill) {
    std::vector<int> picked;
    // `barLength` > 0 also keeps the spacing to the chosen slots one bar earlier and later, so
    // that the positions still fit when a bar of the cluster repeats them.
    const auto take = [&](const std::vector<int>& positions, double barLength) {
      for (int j : positions) {
        if (static_cast<int>(picked.size()) >= want) break;
        const double t = time(j);
        if (t - last < preset_.minGap) continue;
        bool clear = true;
        for (int c : picked) {
          const double d = t - time(c);
          clear = clear && std::abs(d) >= preset_.minGap;
          if (barLength > 0)
            clear = clear && std::abs(d - barLength) >= preset_.minGap && std::abs(d + barLength) >= preset_.minGap;
        }
        if (clear) picked.push_back(j);
      }
    };
    take(cands_, 0);
    if (picked.empty() && forceOne_ && !cands_.empty() && want > 0) picked.push_back(cands_[0]);
    // A bar whose best slot towers over the rest (a boosted lead layer, one loud hit) would
    // leave its budget unspent and the density setting without effect: the onsets that only
    // the bar-relative floor kept out fill it, best first.
    const std::size_t before = picked.size();
    if (static_cast<int>(picked.size()) < want) take(reserve(), barLength_);
    if (fill && static_cast<int>(picked.size()) < want) take(weaker(), barLength_);
    if (fill && static_cast<int>(picked.size()) < want) take(grid(), barLength_);
    if (topUp) *topUp = static_cast<int>(picked.size() - before);
    return picked;
  }

 private:
  double time(int j) const { return slots_[b_.slots[j]].t; }
  double score(int j) const { return slots_[b_.slots[j]].U; }

  void bestFirst(std::vector<int>& positions) const {
    std::stable_sort(positions.begin(), positions.end(), [&](int x, int y) { return score(x) > score(y); });
  }

  // The onsets that only the bar-relative floor kept out; most bars never need them.
  const std::vector<int>& reserve() {
    if (!reserve_) {
      reserve_.emplace();
      for (std::size_t j = 0; j < b_.slots.size(); ++j) {
        const double U = score(static_cast<int>(j));
        if (U > preset_.depth[0] && U < preset_.depth[1] * top_) reserve_->push_back(static_cast<int>(j));
      }
      bestFirst(*reserve_);
    }
    return *reserve_;
  }

  // Above density 1, once the onsets run out: the weaker onsets under the absolute floor, then
  // the beat grid's own slots where the bar plays, beats by their metric weight before half
  // beats.
  const std::vector<int>& weaker() {
    if (!weaker_) {
      weaker_.emplace();
      for (std::size_t j = 0; j < b_.slots.size(); ++j) {
        const double U = score(static_cast<int>(j));
        if (U > 0 && U <= preset_.depth[0]) weaker_->push_back(static_cast<int>(j));
      }
      bestFirst(*weaker_);
    }
    return *weaker_;
  }
  const std::vector<int>& grid() {
    if (!grid_) {
      grid_.emplace();
      for (std::size_t j = 0; j < b_.slots.size(); ++j)
        if (isGridFill(b_, slots_, static_cast<int>(j))) grid_->push_back(static_cast<int>(j));
      std::stable_sort(grid_->begin(), grid_->end(),
                       [&](int x, int y) { return slots_[b_.slots[x]].metric > slots_[b_.slots[y]].metric; });
    }
    return *grid_;
  }

  const BarGroup& b_;
  const std::vector<BeatSlot>& slots_;
  const DifficultyPreset& preset_;
  const double barLength_;
  const bool forceOne_;
  double top_ = 0;
  std::vector<int> cands_;  // positions within the bar, best first
  std::optional<std::vector<int>> reserve_, weaker_, grid_;
};

// Above density 1 the song asks for `density` times the notes that density 1 places in each
// bar; a bar whose grid is full hands what it cannot take to the bars that still have room, in
// proportion to what density 1 gives them, so that a busy chorus does not leave the setting
// without effect.
std::vector<int> raisedBudgets(const std::vector<int>& full, const std::vector<int>& room, double density) {
  const std::size_t n = full.size();
  std::vector<int> budget(n);
  double wanted = 0;
  for (std::size_t k = 0; k < n; ++k) {
    wanted += density * full[k];
    budget[k] = std::min(room[k], static_cast<int>(signal::roundHalfUp(density * full[k])));
  }
  double given = 0;
  for (int v : budget) given += v;
  // Rounds of sharing out: each round fills some bars to their room, so few are needed.
  for (int round = 0; round < 8 && given + 0.5 <= wanted; ++round) {
    double weight = 0;
    for (std::size_t k = 0; k < n; ++k)
      if (budget[k] < room[k]) weight += std::max(1, full[k]);
    if (weight == 0) break;
    const double rest = wanted - given;
    for (std::size_t k = 0; k < n; ++k) {
      if (budget[k] >= room[k]) continue;
      const int add =
          std::min(room[k] - budget[k], static_cast<int>(std::ceil(rest * std::max(1, full[k]) / weight - 1e-9)));
      budget[k] += add;
      given += add;
      if (given + 0.5 > wanted) break;
    }
  }
  return budget;
}

}  // namespace

std::vector<int> selectNotes(const analysis::AnalysisRecord& a, BarGrouping& grouping,
                             const std::vector<BeatSlot>& slots, const DifficultyPreset& preset,
                             const Settings& settings) {
  const double P = beatPeriodOf(a);
  const bool natural = settings.movement == Movement::Natural;
  const double norm = levelNormaliser(a, natural ? naturalLevelDensity : levelDensity);
  const double barLength = std::max(1, a.meter) * P;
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

  // The natural movement gives each 8-bar phrase of a section a texture of its own: the music's
  // louder phrases denser and its quieter ones sparser than the bar energies alone would make
  // them, and in a section whose phrases sound alike, a calmer and a busier phrase in turn.
  std::map<std::pair<int, int>, double> phraseEnergy;
  std::map<std::pair<int, int>, int> phraseBars;
  if (natural) {
    for (const BarGroup& b : bars) {
      if (b.sec < 0) continue;
      const std::pair<int, int> key{b.sec, b.inSec / kPhraseBars};
      phraseEnergy[key] += b.energy;
      ++phraseBars[key];
    }
  }
  const auto phraseTexture = [&](const BarGroup& b) {
    // Beginners keep an even texture: their maps are sparse enough already.
    if (!natural || b.sec < 0 || preset.rank < kTextureRank) return 1.0;
    const std::pair<int, int> key{b.sec, b.inSec / kPhraseBars};
    const double secMean = secEnergy[b.sec];
    if (secMean <= 0) return 1.0;
    const double rel = phraseEnergy[key] / phraseBars[key] / secMean;
    const double alike = std::fabs(rel - 1) < kAlikePhrases ? (key.second % 2 == 0 ? -1 : 1) * kPhraseTurn : 0;
    return clamp(1 + kPhraseContrast * (rel - 1) + alike, kPhraseLow, kPhraseHigh);
  };
  const auto budgetAt = [&](const BarGroup& b, double density) {
    const Section& sec = a.sections[b.sec];
    double f = (natural ? naturalLevelDensity(sec.level) : levelDensity(sec.level)) * norm *
               sec.densityMult.value_or(1) * (natural ? naturalLadder(preset.rank) : 1);
    if (sec.buildup) f *= 0.8 + 0.5 * (b.start - sec.start) / std::max(1.0, sec.end - sec.start);
    const double secMean = secEnergy[b.sec] == 0 ? 1 : secEnergy[b.sec];
    const double relEnergy = clamp(b.energy / secMean, 0.6, 1.5);
    const double span = b.end - b.start + P / 2;
    const double rate = preset.nps * density * f * phraseTexture(b);
    return static_cast<int>(std::max(0.0, signal::roundHalfUp(rate * span * relEnergy)));
  };
  const auto choiceFor = [&](const BarGroup& b) {
    return BarChoice(b, slots, preset, barLength, a.sections[b.sec].level != SectionLevel::Calm);
  };

  // Away from density 1 a bar gets that multiple of what density 1 would place in it: where the
  // music has fewer onsets than the budget asks for, a smaller budget alone would change
  // nothing, and a larger one would jump as soon as the grid may fill it.
  const bool fill = settings.density > 1;
  std::vector<int> raised;
  if (fill) {
    std::vector<int> full(bars.size()), room(bars.size());
    for (std::size_t k = 0; k < bars.size(); ++k) {
      BarChoice choice = choiceFor(bars[k]);
      full[k] = static_cast<int>(choice.choose(budgetAt(bars[k], 1), -1, nullptr, false).size());
      room[k] = static_cast<int>(choice.choose(static_cast<int>(bars[k].slots.size()), -1, nullptr, true).size());
    }
    raised = raisedBudgets(full, room, settings.density);
  }

  std::vector<ClusterMemory> memory(grouping.clusters.size());
  std::vector<int> result;
  double last = -1;
  for (std::size_t k = 0; k < bars.size(); ++k) {
    const BarGroup& b = bars[k];
    BarChoice choice = choiceFor(b);
    int budget = budgetAt(b, settings.density);
    if (fill) {
      budget = raised[k];
    } else if (settings.density < 1) {
      const int full = static_cast<int>(choice.choose(budgetAt(b, 1), last, nullptr, false).size());
      budget = std::min(budget, static_cast<int>(signal::roundHalfUp(settings.density * full)));
    }

    ClusterMemory& mem = memory[b.cluster];
    SelectionDebug* debug = nullptr;
    if (settings.debug) {
      settings.debug->bars.push_back({b.idx, budget, static_cast<int>(choice.candidates().size()), mem.set});
      debug = &settings.debug->bars.back();
    }

    std::vector<int> chosen;
    if (mem.set && std::abs(mem.budget - budget) <= 1) {
      for (int j : mem.positions) {
        const BeatSlot& s = slots[b.slots[j]];
        if ((s.onset && s.U > 0.08) || (fill && isGridFill(b, slots, j))) chosen.push_back(j);
      }
    } else {
      chosen = choice.choose(budget, last, debug ? &debug->topUp : nullptr, fill);
      mem.set = true;
      mem.positions = chosen;
      mem.budget = budget;
    }

    // In time order; the positions of the slots that score are in time order already, grid
    // slots may join them anywhere.
    std::sort(chosen.begin(), chosen.end(), [&](int x, int y) {
      const double tx = slots[b.slots[x]].t, ty = slots[b.slots[y]].t;
      return tx < ty || (tx == ty && x < y);
    });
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
