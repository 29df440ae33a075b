#include "core/generator/bombs.h"

#include <algorithm>
#include <cmath>

#include "core/generator/measures.h"
#include "core/generator/rules.h"

namespace nw::generator {

namespace {

// No note passes through a bomb's cell this close in time.
constexpr double kNoteClear = 0.1;
// A note in the bomb's cell this soon before it hides the bomb behind it.
constexpr double kHiddenBehind = 0.35;
// A hand needs this long between two swings the same way to lift its arm without cutting; closer
// swings stay as the placement made them, with no bomb to ask for a reset it cannot make.
constexpr double kResetGap = 0.4;
// Blockers: the hand has this much time around its note to see the bomb and keep clear of it,
// at most one blocker in this many beats, and this chance for each note that qualifies.
constexpr double kBlockerRoom = 0.25;
constexpr double kBlockerBeats = 2;
constexpr double kBlockerChance = 0.12;
// A calm section after a busier one opens with a sweep of this many bombs, at this chance.
constexpr int kSweepLength = 4;
constexpr double kPatternChance = 0.75;
// At least this share of a map's bombs are resets and blockers.
constexpr double kGuidingShare = 0.3;
// Nothing in the song's last seconds: the map ends before the music does.
constexpr double kOutro = 2;

class BombFit {
 public:
  BombFit(const std::vector<Note>& notes, const std::vector<Wall>& walls, double from, double until)
      : notes_(notes), walls_(walls), from_(from), until_(until) {}

  bool fits(double t, int col, int row) const {
    if (!inGrid(col, row) || centreCell(col, row)) return false;
    if (t < from_ || t > until_) return false;
    const auto lo =
        std::partition_point(notes_.begin(), notes_.end(), [&](const Note& n) { return n.t < t - kHiddenBehind; });
    for (auto it = lo; it != notes_.end() && it->t <= t + kNoteClear; ++it) {
      if (std::fabs(it->t - t) <= kNoteClear && noteSweeps(it->col, it->row, it->dir, col, row)) return false;
      if (it->t < t && it->col == col && it->row == row) return false;
    }
    for (const Wall& w : walls_)
      if (wallPresentAt(w, t) && wallCovers(w, col, row)) return false;
    for (const Bomb& b : placed_)
      if (std::fabs(b.t - t) < kNoteClear && b.col == col && b.row == row) return false;
    return true;
  }
  void add(Bomb b) { placed_.push_back(b); }
  std::vector<Bomb>& placed() { return placed_; }

 private:
  const std::vector<Note>& notes_;
  const std::vector<Wall>& walls_;
  double from_, until_;
  std::vector<Bomb> placed_;
};

void addResets(const std::vector<Note>& notes, BombFit& fit) {
  const Note* last[2] = {nullptr, nullptr};
  for (const Note& n : notes) {
    const int hand = n.hand == 1 ? 1 : 0;
    const Note* p = last[hand];
    last[hand] = &n;
    if (!p || p->dir == CutDirection::Any || n.dir == CutDirection::Any) continue;
    const Parity was = swingParity(hand, p->dir);
    if (was == Parity::None || was != swingParity(hand, n.dir) || n.t - p->t < kResetGap) continue;
    // The hand comes out of a down swing low and out of an up swing high: the bomb holds that
    // place, a column either way when the hand's own is taken.
    const double t = (p->t + n.t) / 2;
    const int row = was == Parity::Down ? 0 : 2;
    const int outward = hand == 0 ? -1 : 1;
    for (const int col : {p->col, p->col + outward, p->col - outward}) {
      if (fit.fits(t, col, row)) {
        fit.add({t, col, row, BombKind::Reset});
        break;
      }
    }
  }
}

void addBlockers(const std::vector<Note>& notes, const std::vector<BeatSlot>& slots, double P, BombFit& fit,
                 Mulberry32& rng) {
  double lastBlocker = -1e9;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    if (n.dir == CutDirection::Any || n.slot < 0 || slots[n.slot].kind != 'b') continue;
    if (n.t - lastBlocker < kBlockerBeats * P) continue;
    // The hand is free around this note: no other note of it close before or after.
    bool room = true;
    for (std::size_t k = i; k-- > 0 && n.t - notes[k].t < kBlockerRoom;)
      if (notes[k].hand == n.hand) room = false;
    for (std::size_t k = i + 1; k < notes.size() && notes[k].t - n.t < kBlockerRoom; ++k)
      if (notes[k].hand == n.hand || std::fabs(notes[k].t - n.t) < 1e-4) room = false;
    if (!room) continue;
    if (rng.next() >= kBlockerChance) continue;
    // Beside the note on the hand's outer side; from an outer column, the cell its cut leaves into.
    const int outward = n.hand == 0 ? -1 : 1;
    int dx = 0, dy = 0;
    cutStep(n.dir, dx, dy);
    for (const auto& [c, r] : {std::pair{n.col + outward, n.row}, std::pair{n.col + dx, n.row + dy}}) {
      if ((c != n.col || r != n.row) && fit.fits(n.t, c, r)) {
        fit.add({n.t, c, r, BombKind::Blocker});
        lastBlocker = n.t;
        break;
      }
    }
  }
}

// A section the music falls back into: calm after anything busier, or mid after a peak.
bool quieterAfter(SectionLevel before, SectionLevel now) {
  return static_cast<int>(before) - static_cast<int>(now) >= (now == SectionLevel::Calm ? 1 : 2);
}

// The figure opens the calm part where the busy one lets go: the first half-beat step, from a
// beat before the calm part starts to two beats into it, where all of it fits. A sweep runs along
// the bottom row on half beats; where the notes leave no room for that, a line across the bottom
// row at one moment.
void addPatterns(const analysis::AnalysisRecord& a, double P, BombFit& fit, Mulberry32& rng) {
  const auto guiding = static_cast<double>(fit.placed().size());
  constexpr double kEarliestBeats = -1;
  constexpr double kLatestBeats = 2;
  for (std::size_t s = 1; s < a.sections.size(); ++s) {
    const analysis::Section& sec = a.sections[s];
    if (!quieterAfter(a.sections[s - 1].level, sec.level)) continue;
    if (rng.next() >= kPatternChance) continue;
    const bool rightwards = rng.next() < 0.5;
    const auto all = [&](const std::vector<Bomb>& figure) {
      return std::all_of(figure.begin(), figure.end(), [&](const Bomb& b) { return fit.fits(b.t, b.col, b.row); });
    };
    const int steps = static_cast<int>((kLatestBeats - kEarliestBeats) * 2);
    for (int step = 0; step <= steps; ++step) {
      const double t0 = sec.start + (kEarliestBeats + step * 0.5) * P;
      std::vector<Bomb> sweep, line;
      for (int k = 0; k < kSweepLength; ++k) {
        sweep.push_back({t0 + k * P / 2, rightwards ? k : 3 - k, 0, BombKind::Pattern});
        line.push_back({t0, k, 0, BombKind::Pattern});
      }
      const std::vector<Bomb>* figure = all(sweep) ? &sweep : all(line) ? &line : nullptr;
      if (!figure) continue;
      // Resets and blockers keep their share: they are the bombs that guide the hands.
      if (guiding < kGuidingShare * static_cast<double>(fit.placed().size() + figure->size())) break;
      for (const Bomb& b : *figure) fit.add(b);
      break;
    }
  }
}

}  // namespace

std::vector<Bomb> buildBombs(const analysis::AnalysisRecord& a, const std::vector<Note>& notes,
                             const std::vector<Wall>& walls, const std::vector<BeatSlot>& slots,
                             const DifficultyPreset& preset, Mulberry32& bombRng) {
  constexpr int kFirstRank = 5;  // Hard
  if (preset.rank < kFirstRank || notes.empty()) return {};
  const double P = beatPeriodOf(a);
  // Seen in time: not before the first notes could be, and never in the outro.
  const double from = std::max(2.0, a.actStart + 1);
  const double until = a.duration - kOutro;
  BombFit fit(notes, walls, from, until);
  addResets(notes, fit);
  addBlockers(notes, slots, P, fit, bombRng);
  addPatterns(a, P, fit, bombRng);
  std::vector<Bomb> bombs = std::move(fit.placed());
  sortByTime(bombs);
  return bombs;
}

}  // namespace nw::generator
