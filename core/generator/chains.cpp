/*
 * Finds bursts of sixteenth notes in single layers of the song and turns the best of them into
 * chains, then lets chains and even runs of single notes walk across the grid as sweeps.
 * findChainRuns tests each weighted layer against one grid built from the beat times, and
 * addChains ranks the results and rewrites the selection around the accepted ones. The two halves
 * meet in the slots: addChains writes the chain numbers that addSweeps later reads, so it has to
 * run first. Grid indices inside a ChainRun mean something only for the same beat times.
 */
#include "core/generator/chains.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "core/generator/measures.h"
#include "core/signal/stats.h"

namespace nw::generator {

using analysis::AnalysisRecord;
using signal::roundHalfUp;

namespace {

struct LayerWeight {
  Layer layer;
  double weight;
};
// The order matters besides the weights: runs are collected in it and the later sort is stable, so
// on equal scores the earlier layer wins.
constexpr LayerWeight kChainLayerWeights[] = {{Layer::Snare, 1},    {Layer::Kick, 0.9}, {Layer::Vocals, 1},
                                              {Layer::Melody, 0.9}, {Layer::Bass, 0.7}, {Layer::Hat, 0.35}};

constexpr int kMinRun = 4;
constexpr int kMaxRun = 16;
constexpr int kTimbreDims = 12;

struct Sixteenth {
  double t;
  int beat;
  int q;
};

// Each beat is split by its own length, so the grid follows tempo drift: beats at 1.0 and 1.5 s
// give 1.0, 1.125, 1.25 and 1.375. The last beat time only closes the beat before it and adds no
// points.
std::vector<Sixteenth> sixteenthGrid(const AnalysisRecord& a) {
  std::vector<Sixteenth> grid;
  const auto& beats = a.beatTimes;
  if (beats.size() < 2) return grid;
  grid.reserve((beats.size() - 1) * 4);
  for (std::size_t b = 0; b + 1 < beats.size(); ++b) {
    const double len = beats[b + 1] - beats[b];
    for (int q = 0; q < 4; ++q) grid.push_back({beats[b] + q * len / 4, static_cast<int>(b), q});
  }
  return grid;
}

long frameOf(const AnalysisRecord& a, double t) {
  const double f = roundHalfUp(t * kFps);
  return static_cast<long>(signal::clamp(f, 0, std::max(0, a.nFrames - 1)));
}

// The earliest frame holding the largest value within t +- 0.03 s.
long peakFrame(const AnalysisRecord& a, const Series& env, double t) {
  // The envelope can be shorter than the record's frame count, hence the second bound. It must not
  // be empty, which findChainRuns ensures by skipping such layers.
  const long n = static_cast<long>(env.size());
  const long lo = std::min(frameOf(a, t - 0.03), n - 1);
  const long hi = std::min(frameOf(a, t + 0.03), n - 1);
  long p = lo;
  for (long i = lo + 1; i <= hi; ++i)
    if (env[i] > env[p]) p = i;
  return p;
}

// Cosine of the 12-value timbre vectors of two frames; the denominator counts 1 when 0.
double timbreLikeness(const Series& timbre, long f, long g) {
  // The whole 12-value row must lie inside the series. A missing row counts as likeness 0, which
  // pulls the run's mean down instead of reading past the end.
  const auto has = [&](long k) { return k >= 0 && static_cast<std::size_t>((k + 1) * kTimbreDims) <= timbre.size(); };
  if (!has(f) || !has(g)) return 0;
  return signal::cosineSimilarity(&timbre[f * kTimbreDims], &timbre[g * kTimbreDims], kTimbreDims);
}

// The end is exclusive, so a time on a shared border belongs to the section that starts there. A
// run that gets -1 is turned down.
int sectionHolding(const AnalysisRecord& a, double t) {
  for (std::size_t i = 0; i < a.sections.size(); ++i)
    if (a.sections[i].start <= t && t < a.sections[i].end) return static_cast<int>(i);
  return -1;
}

// In C++ the remainder keeps the sign of x, so -1 % 4 is -1; this gives 3, and beats before the
// down phase compare correctly.
int positiveMod(int x, int m) { return ((x % m) + m) % m; }

void findLayerRuns(const AnalysisRecord& a, const std::vector<Sixteenth>& grid, const LayerWeight& lw, double sixteenth,
                   const std::array<double, kLayerCount>* layerScale, std::vector<ChainRun>& runs) {
  const Series& env = a.envs[lw.layer];
  const long n = static_cast<long>(env.size());
  double ref = layerScale ? (*layerScale)[static_cast<int>(lw.layer)] : quantileOfRange(env, 0, n, 0.97);
  // A layer whose quantile is 0 would divide by zero below.
  if (ref == 0) ref = 1;
  // Just under half a sixteenth to either side, so a neighbouring hit on the grid does not count
  // as a rival peak.
  const long win = std::max(1L, static_cast<long>(std::floor(0.45 * sixteenth * kFps)));

  const std::size_t g = grid.size();
  std::vector<double> strength(g);
  std::vector<long> peak(g);
  std::vector<char> on(g);
  for (std::size_t k = 0; k < g; ++k) {
    strength[k] = std::min(1.5, signal::envelopePeak(env, grid[k].t, 0.025) / ref);
    peak[k] = peakFrame(a, env, grid[k].t);
    bool clear = strength[k] >= 0.42;
    const float v = env[peak[k]];
    // A tie leaves the mark standing; only a strictly larger frame means that this point sits on
    // the slope of another hit.
    for (long i = std::max(0L, peak[k] - win); clear && i <= std::min(n - 1, peak[k] + win); ++i)
      if (env[i] > v) clear = false;
    on[k] = clear ? 1 : 0;
  }

  const int meter = std::max(1, a.meter);
  std::size_t k = 0;
  while (k < g) {
    if (!on[k]) {
      ++k;
      continue;
    }
    std::size_t p = k;
    while (p + 1 < g && on[p + 1]) ++p;
    const int L = static_cast<int>(p - k + 1);
    const std::size_t next = p + 1;
    // Longer runs are passed over whole, not cut down to 16. The lower bound also keeps the
    // division by L - 1 below away from zero.
    if (L >= kMinRun && L <= kMaxRun) {
      int before = 0;
      // Near the start of the grid fewer than 8 points exist and the missing ones count as quiet.
      for (std::size_t j = k >= 8 ? k - 8 : 0; j < k; ++j) before += on[j];
      double sim = 0;
      for (std::size_t j = k; j < p; ++j) sim += timbreLikeness(a.timbre, peak[j], peak[j + 1]);
      sim /= L - 1;
      double m = 0;
      for (std::size_t j = k; j <= p; ++j) m += strength[j];
      m /= L;
      double var = 0;
      for (std::size_t j = k; j <= p; ++j) var += (strength[j] - m) * (strength[j] - m);
      const double cv = std::sqrt(var / L) / (m == 0 ? 1 : m);
      const int sec = sectionHolding(a, grid[k].t);
      // A run that reaches the end of the grid has no landing. This test comes first and also
      // guards the reads of grid[next] in the block below.
      const bool landsOnBeat = next < g && grid[next].q == 0;
      if (before <= 4 && sim >= 0.88 && cv <= 0.45 && landsOnBeat && sec >= 0 &&
          a.sections[sec].level != SectionLevel::Calm) {
        ChainRun r;
        r.first = static_cast<int>(k);
        r.last = static_cast<int>(p);
        r.length = L;
        r.layer = lw.layer;
        r.t0 = grid[k].t;
        r.t1 = grid[p].t;
        r.landing = static_cast<int>(next);
        r.landingT = grid[next].t;
        r.sec = sec;
        // For example, 4 snare hits of mean strength 1 and likeness 0.9 with a silent lead-in
        // score 1 x 1 x 0.9 x 1 x 1.6 = 1.44, or 1.872 when they land on a downbeat.
        r.score = lw.weight * m * sim * (1 - before / 8.0) * (1 + 0.15 * std::min(L, 8));
        if (positiveMod(grid[next].beat, meter) == positiveMod(a.downPhase, meter)) r.score *= 1.3;
        runs.push_back(r);
      }
    }
    k = next;
  }
}

// Every slot of the difficulty by its time in whole milliseconds; later slots win a key.
class SlotIndex {
 public:
  explicit SlotIndex(const std::vector<BeatSlot>& slots) {
    byMs_.reserve(slots.size() * 2);
    for (std::size_t i = 0; i < slots.size(); ++i) byMs_[key(slots[i].t)] = static_cast<int>(i);
  }
  // The slot at t's key, else at key - 1, else at key + 1; -1 when none.
  int find(double t) const {
    const long k = key(t);
    // Two times a hair apart can round to different milliseconds: 1.2504 has key 1250 and 1.2506
    // has key 1251. Trying both neighbours still matches them, with the exact key preferred.
    for (long c : {k, k - 1, k + 1}) {
      auto it = byMs_.find(c);
      if (it != byMs_.end()) return it->second;
    }
    return -1;
  }

 private:
  static long key(double t) { return static_cast<long>(roundHalfUp(t * 1000)); }
  std::unordered_map<long, int> byMs_;
};

// Only swaps the arguments. The inner call has the list first, so it picks the other overload and
// does not recurse.
void sortByTime(const std::vector<BeatSlot>& slots, std::vector<int>& selected) { sortByTime(selected, slots); }

}  // namespace

bool chainsPlayable(double beatPeriod, const DifficultyPreset& preset) {
  if (preset.rank < 5) return false;
  // A missing beat period counts as 0.5 s. With minGap 0.15 the bound is 0.98 x 0.108 = 0.106 s,
  // so a period of 0.5 (sixteenth 0.125) passes and 0.4 (0.1) does not.
  const double sixteenth = (beatPeriod > 0 ? beatPeriod : 0.5) / 4;
  const double floor = std::max(0.085, 0.72 * preset.minGap);
  return sixteenth >= 0.98 * floor;
}

std::vector<ChainRun> findChainRuns(const AnalysisRecord& a, const DifficultyPreset& preset, const Settings& settings,
                                    const std::array<double, kLayerCount>* layerScale) {
  std::vector<ChainRun> runs;
  if (settings.variety < 0.15 || preset.rank < 5 || a.timbre.empty()) return runs;
  const double P = beatPeriodOf(a);
  if (!chainsPlayable(P, preset)) return runs;
  const std::vector<Sixteenth> grid = sixteenthGrid(a);
  for (const LayerWeight& lw : kChainLayerWeights)
    if (!a.envs[lw.layer].empty()) findLayerRuns(a, grid, lw, P / 4, layerScale, runs);
  return runs;
}

void addChains(const AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<int>& selected,
               const DifficultyPreset& preset, const Settings& settings,
               const std::array<double, kLayerCount>* layerScale) {
  // Done before the early return, so marks of an earlier call vanish even when no run is found.
  for (BeatSlot& s : slots) s.chain = s.chainLand = 0;
  std::vector<ChainRun> runs = findChainRuns(a, preset, settings, layerScale);
  if (runs.empty()) return;
  const double variety = settings.variety;

  std::stable_sort(runs.begin(), runs.end(), [](const ChainRun& x, const ChainRun& y) { return x.score > y.score; });
  // Variety 0.5 over 180 s gives 1.1 x 3 = 3.3, so 3 chains.
  const double allowed = std::max(1.0, roundHalfUp((0.4 + 1.4 * variety) * a.duration / 60));
  // These point into `runs`, which must not grow or be sorted again from here on.
  std::vector<const ChainRun*> accepted;
  for (const ChainRun& r : runs) {
    if (static_cast<double>(accepted.size()) >= allowed) break;
    const bool clash = std::any_of(accepted.begin(), accepted.end(), [&](const ChainRun* o) {
      return o->sec == r.sec || std::fabs(r.t0 - o->t0) < 8 || (r.t0 <= o->t1 && o->t0 <= r.t1);
    });
    if (!clash) accepted.push_back(&r);
  }

  const SlotIndex index(slots);
  // Built from the same beat times as in findChainRuns, so the indices stored in the runs fit.
  const std::vector<Sixteenth> grid = sixteenthGrid(a);
  // Mirrors `selected` by slot index. Every removal and addition below updates it, which keeps a
  // slot from being listed twice.
  std::vector<char> inSelection(slots.size(), 0);
  for (int i : selected) inSelection[i] = 1;
  int number = 0;
  for (const ChainRun* r : accepted) {
    std::vector<int> members;
    for (int k = r->first; k <= r->last; ++k) {
      const int s = index.find(grid[k].t);
      if (s >= 0) members.push_back(s);
    }
    const int land = index.find(grid[r->landing].t);
    // A sixteenth of air before the landing lets the hands set up the impact.
    if (land >= 0 && members.size() >= 4 && variety >= 0.3) members.pop_back();
    // Sixteenths without a slot were skipped above, so a run can shrink too far. It is left out
    // before it takes a number or touches the selection.
    if (members.size() < 3) continue;
    ++number;
    const double from = slots[members.front()].t - preset.minGap;
    const double to = (land >= 0 ? slots[land].t : slots[members.back()].t) + 0.01;
    // A last member taken off above is no longer in the list, so it is dropped here if it was
    // selected, which leaves the air free. A landing that was selected is dropped as well and
    // comes back below.
    std::erase_if(selected, [&](int i) {
      const bool drop =
          slots[i].t > from && slots[i].t < to && std::find(members.begin(), members.end(), i) == members.end();
      if (drop) inSelection[i] = 0;
      return drop;
    });
    for (int m : members) {
      slots[m].chain = number;
      slots[m].chainLayer = r->layer;
      slots[m].isDouble = false;
      if (!inSelection[m]) {
        inSelection[m] = 1;
        selected.push_back(m);
      }
    }
    if (land >= 0) {
      slots[land].chainLand = number;
      if (!inSelection[land]) {
        inSelection[land] = 1;
        selected.push_back(land);
      }
      // Below variety 0.3 the landing keeps the double and impact flags it already had.
      if (variety >= 0.3) slots[land].isDouble = slots[land].impact = true;
    }
  }
  // Members and landings were appended at the end, while later passes walk the selection in time
  // order.
  sortByTime(slots, selected);
}

void addSweeps(const AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<int>& selected,
               const DifficultyPreset& preset, const Settings& settings, Mulberry32& noteRng) {
  for (int i : selected) slots[i].sweep.reset();

  // Chains, in order of their first member.
  std::vector<int> order;
  std::unordered_map<int, std::vector<int>> members;
  for (int i : selected) {
    const int c = slots[i].chain;
    if (c == 0) continue;
    auto& list = members[c];
    // The map has no fixed iteration order. This list gives the random draws a stable order, so
    // the same seed yields the same map.
    if (list.empty()) order.push_back(c);
    list.push_back(i);
  }
  int chainId = 1000;
  for (int c : order) {
    const auto& list = members[c];
    const int id = ++chainId;
    const int dir = noteRng.next() < 0.5 ? 1 : -1;
    for (std::size_t i = 0; i < list.size(); ++i)
      slots[list[i]].sweep = SweepInfo{id, static_cast<int>(i), dir, static_cast<int>(list.size()), true};
  }

  const double variety = settings.variety;
  if (variety <= 0) return;
  const double limit = 1.3 * preset.sameHand;
  const auto plain = [&](int i) { return !slots[i].isDouble && slots[i].chain == 0; };
  int gapId = 0;
  std::size_t r = 0;
  const std::size_t n = selected.size();
  while (r < n) {
    const BeatSlot& first = slots[selected[r]];
    // The first interval sets the pace for the whole run: at 0.25 s the following ones may lie
    // between 0.22 and 0.28 s. Comparing with it, not with the previous interval, stops a slow
    // drift.
    const double D = r + 1 < n ? slots[selected[r + 1]].t - first.t : 0;
    std::size_t end = r;  // last slot of the run
    while (end + 1 < n) {
      const int cur = selected[end], nxt = selected[end + 1];
      const double d = slots[nxt].t - slots[cur].t;
      if (!plain(cur) || !plain(nxt) || d > limit || std::fabs(d - D) > 0.12 * D) break;
      ++end;
    }
    const int L = static_cast<int>(end - r + 1);
    bool loud = false;
    // The section of the first note decides for the whole run, even if the run crosses a border.
    if (first.sec >= 0 && first.sec < static_cast<int>(a.sections.size())) {
      const SectionLevel level = a.sections[first.sec].level;
      loud = isLoud(level) || (level == SectionLevel::Mid && variety >= 0.8);
    }
    // The chance draw stands last so that short or quiet runs use no random number; moving it
    // would shift every later draw.
    if (L >= 4 && loud && first.chain == 0 && noteRng.next() < 0.2 + 0.75 * variety) {
      const int id = ++gapId;
      const int dir = noteRng.next() < 0.5 ? 1 : -1;
      for (std::size_t j = r; j <= end; ++j)
        slots[selected[j]].sweep = SweepInfo{id, static_cast<int>(j - r), dir, L, false};
    }
    r = end + 1;
  }
}

int sweepColumn(const SweepInfo& sweep) {
  // The first four notes stay in the middle column, and the rest move one column to the side of
  // `dir`.
  if (sweep.chain) return std::clamp(1 + (sweep.i >= 4 ? sweep.dir : 0), 0, 2);
  // Two steps per column, back and forth: direction 1 gives 1, 1, 2, 2, 1, 1, 0, 0 and then
  // repeats, direction -1 gives 1, 1, 0, 0, 1, 1, 2, 2. The value 3 folds back to column 1.
  const int a = (sweep.i / 2 + (sweep.dir > 0 ? 1 : 3)) % 4;
  return a <= 2 ? a : 4 - a;
}

}  // namespace nw::generator
