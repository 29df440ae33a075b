// Figures laid over the placed natural map, one note at a time, best-placed music first:
//   1. crossovers (Expert+): a hand whose other hand has just cut reaches past it to the far
//      side, cutting the slanted way it travels;
//   2. multi-note swings: a strong hit alone at its instant gains a second note of the same hand
//      and cut in the cell its saber passes just before or after (a stack or tower for straight
//      cuts, a window for slanted ones, side by side for sideways ones); the denser the section,
//      the likelier;
//   3. the centre of the view: a note on an inner column moves to the middle row.
// A change stays only when the flow checks (vision blocks, jumps, clashes, walls) find no more
// issues around it than before. Shares were measured against human-made Expert and Expert+
// levels: 11 % of their notes sit in multi-note swings, 7 % in the centre cells, and about 5 %
// of their two-hand moments are crossed.
#include "core/generator/natural_figures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include "core/generator/flow_checks.h"
#include "core/generator/rules.h"

namespace nw::generator {

namespace {

// One kind of figure: from which difficulty rank, the share of a difficulty's notes it may touch
// (per unit of the variety's effect, at a mid-level section) and how the section's level scales it.
struct FigureRule {
  FigureKind kind;
  int fromRank;
  double share;
};
constexpr std::array<FigureRule, 5> kRules = {{
    {FigureKind::Crossover, 9, 0.04},
    {FigureKind::Stack, 9, 0.07},
    {FigureKind::Stack, 7, 0.04},
    {FigureKind::Stack, 5, 0.012},
    {FigureKind::Centre, 5, 0.06},
}};
// Section levels, calm to peak: calm stretches keep single notes, dense ones gather figures.
constexpr double kLevelWeight[] = {0.3, 0.8, 1.2, 1.5};
// The chance that a candidate is tried, before its section's weight.
constexpr double kDrawChance = 0.5;
// The variety at which the shares above hold; below it they shrink in proportion.
constexpr double kFullVariety = 0.6;

// Notes within this of a change are checked again; longer than any flow check looks.
constexpr double kCheckSpan = 1.0;
// Notes this close in time stand at one instant.
constexpr double kSameInstant = 1e-4;
// A crossover needs the other hand's note this recently, and the hand's own rest before it
// (shares of sameHand), so that it has time to reach over.
constexpr double kCrossAfterOther = 0.5;
constexpr double kCrossOwnRest = 1.2;
// The other hand's next note comes forward to make a double from at most this far (seconds): a
// calm phrase's next strong beat at 80 BPM.
constexpr double kPullReach = 1.5;
// A multi-note swing's hand needs this share of sameHand before and after it.
constexpr double kStackRoom = 1.0;

const FigureRule* ruleFor(FigureKind kind, int rank) {
  for (const FigureRule& r : kRules)
    if (r.kind == kind && rank >= r.fromRank) return &r;
  return nullptr;
}

std::size_t issuesNear(const std::vector<Note>& notes, const std::vector<Wall>& walls, double t) {
  const auto from =
      std::lower_bound(notes.begin(), notes.end(), t - kCheckSpan, [](const Note& n, double x) { return n.t < x; });
  const auto to =
      std::upper_bound(notes.begin(), notes.end(), t + kCheckSpan, [](double x, const Note& n) { return x < n.t; });
  const std::vector<Note> local(from, to);
  FlowTally tally;
  tally.keep = 0;
  tallyFlow(local, tally);
  tallyWalls(local, walls, tally);
  return tally.total();
}

class Figures {
 public:
  Figures(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<Note>& notes,
          const std::vector<Wall>& walls, const DifficultyPreset& preset, double variety, Mulberry32& rng,
          const BarGrouping* grouping = nullptr)
      : a_(a),
        slots_(slots),
        notes_(notes),
        walls_(walls),
        preset_(preset),
        rng_(rng),
        vf_(std::min(1.0, variety / kFullVariety)) {
    if (!grouping) return;
    for (const BeatSlot& s : slots_)
      if (s.replayed && s.bar >= 0) repeated_.insert(grouping->bars[static_cast<std::size_t>(s.bar)].cluster);
    barCluster_.resize(grouping->bars.size());
    for (std::size_t b = 0; b < grouping->bars.size(); ++b) barCluster_[b] = grouping->bars[b].cluster;
  }

  void run() {
    if (vf_ <= 0) return;
    for (FigureKind kind : {FigureKind::Crossover, FigureKind::Stack, FigureKind::Centre}) {
      const FigureRule* rule = ruleFor(kind, preset_.rank);
      if (!rule) continue;
      // Best-placed music first: the strongest hits.
      std::vector<std::size_t> strongest(notes_.size());
      for (std::size_t i = 0; i < strongest.size(); ++i) strongest[i] = i;
      std::stable_sort(strongest.begin(), strongest.end(),
                       [&](std::size_t x, std::size_t y) { return hit(x) > hit(y); });
      std::vector<double> order;
      for (std::size_t i : strongest) order.push_back(notes_[i].t);
      const int wanted = static_cast<int>(std::lround(rule->share * vf_ * static_cast<double>(notes_.size())));
      int made = 0;
      // Half the candidates are drawn, the busier the section the likelier, until the share of
      // the difficulty's notes has the figure.
      for (std::size_t k = 0; k < order.size() && made < wanted; ++k) {
        const auto it =
            std::lower_bound(notes_.begin(), notes_.end(), order[k], [](const Note& n, double x) { return n.t < x; });
        if (it == notes_.end()) continue;
        const std::size_t i = static_cast<std::size_t>(it - notes_.begin());
        if (!alone(i)) continue;
        const double chance = kDrawChance * levelWeight(notes_[i]);
        if (rng_.next() >= chance) continue;
        if (apply(kind, i)) ++made;
      }
    }
  }

 private:
  double hit(std::size_t i) const { return notes_[i].slot >= 0 ? slots_[notes_[i].slot].hit : 0; }

  double levelWeight(const Note& n) const {
    if (n.slot < 0 || slots_[n.slot].sec < 0) return 1;
    return kLevelWeight[static_cast<int>(a_.sections[slots_[n.slot].sec].level)];
  }

  // The only note at its instant, a cut (not a dot), not part of a sweep.
  bool alone(std::size_t i) const {
    const Note& n = notes_[i];
    if (n.dir == CutDirection::Any || (n.slot >= 0 && slots_[n.slot].sweep)) return false;
    // A bar whose figure repeats elsewhere keeps it as placed, so that the repetition reads.
    if (n.slot >= 0 && slots_[n.slot].bar >= 0 &&
        repeated_.count(barCluster_[static_cast<std::size_t>(slots_[n.slot].bar)]) > 0)
      return false;
    if (i > 0 && n.t - notes_[i - 1].t < kSameInstant) return false;
    if (i + 1 < notes_.size() && notes_[i + 1].t - n.t < kSameInstant) return false;
    return true;
  }

  // The hand's notes before and after note i (nullptr where there is none).
  std::pair<const Note*, const Note*> neighbours(std::size_t i, int hand) const {
    const Note* before = nullptr;
    const Note* after = nullptr;
    for (std::size_t k = i; k > 0; --k)
      if (notes_[k - 1].hand == hand) {
        before = &notes_[k - 1];
        break;
      }
    for (std::size_t k = i + 1; k < notes_.size(); ++k)
      if (notes_[k].hand == hand) {
        after = &notes_[k];
        break;
      }
    return {before, after};
  }

  bool apply(FigureKind kind, std::size_t i) {
    switch (kind) {
      case FigureKind::Centre:
        return centre(i);
      case FigureKind::Stack:
        return stack(i);
      case FigureKind::Crossover:
        return crossover(i);
    }
    return false;
  }

  // Keeps the change made to note i (or the note inserted after it) when the checks around it
  // find no more issues than before; otherwise puts `before` back.
  bool keepIfClean(std::size_t before, double t) { return issuesNear(notes_, walls_, t) <= before; }

  bool centre(std::size_t i) {
    Note& n = notes_[i];
    if (n.row == 1 || (n.col != 1 && n.col != 2)) return false;
    const std::size_t before = issuesNear(notes_, walls_, n.t);
    const int row = n.row;
    n.row = 1;
    if (keepIfClean(before, n.t)) return true;
    notes_[i].row = row;
    return false;
  }

  bool stack(std::size_t i) {
    const Note n = notes_[i];
    // A hand reaching over the other one takes one note there.
    if (n.slot >= 0 && slots_[n.slot].cross) return false;
    const auto [prev, next] = neighbours(i, n.hand);
    const double room = kStackRoom * preset_.sameHand;
    if ((prev && n.t - prev->t < room) || (next && next->t - n.t < room)) return false;
    int dx = 0, dy = 0;
    cutStep(n.dir, dx, dy);
    const std::size_t before = issuesNear(notes_, walls_, n.t);
    // The cell the saber passes just before the note, else the one just after.
    const int first = rng_.next() < 0.5 ? -1 : 1;
    for (int way : {first, -first}) {
      const int col = n.col + way * dx, row = n.row + way * dy;
      if (!inGrid(col, row) || centreCell(col, row)) continue;
      // A hand keeps to its own half and the inner column beside it.
      if (n.hand == 0 ? col > 2 : col < 1) continue;
      Note extra = n;
      extra.col = col;
      extra.row = row;
      notes_.insert(notes_.begin() + static_cast<long>(i) + 1, extra);
      if (keepIfClean(before, n.t)) return true;
      notes_.erase(notes_.begin() + static_cast<long>(i) + 1);
    }
    return false;
  }

  bool crossover(std::size_t i) {
    Note& n = notes_[i];
    const int other = 1 - n.hand;
    const auto [prev, next] = neighbours(i, n.hand);
    const auto [otherPrev, otherNext] = neighbours(i, other);
    (void)next;
    (void)otherNext;
    if (!prev || !otherPrev || n.t - otherPrev->t > kCrossAfterOther) return false;
    if (n.t - prev->t < kCrossOwnRest * preset_.sameHand) return false;
    // Past the other hand: the left hand to its right, the right hand to its left.
    const int way = n.hand == 0 ? 1 : -1;
    const int col = otherPrev->col + way;
    if (col < 0 || col > 3 || col == n.col) return false;
    const Parity p = swingParity(n.hand, n.dir);
    if (p == Parity::None) return false;
    // The slanted cut of the same swing that travels towards the new column.
    const int travel = col > prev->col ? 1 : (col < prev->col ? -1 : way);
    CutDirection cut = n.dir;
    for (CutDirection d :
         {CutDirection::UpLeft, CutDirection::UpRight, CutDirection::DownLeft, CutDirection::DownRight})
      if (swingParity(n.hand, d) == p && cutLean(d) == travel) cut = d;
    if (cutLean(cut) != travel) return false;
    const std::size_t before = issuesNear(notes_, walls_, n.t);
    const Note old = n;
    n.col = col;
    n.dir = cut;
    // Away from the other hand's row, so that the two never meet.
    if (n.row == otherPrev->row) n.row = otherPrev->row == 0 ? (col == 1 || col == 2 ? 2 : 1) : 0;
    if (centreCell(n.col, n.row)) n.row = 2;
    if (keepIfClean(before, n.t)) {
      if (n.slot >= 0) slots_[n.slot].cross = true;
      return true;
    }
    notes_[i] = old;
    return false;
  }

  // Two-hand moments until `share` of the notes are in doubles: a strong single note gains the
  // other hand's note in the mirrored cell, on the swing that hand has next.
 public:
  void topUpDoubles(double share) {
    const auto doubled = [&] {
      int d = 0;
      for (const Note& n : notes_) d += n.isDouble || (n.slot >= 0 && slots_[n.slot].isDouble);
      return d;
    };
    int have = doubled();
    std::vector<std::size_t> strongest(notes_.size());
    for (std::size_t i = 0; i < strongest.size(); ++i) strongest[i] = i;
    std::stable_sort(strongest.begin(), strongest.end(), [&](std::size_t x, std::size_t y) { return hit(x) > hit(y); });
    std::vector<double> order;
    for (std::size_t i : strongest) order.push_back(notes_[i].t);
    for (double t : order) {
      if (static_cast<double>(have) >= share * static_cast<double>(notes_.size())) break;
      const auto it =
          std::lower_bound(notes_.begin(), notes_.end(), t, [](const Note& n, double x) { return n.t < x; });
      if (it == notes_.end()) continue;
      const std::size_t i = static_cast<std::size_t>(it - notes_.begin());
      if (alone(i) && pairUp(i)) have += 2;
    }
  }

 private:
  bool pairUp(std::size_t i) {
    const Note n = notes_[i];
    if (n.slot >= 0 && (slots_[n.slot].isDouble || slots_[n.slot].cross)) return false;
    const int h = 1 - n.hand;
    const auto [prev, next] = neighbours(i, h);
    const double room = preset_.sameHand;
    if ((prev && n.t - prev->t < room) || (next && next->t - n.t < room)) return false;
    const Parity p = prev && n.t - prev->t <= kArmResetRest ? oppositeParity(prev->par) : Parity::Down;
    if (next && next->t - n.t <= kArmResetRest && next->par == p) return pullUp(i, *next);
    Note other = n;
    other.hand = h;
    other.col = 3 - n.col;
    other.par = p;
    other.dir = mirrorDirection(n.dir);
    if (swingParity(h, other.dir) != p) other.dir = p == Parity::Up ? CutDirection::Up : CutDirection::Down;
    if (h == 0 ? other.col >= n.col : other.col <= n.col) return false;
    const std::size_t before = issuesNear(notes_, walls_, n.t);
    notes_.insert(notes_.begin() + static_cast<long>(i) + 1, other);
    if (keepIfClean(before, n.t)) {
      if (n.slot >= 0) slots_[n.slot].isDouble = true;
      notes_[i].isDouble = notes_[i + 1].isDouble = true;
      return true;
    }
    notes_.erase(notes_.begin() + static_cast<long>(i) + 1);
    return false;
  }

  // The other hand's next swing is the one it would cut now: that note comes forward to meet
  // note i, as mappers end a calm figure on both hands, and each hand's order of swings stays.
  bool pullUp(std::size_t i, const Note& next) {
    const Note n = notes_[i];
    const std::size_t j = static_cast<std::size_t>(&next - notes_.data());
    if (next.t - n.t > kPullReach || next.dir == CutDirection::Any) return false;
    if (next.slot >= 0 && (slots_[next.slot].sweep || slots_[next.slot].isDouble || slots_[next.slot].cross))
      return false;
    if ((j > 0 && next.t - notes_[j - 1].t < kSameInstant) ||
        (j + 1 < notes_.size() && notes_[j + 1].t - next.t < kSameInstant))
      return false;
    Note other = next;
    other.t = n.t;
    other.slot = n.slot;
    if (other.hand == 0 ? other.col >= n.col : other.col <= n.col) return false;
    const std::vector<Note> saved = notes_;
    const std::size_t before = issuesNear(notes_, walls_, n.t) + issuesNear(notes_, walls_, next.t);
    const double left = next.t;
    notes_.erase(notes_.begin() + static_cast<long>(j));
    notes_.insert(notes_.begin() + static_cast<long>(i) + 1, other);
    if (issuesNear(notes_, walls_, n.t) + issuesNear(notes_, walls_, left) <= before) {
      if (n.slot >= 0) slots_[n.slot].isDouble = true;
      notes_[i].isDouble = notes_[i + 1].isDouble = true;
      return true;
    }
    notes_ = saved;
    return false;
  }

  const analysis::AnalysisRecord& a_;
  std::vector<BeatSlot>& slots_;
  std::vector<Note>& notes_;
  const std::vector<Wall>& walls_;
  const DifficultyPreset& preset_;
  Mulberry32& rng_;
  double vf_;
  std::set<int> repeated_;       // clusters with a replayed bar
  std::vector<int> barCluster_;  // by bar index
};

}  // namespace

void addNaturalFigures(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, const BarGrouping& grouping,
                       std::vector<Note>& notes, const std::vector<Wall>& walls, const DifficultyPreset& preset,
                       double variety, Mulberry32& rng) {
  Figures(a, slots, notes, walls, preset, variety, rng, &grouping).run();
}

void topUpDoubles(const analysis::AnalysisRecord& a, std::vector<BeatSlot>& slots, std::vector<Note>& notes,
                  const std::vector<Wall>& walls, const DifficultyPreset& preset, double share) {
  Mulberry32 unused(0);
  Figures(a, slots, notes, walls, preset, kFullVariety, unused).topUpDoubles(share);
}

void keepOutro(double duration, double outro, std::vector<Note>& notes, std::vector<Wall>& walls) {
  const double end = duration - outro;
  std::erase_if(notes, [&](const Note& n) { return n.t > end; });
  for (Wall& w : walls) w.dur = std::min(w.dur, end - w.t);
  // What is left of a wall too short to read is no wall.
  constexpr double kShortestWall = 0.1;
  std::erase_if(walls, [&](const Wall& w) { return w.dur < kShortestWall; });
}

}  // namespace nw::generator
