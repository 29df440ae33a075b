#include "core/generator/walls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/generator/measures.h"
#include "core/generator/rules.h"

namespace nw::generator {

namespace {

// Rows 1 in the inner columns block the view: such a note drops to the floor row.
void leaveCentre(Note& n) {
  if (centreCell(n.col, n.row)) n.row = 0;
}

Wall leanWall(double t, double dur, int side) {
  return Wall{.t = t, .dur = dur, .col = side < 0 ? 1 : 2, .width = 1, .type = 0, .move = WallMove::Lean};
}

Wall duckWall(double t, double dur) {
  return Wall{.t = t, .dur = dur, .col = 0, .width = 4, .type = 1, .move = WallMove::Duck};
}

Wall restWall(double t, double dur, int side) {
  return Wall{.t = t, .dur = dur, .col = side < 0 ? 0 : 3, .width = 1, .type = 0, .move = WallMove::Rest};
}

// An upright wall in an outer lane: the notes play beside it.
Wall sideWall(double t, double dur, int col, WallMove move) {
  return Wall{.t = t, .dur = dur, .col = col, .width = 1, .type = 0, .move = move};
}

class WallMaker {
 public:
  explicit WallMaker(double space) : space_(space) {}

  // Whether [a, b] comes within `space` of a wall already made.
  bool conflicts(double a, double b) const { return conflicts(a, b, space_); }
  bool conflicts(double a, double b, double space) const {
    for (const Wall& w : walls_)
      if (a < w.t + w.dur + space && w.t < b + space) return true;
    return false;
  }
  void add(Wall w) { walls_.push_back(std::move(w)); }
  std::vector<Wall>& walls() { return walls_; }

 private:
  double space_;
  std::vector<Wall> walls_;
};

bool inWindow(const Wall& w, double t) { return wallPresentAt(w, t); }

void stepAside(std::vector<Note>& notes, const std::vector<Wall>& walls) {
  for (std::size_t wi = 0; wi < walls.size(); ++wi) {
    const Wall& w = walls[wi];
    const double start = w.t - wallClearance;
    const int d = leanDirection(w);
    const bool duck = w.type == 1;
    for (Note& n : notes) {
      if (d != 0 && n.t >= start - 0.45 && n.t < start) {
        bool otherHolds = false;
        for (std::size_t k = 0; k < walls.size() && !otherHolds; ++k) otherHolds = k != wi && inWindow(walls[k], n.t);
        if (!otherHolds) {
          // Lean early: the note moves one column the way the body is about to go.
          n.col = d > 0 ? std::clamp(n.col + 1, 1, 3) : std::clamp(n.col - 1, 0, 2);
          leaveCentre(n);
          continue;
        }
      }
      if (duck && n.t >= w.t - wallClearance - 0.35 && n.t < start) {
        // About to duck: the top row is out of reach already.
        if (n.row == 2) n.row = 1;
        leaveCentre(n);
        continue;
      }
      if (!inWindow(w, n.t)) continue;
      if (duck) {
        n.row = 0;
        continue;
      }
      if (d > 0) {
        n.col = n.hand == 0 ? 2 : 3;
      } else if (d < 0) {
        n.col = n.hand == 0 ? 0 : 1;
      } else if (wallCovers(w, n.col, n.row)) {
        n.col = w.col == 0 ? 1 : 2;
      }
      leaveCentre(n);
    }
  }
}

// Two notes at one instant on one cell: the second goes above or below the first.
void separatePairs(std::vector<Note>& notes) {
  std::size_t i = 0;
  while (i < notes.size()) {
    const std::string key = timeKey(notes[i].t);
    std::size_t j = i + 1;
    while (j < notes.size() && timeKey(notes[j].t) == key) ++j;
    if (j - i == 2 && notes[i].col == notes[i + 1].col && notes[i].row == notes[i + 1].row)
      notes[i + 1].row = notes[i].row == 0 ? 2 : 0;
    i = j;
  }
}

// Whether no note stands in column `col` while a wall there would count as present.
bool laneFree(const std::vector<Note>& notes, int col, double t, double dur) {
  const Wall probe{.t = t, .dur = dur};
  for (const Note& n : notes)
    if (n.col == col && wallPresentAt(probe, n.t)) return false;
  return true;
}

// The natural movement's walls, shaped the way mappers set them, a mix of kinds as theirs is:
// upright walls in an outer lane where that lane has no notes (the player sees the edge close in
// and keeps to the middle), runs of short pulse walls on the beats of a phrase, leans and (squats
// allowed) ducks; drops get a pulse and then a lean, or with half the walls or more a duck. A side lane or a run of
// pulses that finds no free lane in its phrase becomes a lean, which always fits: the notes step aside. Draws from the
// wall source, in this order: the side, then per fourth bar in a busy section its chance and its shape, then per long
// pause its chance. The amount scales how many phrases get a wall; rest walls fill long pauses as before.
std::vector<Wall> naturalWalls(const analysis::AnalysisRecord& a, const std::vector<Note>& notes, Mulberry32& wallRng,
                               double amount, bool crouch) {
  const double P = beatPeriodOf(a);
  const double space = std::max(2 * P, 1.2);
  const double earliest = std::max(2.5, a.actStart + 2);
  const double latest = std::min(a.actEnd, a.duration) - 2;
  // A phrase gets a wall at these chances per unit of amount; mid sections half as often.
  constexpr double kPhraseChance = 0.4;
  constexpr double kMidShare = 0.5;
  // Shapes of a phrase wall, by the draw: side lane below 0.25, pulses below 0.4, a duck from
  // 0.8 when squats are allowed, else a lean. Mappers' walls are a little under half side lanes,
  // and the drops' pulses and the rest walls are side lanes too.
  constexpr double kSideShare = 0.25;
  constexpr double kPulseShare = 0.4;
  constexpr double kDuckShare = 0.8;
  constexpr int kMaxPulses = 3;
  WallMaker maker(space);

  const auto lane = [](int s) { return s < 0 ? 0 : 3; };
  int side = wallRng.next() < 0.5 ? -1 : 1;

  // Drops: with many walls and squats allowed, each is announced by a duck; otherwise each hits
  // with a short wall in an outer lane, and once that is `space` behind, a beat's lean away from
  // it; the drops take turns from the side opposite the phrase walls' first.
  constexpr double kDropDuckAmount = 0.5;
  int dropLean = -side;
  for (const analysis::Section& s : a.sections) {
    if (!s.drop || s.start - P <= earliest || s.start >= latest) continue;
    if (crouch && amount >= kDropDuckAmount) {
      if (!maker.conflicts(s.start - P, s.start)) maker.add(duckWall(s.start - 1.25 * P, P));
      continue;
    }
    if (amount < 0.2) continue;
    if (!maker.conflicts(s.start, s.start + P / 4))
      for (const int x : {dropLean, -dropLean})
        if (laneFree(notes, lane(x), s.start, P / 4)) {
          maker.add(sideWall(s.start, P / 4, lane(x), WallMove::Pulse));
          break;
        }
    const double lean = s.start + P * std::ceil((P / 4 + space) / P - 1e-9);
    if (lean + P < latest && !maker.conflicts(lean, lean + P)) {
      maker.add(leanWall(lean, P, dropLean));
      dropLean = -dropLean;
    }
  }

  for (std::size_t b = 0; b < a.bars.size(); b += 4) {
    const analysis::Bar& bar = a.bars[b];
    if (bar.start < earliest || bar.end > latest) continue;
    const int si = a.sections.empty() ? -1 : sectionAt(a, bar.start);
    if (si < 0 || a.sections[si].level == SectionLevel::Calm) continue;
    const double chance = amount * kPhraseChance * (a.sections[si].level == SectionLevel::Mid ? kMidShare : 1);
    if (wallRng.next() > chance) continue;
    const double L = wallRng.next();
    // The phrase's four bars, looked through on half beats for where a lane is free.
    const double f = bar.start;
    const double phraseEnd = std::min(latest, a.bars[std::min(a.bars.size() - 1, b + 3)].end);
    const int steps = std::max(0, static_cast<int>(std::floor((phraseEnd - f) / (P / 2))));
    bool made = false;
    if (L < kSideShare) {
      // Two beats in a lane, this side's first; a beat where two do not fit anywhere.
      for (const double len : {2 * P, P})
        for (int k = 0; k < steps && !made; ++k) {
          const double t = f + k * P / 2;
          if (t + len > phraseEnd || maker.conflicts(t, t + len)) continue;
          for (const int s : {side, -side}) {
            if (made || !laneFree(notes, lane(s), t, len)) continue;
            maker.add(sideWall(t, len, lane(s), WallMove::Side));
            side = -s;
            made = true;
          }
        }
    } else if (L < kPulseShare) {
      // Quarter-beat walls on the phrase's beats, side to side where the lanes let them, a beat
      // or more apart, up to a bar's worth.
      const double pulse = P / 4;
      std::vector<Wall> run;
      int s = side;
      for (int k = 0; k < steps && static_cast<int>(run.size()) < kMaxPulses; k += 2) {
        const double t = f + k * P / 2;
        if (!run.empty() && t - run.back().t > 2 * P) break;  // a run, not scattered walls
        if (maker.conflicts(t, t + pulse)) continue;
        for (const int x : {s, -s}) {
          if (!laneFree(notes, lane(x), t, pulse)) continue;
          run.push_back(sideWall(t, pulse, lane(x), WallMove::Pulse));
          s = -x;
          break;
        }
      }
      made = run.size() >= 2;
      if (made)
        for (Wall& w : run) maker.add(std::move(w));
    } else if (crouch && L >= kDuckShare) {
      made = true;
      if (!maker.conflicts(f + P, f + 2 * P)) maker.add(duckWall(f + P, P));
    }
    if (!made && !maker.conflicts(f + P, f + 3 * P)) {
      maker.add(leanWall(f + P, 2 * P, side));
      side = -side;
    }
  }

  std::vector<double> times;
  times.reserve(notes.size());
  for (const Note& n : notes) times.push_back(n.t);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  const double pause = std::max(2.5, 5 * P);
  for (std::size_t k = 0; k + 1 < times.size(); ++k) {
    const double ta = times[k], tb = times[k + 1];
    if (tb - ta < pause) continue;
    if (wallRng.next() > amount + 0.2) continue;
    const double s = ta + P, e = std::min(tb - 1.5 * P, latest);
    if (e - s >= P && !maker.conflicts(s, e)) {
      maker.add(restWall(s, std::min(8 * P, e - s), side));
      side = -side;
    }
  }
  return std::move(maker.walls());
}

}  // namespace

std::vector<Wall> buildWalls(const analysis::AnalysisRecord& a, std::vector<Note>& notes,
                             const DifficultyPreset& preset, Mulberry32& wallRng, const Settings& settings) {
  const double amount = settings.walls;
  if (amount <= 0 || preset.rank < 3) return {};
  const double P = beatPeriodOf(a);
  const bool crouch = settings.squats && preset.rank >= 5;
  if (settings.movement == Movement::Natural && settings.style == Style::Flow) {
    std::vector<Wall> walls = naturalWalls(a, notes, wallRng, amount, crouch);
    sortByTime(walls);
    stepAside(notes, walls);
    separatePairs(notes);
    return walls;
  }
  const double space = std::max(2 * P, 1.2);
  const double earliest = std::max(2.5, a.actStart + 2);
  WallMaker maker(space);

  if (crouch && amount >= 0.2) {
    for (const analysis::Section& s : a.sections) {
      if (!s.drop) continue;
      if (s.start - P > earliest && !maker.conflicts(s.start - P, s.start)) maker.add(duckWall(s.start - 1.25 * P, P));
    }
  }

  int side = wallRng.next() < 0.5 ? -1 : 1;

  for (std::size_t b = 0; b < a.bars.size(); b += 4) {
    const analysis::Bar& bar = a.bars[b];
    if (bar.start < earliest || bar.end > a.actEnd - 2) continue;
    const int si = a.sections.empty() ? -1 : sectionAt(a, bar.start);
    if (si < 0 || a.sections[si].level == SectionLevel::Calm) continue;
    const double chance = amount * (a.sections[si].level == SectionLevel::Mid ? 0.6 : 1);
    if (wallRng.next() > chance) continue;
    const double L = wallRng.next();
    const double f = bar.start + P;
    if (L < 0.4 || !crouch) {
      if (!maker.conflicts(f, f + 2 * P)) {
        maker.add(leanWall(f, 2 * P, side));
        side = -side;
      }
    } else if (L < 0.75) {
      // The second lean waits whole two-beat steps until the first is `space` behind it.
      const double N = 2 * P * std::ceil((2 * P + space) / (2 * P));
      if (!maker.conflicts(f, f + N + 2 * P)) {
        maker.add(leanWall(f, 2 * P, side));
        maker.add(leanWall(f + N, 2 * P, -side));
      }
    } else if (!maker.conflicts(f, f + P)) {
      maker.add(duckWall(f, std::min(2.0, 1 + std::floor(2 * amount)) * P));
    }
  }

  std::vector<double> times;
  times.reserve(notes.size());
  for (const Note& n : notes) times.push_back(n.t);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  const double pause = std::max(2.5, 5 * P);
  for (std::size_t k = 0; k + 1 < times.size(); ++k) {
    const double ta = times[k], tb = times[k + 1];
    if (tb - ta < pause) continue;
    if (wallRng.next() > amount + 0.2) continue;
    // Leave a beat after the last note and a beat and a half before the next one.
    const double s = ta + P, e = tb - 1.5 * P;
    if (e - s >= P && !maker.conflicts(s, e)) {
      maker.add(restWall(s, std::min(8 * P, e - s), side));
      side = -side;
    }
  }

  std::vector<Wall> walls = std::move(maker.walls());
  sortByTime(walls);
  stepAside(notes, walls);
  separatePairs(notes);
  return walls;
}

void repairPositions(std::vector<Note>& notes, const std::vector<Wall>& walls, const DifficultyPreset&,
                     bool keepCentre) {
  for (int pass = 0; pass < 3; ++pass) {
    bool changed = false;
    const Note* last[2] = {nullptr, nullptr};
    for (std::size_t i = 0; i < notes.size(); ++i) {
      Note& n = notes[i];
      const Note* same = last[n.hand];
      const Note* other = last[1 - n.hand];
      // The first other note of the same instant; notes are in time order.
      const Note* partner = nullptr;
      for (std::size_t k = i; k > 0 && notes[k - 1].t >= n.t - 0.0001; --k) partner = &notes[k - 1];
      if (!partner)
        for (std::size_t k = i + 1; k < notes.size() && notes[k].t <= n.t + 0.0001; ++k) {
          partner = &notes[k];
          break;
        }
      const Parity par = noteParity(n);

      auto allowed = [&](int c, int r) {
        if (centreCell(c, r) && !(keepCentre && c == n.col && r == n.row)) return false;
        for (const Wall& w : walls)
          if (wallCovers(w, c, r) && inWindow(w, n.t)) return false;
        if (same && same->t < n.t && n.t - same->t < 0.35) {
          if (std::abs(c - same->col) >= 2) return false;
          if (std::abs(r - same->row) >= 2 && !rowMoveFollowsSwing(same->row, r, par, n.t - same->t)) return false;
        }
        if (other && other->t < n.t && n.t - other->t < 0.3 && other->row == r &&
            (n.hand == 0 ? c >= other->col : c <= other->col))
          return false;
        if (partner) {
          if (n.hand == 0 ? c > partner->col : c < partner->col) return false;
          if (c == partner->col && partner->row == r) return false;
        }
        return true;
      };

      if (!allowed(n.col, n.row)) {
        const bool otherNear = other && n.t - other->t < 0.6 && noteParity(*other) == par;
        double best = 1e9;
        int bestCol = -1, bestRow = -1;
        for (int c = 0; c < 4; ++c)
          for (int r = 0; r < 3; ++r) {
            if (!allowed(c, r)) continue;
            double score = std::abs(c - n.col) + std::abs(r - n.row);
            if (n.hand == 0 ? c >= 2 : c <= 1) score += 1;
            if (otherNear) score += 0.8 * std::abs(r - other->row);
            if (par == Parity::Down) score += 0.6 * r;
            if (score < best) {
              best = score;
              bestCol = c;
              bestRow = r;
            }
          }
        if (bestCol >= 0) {
          n.col = bestCol;
          n.row = bestRow;
          changed = true;
        }
      }
      last[n.hand] = &n;
    }
    if (!changed) break;
  }
}

}  // namespace nw::generator
