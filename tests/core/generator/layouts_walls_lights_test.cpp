// Dot layouts, fitness walls, position repair, lightshow and map stats: table tests on small
// hand-built records, then the whole generator on the fixture song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "core/analysis/analyze.h"
#include "core/generator/boxing.h"
#include "core/generator/chains.h"
#include "core/generator/driver.h"
#include "core/generator/flow_checks.h"
#include "core/generator/lightshow.h"
#include "core/generator/map_stats.h"
#include "core/generator/presets.h"
#include "core/generator/random.h"
#include "core/generator/rules.h"
#include "core/generator/walls.h"
#include "tests/fixtures/fixture_record.h"
#include "tests/fixtures/song.h"

namespace nw::generator {
namespace {

// Tests pair the results of two runs by index, so maps must come back in the order of the names
// asked for.
const std::vector<std::string> kAll = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};

// The two cells in the middle of the grid of four columns (0 to 3) and three rows (0 to 2).
// Repaired and stepped-aside notes must keep out of them.
bool centre(int col, int row) { return row == 1 && (col == 1 || col == 2); }

// Fields not set here keep their defaults, so a test that relies on another section property has
// to set it on the result.
analysis::Section section(double start, double end, SectionLevel level, bool drop = false) {
  analysis::Section s;
  s.start = start;
  s.end = end;
  s.level = level;
  s.drop = drop;
  return s;
}

// 120 BPM, 4/4, bars of 2 s over 64 s; drops at 16 s and 48 s.
analysis::AnalysisRecord wallRecord(double actStart = 0) {
  analysis::AnalysisRecord a;
  a.beatPeriod = 0.5;
  a.meter = 4;
  a.duration = a.actEnd = 64;
  a.actStart = actStart;
  // Each bar is its first beat, start and end: k = 5 gives beat 20, from 10 s to 12 s. The last
  // one, k = 31, ends at 64 s, exactly at the end of the record.
  for (int k = 0; k < 32; ++k) a.bars.push_back({4 * k, 2.0 * k, 2.0 * k + 2});
  // The sections meet without gaps and none is Calm, so phrase walls can appear in any of them.
  a.sections = {section(0, 16, SectionLevel::High), section(16, 32, SectionLevel::Peak, true),
                section(32, 48, SectionLevel::Mid), section(48, 64, SectionLevel::High, true)};
  return a;
}

// Alternating single notes every 0.5 s, with a 6 s pause from 30 s to 36 s.
std::vector<Note> wallNotes() {
  std::vector<Note> notes;
  int k = 0;
  // Half seconds are exact in binary, so the comparisons below hit their bounds exactly. The
  // counter also advances on skipped notes, which ties the hand to the time: both 30 s (k = 58)
  // and 36 s (k = 70) fall to hand 0.
  for (double t = 1; t < 62; t += 0.5, ++k) {
    // Both bounds are strict: the notes at 30 s and 36 s stay and frame the pause, which the rest
    // wall is measured against.
    if (t > 30 && t < 36) continue;
    const int hand = k % 2;
    // Columns 1 and 2 leave each hand a free column on either side, so a lean in either direction
    // can shift the note by a whole column. The row is never the middle one, so no note starts in
    // a centre cell.
    notes.push_back(
        Note{.t = t, .col = hand == 0 ? 1 : 2, .row = k % 3 == 1 ? 2 : 0, .dir = CutDirection::Any, .hand = hand});
  }
  return notes;
}

// Builds walls from a random source made of the resolved seed and the preset's rank, so equal
// arguments give equal walls. The notes are passed by reference because buildWalls moves them out
// of the way; a caller that needs the old cells must copy them first.
std::vector<Wall> makeWalls(const analysis::AnalysisRecord& a, std::vector<Note>& notes, const std::string& diff,
                            GenerationOptions o) {
  const DifficultyPreset& p = presetFor(diff);
  Mulberry32 rng = wallSource(resolveOptions(o).seed, p.rank);
  return buildWalls(a, notes, p, rng, resolveOptions(o));
}

// Goes by the type, not by the move; the phrase wall test checks that a wall of type 1 also has
// the Duck move.
bool isDuck(const Wall& w) { return w.type == 1; }

// ---------------------------------------------------------------- boxing

struct BoxingBench {
  // The selection holds indices into the slots. This bench selects each slot it adds, so position
  // i in the selection is also slot i.
  analysis::AnalysisRecord a;
  std::vector<BeatSlot> slots;
  std::vector<int> selected;

  // One section and one constant pitch cover 200 s, so what differs between notes comes from their
  // slots, the random draws and the notes before them. The curve has 86.1328125 values a second,
  // cut down to 17226 in total; times added later should stay below 200 s.
  BoxingBench(double pitch, SectionLevel level = SectionLevel::High) {
    a.beatPeriod = 0.5;
    a.duration = a.actEnd = 200;
    a.pitch.assign(static_cast<std::size_t>(200 * 86.1328125), static_cast<float>(pitch));
    a.sections = {section(0, 200, level)};
  }
  // Times should be added in ascending order, since notes are placed in the order of the calls.
  void add(double t, bool dbl = false, double hit = 0) {
    BeatSlot s;
    s.t = t;
    s.sec = 0;
    s.onset = true;
    s.isDouble = dbl;
    s.hit = hit;
    // The index is taken before the slot is appended, so it already points at the new slot.
    selected.push_back(static_cast<int>(slots.size()));
    slots.push_back(s);
  }
  // Runs a new placer over the selection from first to last. The order matters because a note's
  // cell depends on where its hand was before. The random source belongs to the caller, who can
  // count its draws afterwards.
  std::vector<Note> place(double variety, Mulberry32& rng) {
    Settings st;
    st.variety = variety;
    BoxingPlacer placer(a, slots, selected, presetFor("Expert"), rng, st);
    for (std::size_t i = 0; i < selected.size(); ++i) placer.placeFresh(i);
    return placer.notes();
  }
};

TEST(BoxingLayout, RowsFollowTheRawPitch) {
  // Variety 0: the cost is the row distance alone, which the random nudge of at most 0.45
  // never overturns.
  struct Case {
    double pitch;
    int row;
  };
  // The pairs close in on the row limits: the bottom row still holds at 0.45 and the middle one
  // begins by 0.5; the middle still holds at 0.7 and the top one begins by 0.8.
  for (const Case& c : std::vector<Case>{{0.2, 0}, {0.45, 0}, {0.5, 1}, {0.7, 1}, {0.8, 2}}) {
    BoxingBench b(c.pitch);
    // Two seconds between notes is far slower than the stretches that repeat a cell, so each note
    // gets a fresh choice.
    for (int k = 0; k < 12; ++k) b.add(1 + 2.0 * k);
    Mulberry32 rng(3);
    // The value -1 means the hand has not struck yet, so its first note must land on the expected
    // row.
    int lastRow[2] = {-1, -1};
    for (const Note& n : b.place(0, rng)) {
      // A hand never takes its last cell afresh, and each hand has one middle-row cell: after
      // it, the next best is a row away.
      if (lastRow[n.hand] == 1 && c.row == 1) {
        // At pitch 0.5 a hand therefore goes middle, elsewhere, middle, elsewhere: once it has
        // left the middle row, the other branch demands it back. For the outer rows this branch is
        // never taken.
        EXPECT_NE(n.row, 1) << "pitch " << c.pitch << " at " << n.t;
      } else {
        EXPECT_EQ(n.row, c.row) << "pitch " << c.pitch << " at " << n.t;
      }
      lastRow[n.hand] = n.row;
      EXPECT_EQ(n.dir, CutDirection::Any);
      // Boxing notes are dots and carry no parity, so no swing direction is tracked from one to
      // the next.
      EXPECT_EQ(n.par, Parity::None);
    }
  }
}

// Checks the cells of single notes at three varieties and three pitches, one for each row, with
// the previous note of each hand remembered to tell fresh cells from repeats.
TEST(BoxingLayout, SinglesKeepToTheirHalfAndFastRepeatsHitTheSameCell) {
  for (double variety : {0.0, 0.6, 1.0}) {
    for (double pitch : {0.3, 0.55, 0.9}) {
      BoxingBench b(pitch);
      // Slow stretches (fresh cells, crosses possible) and fast stretches (repeats).
      double t = 1;
      for (int k = 0; k < 80; ++k) {
        b.add(t);
        // The gap changes after each eight notes: k = 0 to 7 are followed by 0.9 s, k = 8 to 15 by
        // 0.15 s, and so on. The 80 notes span about 42 s, well inside the pitch curve.
        t += (k / 8) % 2 == 0 ? 0.9 : 0.15;
      }
      Mulberry32 rng(11);
      const auto notes = b.place(variety, rng);
      ASSERT_EQ(notes.size(), b.selected.size());
      // These point into the result, which stays untouched while the loop runs.
      const Note* last[2] = {nullptr, nullptr};
      int crosses = 0;
      for (const Note& n : notes) {
        // A cross is the left hand in column 2 or the right hand in column 1, just over the middle
        // line. Such notes are exempt from the two checks below but not from the reach check after
        // them.
        const bool cross = n.col == (n.hand == 0 ? 2 : 1);
        crosses += cross ? 1 : 0;
        if (!cross) {
          EXPECT_FALSE(centre(n.col, n.row)) << "at " << n.t;
          EXPECT_TRUE(n.hand == 0 ? n.col <= 1 : n.col >= 2) << "own half at " << n.t;
        }
        EXPECT_TRUE(n.hand == 0 ? n.col <= 2 : n.col >= 1) << "a cross reaches one column over at most";
        const Note* p = last[n.hand];
        // The gap is measured to the same hand's previous note, not to the previous note overall.
        // Under 1.3 times the preset's same-hand time, the hand has to strike the same cell again.
        if (p && n.t - p->t < 1.3 * presetFor("Expert").sameHand) {
          EXPECT_EQ(n.col, p->col) << "fast repeat at " << n.t;
          EXPECT_EQ(n.row, p->row) << "fast repeat at " << n.t;
        }
        last[n.hand] = &n;
      }
      // Variety 0.6 is left out of both counts, because between the extremes crosses may or may
      // not turn up.
      if (variety == 0) {
        EXPECT_EQ(crosses, 0) << "no crosses without variety";
      }
      if (variety == 1) {
        EXPECT_GT(crosses, 0) << "slow stretches invite crosses";
      }
    }
  }
}

TEST(BoxingLayout, SweepStepsMoveBothFistsTogether) {
  // One odd and one even id, one below and one above 1000: this covers both choices of the lower
  // hand and both values of the chain flag.
  for (int id : {3, 1004}) {
    for (int dir : {+1, -1}) {
      // Pitch 0.9 alone would put the notes in the top row. The rows expected below include the
      // bottom one, so a sweep must override the pitch.
      BoxingBench b(0.9);
      const int len = 8;
      for (int k = 0; k < len; ++k) {
        b.add(1 + 0.3 * k);
        // The sweep is attached to the slot just added, and its step number i counts from 0 within
        // the eight notes.
        b.slots.back().sweep = SweepInfo{.id = id, .i = k, .dir = dir, .len = len, .chain = id > 1000};
      }
      Mulberry32 rng(9);
      const auto notes = b.place(0.6, rng);
      ASSERT_EQ(notes.size(), static_cast<std::size_t>(len));
      for (std::size_t k = 0; k < notes.size(); ++k) {
        const Note& n = notes[k];
        const int c = sweepColumn(*b.slots[n.slot].sweep);
        // The fists stand side by side: the left one in the sweep's column, the right one a column
        // further. Both use the same column function, so the pair travels together even though the
        // hands strike in turn.
        EXPECT_EQ(n.col, c + n.hand) << "id " << id << " dir " << dir << " step " << k;
        // The hand equal to the id's remainder by 2 goes low, the other high. For id 3 that is the
        // right hand, for 1004 the left one, and it holds for the whole sweep.
        EXPECT_EQ(n.row, n.hand == id % 2 ? 0 : 2) << "id " << id << " dir " << dir << " step " << k;
        if (k > 0) {
          EXPECT_NE(n.hand, notes[k - 1].hand) << "hands alternate within a quick sweep";
        }
      }
      EXPECT_LE(rng.draws(), 1u) << "only the first note's same-hand draw";
    }
  }
}

// Checks the shape of pairs: the row comes from pitch and hit strength, while splits over two rows
// and offset columns need variety.
TEST(BoxingLayout, DoublesByRowAndVariety) {
  struct Case {
    double pitch, hit, variety;
    int row;
  };
  // The first and third case share pitch 0.3 but differ in the hit: 2 lifts the pair to the middle
  // row, 0.5 leaves it at the bottom. In the last case the strong hit lifts pitch 0.65 from the
  // middle to the top row.
  for (const Case& c : std::vector<Case>{{0.3, 2, 0, 1}, {0.3, 2, 1, 1}, {0.3, 0.5, 0, 0}, {0.65, 2, 0, 2}}) {
    BoxingBench b(c.pitch);
    for (int k = 0; k < 40; ++k) b.add(1 + 1.5 * k, true, c.hit);
    Mulberry32 rng(5);
    const auto notes = b.place(c.variety, rng);
    // Each double yields two notes, left then right, so the loop below can step through the result
    // in twos.
    ASSERT_EQ(notes.size(), 80u);
    if (c.variety == 0) {
      // No split or offset at variety 0: one draw per double, and one more for the side unless
      // the middle row forces the outer pair.
      EXPECT_EQ(rng.draws(), c.row == 1 ? 40u : 80u);
    }
    for (std::size_t i = 0; i < notes.size(); i += 2) {
      const Note& l = notes[i];
      const Note& r = notes[i + 1];
      EXPECT_EQ(l.hand, 0);
      EXPECT_EQ(r.hand, 1);
      EXPECT_EQ(l.slot, r.slot);
      EXPECT_LT(l.col, r.col);
      const bool wide = l.row != r.row;
      // Unequal rows that add up to 2 can only be 0 and 2, so a split puts one fist at the bottom
      // and one at the top, in the outermost columns. The case's row does not apply to it, hence
      // the early continue.
      if (wide) {
        EXPECT_GT(c.variety, 0) << "wide splits need variety";
        EXPECT_EQ(l.col, 0);
        EXPECT_EQ(r.col, 3);
        EXPECT_EQ(l.row + r.row, 2);
        continue;
      }
      EXPECT_EQ(l.row, c.row);
      // Columns two apart, such as 0 and 2 or 1 and 3, instead of the usual neighbours. An outer
      // pair in the middle row is three apart and does not count as offset.
      const bool offset = r.col - l.col == 2;
      if (c.variety == 0) {
        EXPECT_FALSE(offset);
      }
      if (c.row == 1 && !offset) {
        EXPECT_EQ(l.col, 0) << "a middle-row pair stands outside";
        EXPECT_EQ(r.col, 3);
      }
    }
  }
}

// ---------------------------------------------------------------- walls

TEST(Walls, WhichDifficultiesGetWhichWalls) {
  struct Case {
    const char* diff;
    GenerationOptions o;
    bool walls, ducks;
  };
  // The same amount gives Easy nothing, Normal walls but no ducks, and Hard both. Turning squats
  // off removes the ducks and leaves the other walls. Options left at their defaults give no
  // walls.
  const std::vector<Case> cases = {
      {"Easy", {.walls = 1}, false, false},
      {"Normal", {.walls = 1}, true, false},
      {"Hard", {.walls = 1}, true, true},
      {"Hard", {.walls = 1, .squats = false}, true, false},
      {"ExpertPlus", {.walls = wallsAmount(true)}, true, true},
      {"ExpertPlus", {.walls = wallsAmount(false)}, false, false},
      {"ExpertPlus", {}, false, false},
  };
  for (const Case& c : cases) {
    // Whether a kind of wall appears at all must not hang on one lucky draw, so the answer has to
    // hold for six seeds.
    for (std::int64_t seed = 1; seed <= 6; ++seed) {
      // Both are rebuilt for each run because building walls moves the notes; reusing them would
      // let one seed affect the next.
      auto a = wallRecord();
      auto notes = wallNotes();
      GenerationOptions o = c.o;
      o.seed = seed;
      const auto walls = makeWalls(a, notes, c.diff, o);
      EXPECT_EQ(!walls.empty(), c.walls) << c.diff << " seed " << seed;
      EXPECT_EQ(std::any_of(walls.begin(), walls.end(), isDuck), c.ducks) << c.diff << " seed " << seed;
    }
  }
}

TEST(Walls, DropDucksNeedAmountAndRoom) {
  // The drop at 16 s is announced by a one-beat duck from 16 - 1.25 beats.
  struct Case {
    double amount, actStart;
    bool duck16;
  };
  // Amount 0.2 is just enough and 0.19 is not. The start limit is compared with 15.5 s, a beat
  // before the drop, and not with the duck itself: at actStart 13.4 the limit is 15.4, below 15.5,
  // so the duck is built although it starts at 15.375.
  for (const Case& c : std::vector<Case>{{0.2, 0, true},
                                         {0.19, 0, false},
                                         {1, 0, true},
                                         // earliest = actStart + 2 = 15.5 = drop start - P: too early
                                         {1, 13.5, false},
                                         {1, 13.4, true}}) {
    auto a = wallRecord(c.actStart);
    auto notes = wallNotes();
    const auto walls = makeWalls(a, notes, "Expert", {.walls = c.amount});
    const bool found = std::any_of(walls.begin(), walls.end(), [](const Wall& w) {
      return isDuck(w) && std::fabs(w.t - 15.375) < 1e-9 && std::fabs(w.dur - 0.5) < 1e-9;
    });
    EXPECT_EQ(found, c.duck16) << "amount " << c.amount << " actStart " << c.actStart;
  }
}

TEST(Walls, PhraseWallShapesSpacingAndLimits) {
  struct Case {
    double amount;
    double duckBeats;  // length of a phrase duck
  };
  // Between amounts 0.4 and 0.5 a phrase duck grows from one beat to two, that is from 0.5 s to 1
  // s.
  for (const Case& c : std::vector<Case>{{0.4, 1}, {0.5, 2}, {1, 2}}) {
    // These counters show that the checks in the loop met real cases. Without them the test would
    // also pass if no seed produced a phrase duck or a weave.
    int phraseDucks = 0, weaves = 0;
    for (std::int64_t seed = 1; seed <= 40; ++seed) {
      auto a = wallRecord(1);
      auto notes = wallNotes();
      const auto walls = makeWalls(a, notes, "ExpertPlus", {.seed = seed, .walls = c.amount});
      const double earliest = 3;  // max(2.5, actStart + 2)
      for (std::size_t i = 0; i < walls.size(); ++i) {
        const Wall& w = walls[i];
        if (i > 0) {
          EXPECT_GE(w.t, walls[i - 1].t) << "sorted by start";
        }
        // Any two walls keep space = max(2 beats, 1.2 s) = 1.2 s apart.
        for (std::size_t j = i + 1; j < walls.size(); ++j)
          EXPECT_GE(walls[j].t - (w.t + w.dur), 1.2 - 1e-9)
              << "seed " << seed << " walls at " << w.t << ", " << walls[j].t;
        // Drop ducks start 1.25 beats before the drops at 16 s and 48 s. They follow the drop, not
        // the bar, so the phrase rules below leave them out.
        const bool dropDuck = isDuck(w) && (std::fabs(w.t - 15.375) < 1e-9 || std::fabs(w.t - 47.375) < 1e-9);
        if (w.move == WallMove::Lean || (isDuck(w) && !dropDuck)) {
          // Phrase walls start a beat into a bar that starts after earliest and ends 2 s before the end.
          const double barStart = std::round((w.t - 0.5) / 2) * 2;
          EXPECT_GE(barStart, earliest);
          // With the act ending at 64 s, the last bar that passes is the one from 60 s to 62 s.
          EXPECT_LE(barStart + 2, a.actEnd - 2);
          if (w.move == WallMove::Lean) {
            // A lean blocks one of the two inner columns for two beats, which leaves open columns
            // on both sides of it.
            EXPECT_EQ(w.width, 1);
            EXPECT_TRUE(w.col == 1 || w.col == 2);
            EXPECT_EQ(w.dur, 1.0);
            EXPECT_EQ(w.type, 0);
          }
        }
        // A duck spans the four columns, so it cannot be dodged sideways; this holds for drop
        // ducks as well as phrase ducks.
        if (isDuck(w)) {
          EXPECT_EQ(w.col, 0);
          EXPECT_EQ(w.width, 4);
          EXPECT_EQ(w.move, WallMove::Duck);
          if (!dropDuck) {
            ++phraseDucks;
            EXPECT_DOUBLE_EQ(w.dur, c.duckBeats * 0.5) << "amount " << c.amount;
          }
        }
        if (w.move == WallMove::Rest) {
          EXPECT_TRUE(w.col == 0 || w.col == 3);
          EXPECT_DOUBLE_EQ(w.t, 30.5) << "a beat after the last note before the pause";
          // The pause would allow 4.75 s, so here the limit of eight beats, 4 s, decides the
          // length.
          EXPECT_DOUBLE_EQ(w.dur, 4.0) << "min(8 beats, 36 - 0.75 - 30.5)";
        }
        for (std::size_t j = i + 1; j < walls.size(); ++j) {
          // The walls are sorted, so the difference is never negative. Leans further than 3.5 s
          // apart belong to separate phrases and are free to go the same way.
          if (w.move != WallMove::Lean || walls[j].move != WallMove::Lean || walls[j].t - w.t > 3.5) continue;
          // Two leans this close are a weave: the second waits 3 s at 120 BPM and goes the other way.
          EXPECT_DOUBLE_EQ(walls[j].t - w.t, 3.0);
          EXPECT_NE(walls[j].col, w.col);
          ++weaves;
        }
      }
    }
    EXPECT_GT(phraseDucks, 0) << "amount " << c.amount;
    EXPECT_GT(weaves, 0) << "amount " << c.amount;
  }
}

// Compares each note with its untouched copy, after sorting the walls into those that hold at its
// time and those about to begin. Time, hand and order must survive, since the comparison goes by
// index.
TEST(Walls, NotesStepOutOfTheWay) {
  for (const char* diff : {"Normal", "ExpertPlus"}) {
    for (std::int64_t seed = 1; seed <= 10; ++seed) {
      auto a = wallRecord();
      const auto before = wallNotes();
      auto notes = before;
      const auto walls = makeWalls(a, notes, diff, {.seed = seed, .walls = 1});
      ASSERT_EQ(notes.size(), before.size());
      for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        EXPECT_EQ(n.t, before[i].t);
        EXPECT_EQ(n.hand, before[i].hand);
        std::vector<const Wall*> holding, ahead;
        for (const Wall& w : walls) {
          if (wallPresentAt(w, n.t)) holding.push_back(&w);
          const double start = w.t - wallClearance;
          // The wall counts as beginning one clearance before its start. Notes in the 0.45 s
          // before that moment are in its lead-in; from that moment on it is judged by
          // wallPresentAt instead.
          if (n.t >= start - 0.45 && n.t < start) ahead.push_back(&w);
        }
        // Notes under the influence of two walls are skipped, because each may ask for a different
        // cell.
        if (holding.size() == 1 && ahead.empty()) {
          const Wall& w = *holding[0];
          if (isDuck(w)) {
            EXPECT_EQ(n.row, 0) << "under a duck at " << n.t;
          } else if (leanDirection(w) > 0) {
            // A lean to the right leaves columns 2 and 3, one for each hand, so the left fist
            // stays left of the right one.
            EXPECT_EQ(n.col, n.hand == 0 ? 2 : 3) << "leaning right at " << n.t;
          } else if (leanDirection(w) < 0) {
            EXPECT_EQ(n.col, n.hand == 0 ? 0 : 1) << "leaning left at " << n.t;
          } else {
            // A rest wall has no lean direction; a note beside it only has to be in a cell the
            // wall does not cover.
            EXPECT_FALSE(wallCovers(w, n.col, n.row)) << "beside a rest wall at " << n.t;
          }
          EXPECT_FALSE(centre(n.col, n.row));
        }
        if (holding.empty() && ahead.size() == 1 && leanDirection(*ahead[0]) != 0) {
          // Just before a lean the note already moves one column the body's way.
          const int d = leanDirection(*ahead[0]);
          // The notes start in columns 1 and 2, so the expected shift is a full column: to the
          // right 1 becomes 2 and 2 becomes 3, to the left 1 becomes 0 and 2 becomes 1.
          const int want = d > 0 ? std::clamp(before[i].col + 1, 1, 3) : std::clamp(before[i].col - 1, 0, 2);
          EXPECT_EQ(n.col, want) << "before a lean at " << n.t;
        }
      }
    }
  }
}

TEST(Walls, SameTimePairOnOneCellIsSplitVertically) {
  auto a = wallRecord();
  a.sections = {section(0, 64, SectionLevel::Calm)};  // no phrase walls; a pause far from the pair
  // Three pairs: one at the same instant, one 0.00001 s apart that must still count as
  // simultaneous, and one already in different cells.
  std::vector<Note> notes = {{.t = 10, .col = 0, .row = 0, .hand = 0}, {.t = 10, .col = 0, .row = 0, .hand = 1},
                             {.t = 11, .col = 3, .row = 2, .hand = 0}, {.t = 11.00001, .col = 3, .row = 2, .hand = 1},
                             {.t = 12, .col = 1, .row = 0, .hand = 0}, {.t = 12, .col = 2, .row = 0, .hand = 1}};
  // The walls returned are ignored; the test is about what the call does to the notes. The tiny
  // amount is above zero but below the 0.2 that drop ducks need.
  makeWalls(a, notes, "Expert", {.walls = 0.01});
  // The second note of the pair goes to the opposite outer row: from 0 to 2 here, and from 2 to 0
  // in the next pair.
  EXPECT_EQ(notes[1].row, 2);
  EXPECT_EQ(notes[3].row, 0);
  EXPECT_EQ(notes[5].row, 0) << "different cells stay";
}

// ---------------------------------------------------------------- position repair

TEST(PositionRepair, MovesToTheCheapestAllowedCell) {
  // Covers the whole grid while it stands, so a note at 5 s has no cell to move to.
  const Wall fullWidth{.t = 5, .dur = 1, .col = 0, .width = 4, .type = 0};
  const Wall leanRight{.t = 5, .dur = 1, .col = 1, .width = 1, .type = 0, .move = WallMove::Lean};
  const Wall duck{.t = 5, .dur = 1, .col = 0, .width = 4, .type = 1, .move = WallMove::Duck};
  struct Case {
    const char* name;
    std::vector<Note> notes;
    std::vector<Wall> walls;
    std::vector<std::pair<int, int>> cells;  // (col, row) after the repair
  };
  // A dot leaves the centre sideways, while a directed cut keeps its column and changes row.
  // Without an allowed cell the note stays where it was, even in the centre. For one hand, three
  // columns in 0.2 s is too far, so the second note is pulled in to column 2. The last note comes
  // 0.31 s after the duck ends and is left alone.
  const std::vector<Case> cases = {
      {"centre cell, dot", {{.t = 5, .col = 1, .row = 1, .dir = CutDirection::Any, .hand = 0}}, {}, {{0, 1}}},
      {"centre cell, down swing", {{.t = 5, .col = 1, .row = 1, .dir = CutDirection::Down, .hand = 0}}, {}, {{1, 0}}},
      {"centre cell, right hand up", {{.t = 5, .col = 2, .row = 1, .dir = CutDirection::Up, .hand = 1}}, {}, {{2, 0}}},
      {"no allowed cell", {{.t = 5, .col = 1, .row = 1, .dir = CutDirection::Any, .hand = 0}}, {fullWidth}, {{1, 1}}},
      {"reach of one hand",
       {{.t = 5, .col = 3, .row = 0, .dir = CutDirection::Any, .hand = 1},
        {.t = 5.2, .col = 0, .row = 0, .dir = CutDirection::Any, .hand = 1}},
       {},
       {{3, 0}, {2, 0}}},
      {"left note right of its partner",
       {{.t = 5, .col = 3, .row = 0, .dir = CutDirection::Any, .hand = 0},
        {.t = 5, .col = 2, .row = 0, .dir = CutDirection::Any, .hand = 1}},
       {},
       {{1, 0}, {2, 0}}},
      {"hand clash",
       {{.t = 5, .col = 1, .row = 0, .dir = CutDirection::Any, .hand = 1},
        {.t = 5.2, .col = 1, .row = 0, .dir = CutDirection::Any, .hand = 0}},
       {},
       {{1, 0}, {0, 0}}},
      {"lean wall", {{.t = 5.5, .col = 0, .row = 0, .dir = CutDirection::Any, .hand = 0}}, {leanRight}, {{2, 0}}},
      {"under a duck", {{.t = 5.5, .col = 0, .row = 2, .dir = CutDirection::Any, .hand = 0}}, {duck}, {{0, 0}}},
      {"wall gone after clearance",
       {{.t = 6.31, .col = 0, .row = 2, .dir = CutDirection::Any, .hand = 0}},
       {duck},
       {{0, 2}}},
  };
  for (const Case& c : cases) {
    // The repair works in place and the cases are const, so it gets a copy.
    auto notes = c.notes;
    repairPositions(notes, c.walls, presetFor("Expert"));
    ASSERT_EQ(notes.size(), c.cells.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(notes[i].col, c.cells[i].first) << c.name << " note " << i;
      EXPECT_EQ(notes[i].row, c.cells[i].second) << c.name << " note " << i;
    }
  }
}

// Throws random notes and walls at the repair and checks only what must hold whatever the draw.
// The fixed seed makes a failing round repeatable.
TEST(PositionRepair, NeverIntoACentreCellNorAcrossAPartner) {
  Mulberry32 gen(42);
  // The draw is below 1, so the result runs from 0 to n - 1 and is a valid column, row or index.
  auto pick = [&](int n) { return static_cast<int>(gen.next() * n); };
  for (int round = 0; round < 50; ++round) {
    std::vector<Note> notes;
    double t = 1;
    for (int k = 0; k < 60; ++k) {
      // The step is at least 0.05 s, so only the two notes of a double share a time. The pair
      // check at the end relies on that.
      t += 0.05 + 0.4 * gen.next();
      const CutDirection dir =
          std::vector<CutDirection>{CutDirection::Up, CutDirection::Down, CutDirection::Any}[pick(3)];
      if (gen.next() < 0.25) {
        // The left hand goes in first, so in a neighbouring pair of equal times a larger first
        // column means the hands are crossed.
        notes.push_back({.t = t, .col = pick(4), .row = pick(3), .dir = dir, .hand = 0});
        notes.push_back({.t = t, .col = pick(4), .row = pick(3), .dir = dir, .hand = 1});
      } else {
        notes.push_back({.t = t, .col = pick(4), .row = pick(3), .dir = dir, .hand = pick(2)});
      }
    }
    std::vector<Wall> walls;
    // One wall each 4 s, standing for 1 s, so there are stretches with and without a wall.
    for (double w = 3; w < t; w += 4)
      walls.push_back(pick(2) == 0
                          ? Wall{.t = w, .dur = 1, .col = 0, .width = 4, .type = 1, .move = WallMove::Duck}
                          : Wall{.t = w, .dur = 1, .col = 1 + pick(2), .width = 1, .type = 0, .move = WallMove::Lean});
    const auto before = notes;
    repairPositions(notes, walls, presetFor("Expert"));
    for (std::size_t i = 0; i < notes.size(); ++i) {
      // A note that did not move proves nothing: its random cell may have been fine, or it may
      // have had nowhere to go.
      if (notes[i].col == before[i].col && notes[i].row == before[i].row) continue;
      EXPECT_FALSE(centre(notes[i].col, notes[i].row)) << "round " << round << " note " << i;
      for (const Wall& w : walls)
        EXPECT_FALSE(wallPresentAt(w, notes[i].t) && wallCovers(w, notes[i].col, notes[i].row))
            << "round " << round << " note " << i;
    }
    // A move never crosses a double, so a pair that ends crossed was crossed from the start and
    // had no allowed cell to go to.
    for (std::size_t i = 0; i + 1 < notes.size(); ++i)
      if (notes[i].t == notes[i + 1].t && notes[i].col > notes[i + 1].col) {
        EXPECT_EQ(notes[i], before[i]) << "round " << round;
        EXPECT_EQ(notes[i + 1], before[i + 1]) << "round " << round;
      }
  }
}

// ---------------------------------------------------------------- lightshow

struct LightBench {
  // A small song of two sections, calm then peak, with the notes and the slots they refer to.
  analysis::AnalysisRecord a;
  std::vector<BeatSlot> slots;
  std::vector<Note> notes;
  LightBench() {
    a.actStart = 0;
    a.actEnd = 20;
    // The first section starts before the act does, to check that its cues are held back to the
    // start of the act.
    a.sections = {section(-0.5, 10, SectionLevel::Calm), section(10, 20, SectionLevel::Peak)};
  }
  // Each call makes its own slot, so the two notes of a double made here do not share one. The
  // note takes its slot index before the slot is appended.
  void add(double t, int hand, Layer lead, double metric, int sec, bool dbl = false) {
    BeatSlot s;
    s.t = t;
    s.lead = lead;
    s.metric = metric;
    s.sec = sec;
    s.isDouble = dbl;
    notes.push_back({.t = t, .dir = CutDirection::Any, .hand = hand, .slot = static_cast<int>(slots.size())});
    slots.push_back(s);
  }
  // Builds the whole show and then picks one instant, because a cue can depend on kicks long
  // before it. Times are compared exactly, so tests use whole seconds.
  std::vector<Event> at(double t) const {
    std::vector<Event> out;
    for (const Event& e : buildLightshow(a, notes, slots))
      if (e.t == t) out.push_back(e);
    return out;
  }
};

TEST(Lightshow, SectionAndEndCuesWithoutNotes) {
  LightBench b;
  // Each event is time, type and value, and their order within one instant is part of the check.
  // The last five come half a second after the act's end and set types 0 to 4 to 0.
  const std::vector<Event> want = {{0, 9, 0},    {0, 8, 0},    {0, 4, 1},    {0, 1, 1},    {0, 12, 1},
                                   {0, 13, 1},   {0, 0, 3},  // calm, at 0 not -0.5
                                   {10, 9, 0},   {10, 8, 0},   {10, 4, 5},   {10, 1, 3},   {10, 12, 7},
                                   {10, 13, 7},  // peak
                                   {20.5, 0, 0}, {20.5, 1, 0}, {20.5, 2, 0}, {20.5, 3, 0}, {20.5, 4, 0}};
  EXPECT_EQ(buildLightshow(b.a, {}, {}), want);
}

TEST(Lightshow, NoteCues) {
  // The kick flag runs across sections; a snare reads it without flipping it.
  LightBench b;
  // The flag can be followed through the values: the kick at 1 s turns it on (2), the weak one at
  // 2 s leaves it, the one at 3 s turns it off (6), the snare at 11 s reads off (6), and the kick
  // at 14 s turns it on again (2).
  b.add(1, 0, Layer::Kick, 1, 0);           // calm kick: fade laser, back flash 2
  b.add(2, 1, Layer::Kick, 0.5, 0);         // weak kick: laser only
  b.add(3, 1, Layer::Kick, 0.6, 0);         // kick again: 6
  b.add(11, 1, Layer::Snare, 0.5, 1);       // bright snare, flag off: 6
  b.add(12, 0, Layer::Melody, 1, 1, true);  // double in a peak section
  b.add(12, 1, Layer::Melody, 1, 1, true);
  b.add(13, 0, Layer::Hat, 1, 1);  // same hand, same time: one laser cue
  b.add(13, 0, Layer::Hat, 1, 1);
  b.add(14, 0, Layer::Kick, 1, 1);   // third strong kick: 2 again
  b.add(15, 1, Layer::Snare, 1, 1);  // the flag is on now: 2
  // The left hand's laser is type 2 and the right hand's type 3. The value depends on section and
  // hand: 7 and 3 in the calm section, 6 and 2 in the peak one.
  EXPECT_EQ(b.at(1), (std::vector<Event>{{1, 2, 7}, {1, 0, 2}}));
  EXPECT_EQ(b.at(2), (std::vector<Event>{{2, 3, 3}}));
  EXPECT_EQ(b.at(3), (std::vector<Event>{{3, 3, 3}, {3, 0, 6}}));
  EXPECT_EQ(b.at(11), (std::vector<Event>{{11, 3, 2}, {11, 4, 6}}));
  // Each hand of a double brings its full set of three cues, so the last two appear twice. Only a
  // repeat by the same hand at the same time is dropped, as at 13 s.
  EXPECT_EQ(b.at(12), (std::vector<Event>{{12, 2, 6}, {12, 8, 0}, {12, 1, 6}, {12, 3, 2}, {12, 8, 0}, {12, 1, 6}}));
  EXPECT_EQ(b.at(13), (std::vector<Event>{{13, 2, 6}}));
  EXPECT_EQ(b.at(14), (std::vector<Event>{{14, 2, 6}, {14, 0, 2}}));
  EXPECT_EQ(b.at(15), (std::vector<Event>{{15, 3, 2}, {15, 4, 2}}));
  const auto all = buildLightshow(b.a, b.notes, b.slots);
  // Events at equal times are allowed; only the order of the times is checked.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const Event& x, const Event& y) { return x.t < y.t; }));
}

// ---------------------------------------------------------------- stats

TEST(MapStatsTest, CountsRatesAndPeak) {
  struct Case {
    const char* name;
    std::vector<double> times;
    double actStart, actEnd;
    double nps, peak;
  };
  // The first list has ten notes within one 4 s window, a peak of 10 / 4 = 2.5. The eleventh note
  // of the second list falls exactly on the window's end and does not raise it. Notes 4.5 s apart
  // never share a window, which gives 1 / 4.
  std::vector<double> ten, eleven, spread;
  for (int k = 0; k < 10; ++k) ten.push_back(20 + 0.4 * k);      // 20 .. 23.6
  for (int k = 0; k <= 10; ++k) eleven.push_back(20 + 0.4 * k);  // the last exactly 4 s after the first
  for (int k = 0; k < 10; ++k) spread.push_back(20 + 4.5 * k);
  // In the last case the span of 0.2 s is raised to one second, so two notes give a rate of 2, not
  // 10. An empty map gives 0 for both rates and no division by an empty span.
  const std::vector<Case> cases = {
      {"empty", {}, 0, 60, 0, 0},
      // The rate is over the notes' own span, whatever the song's act: what a level zip still tells.
      {"ten in 4 s", ten, 0, 60, 10 / 3.6, 2.5},
      {"a note 4 s later starts the next window", eleven, 0, 60, 11.0 / 4, 2.5},
      {"spread out", spread, 0, 60, 10 / 40.5, 0.25},
      {"notes less than a second apart", {1, 1.2}, 1, 1.5, 2, 0.5},
  };
  for (const Case& c : cases) {
    analysis::AnalysisRecord a;
    a.actStart = c.actStart;
    a.actEnd = c.actEnd;
    std::vector<Note> notes;
    for (double t : c.times) notes.push_back({.t = t});
    // No slots are passed, so there is nothing to take leads or doubles from and both must stay at
    // zero.
    const MapStats st = computeMapStats(a, notes, {});
    EXPECT_EQ(st.notes, static_cast<int>(c.times.size())) << c.name;
    EXPECT_DOUBLE_EQ(st.nps, c.nps) << c.name;
    EXPECT_DOUBLE_EQ(st.peakNps, c.peak) << c.name;
    EXPECT_EQ(st.leads, (std::array<int, kLayerCount>{})) << c.name;
    EXPECT_EQ(st.doubles, 0) << c.name;
  }
}

TEST(MapStatsTest, LeadsAndDoublesFromSlots) {
  analysis::AnalysisRecord a;
  a.actEnd = 10;
  std::vector<BeatSlot> slots(3);
  slots[0].lead = Layer::Snare;
  slots[1].lead = Layer::Bass;
  slots[1].isDouble = true;
  slots[2].lead = Layer::Snare;
  // The double's two notes point at the same slot. The last note has no slot: it counts as a note
  // but has no lead.
  std::vector<Note> notes = {{.t = 1, .slot = 0},
                             {.t = 2, .hand = 0, .slot = 1},
                             {.t = 2, .hand = 1, .slot = 1},
                             {.t = 3, .slot = 2},
                             {.t = 4, .slot = -1}};
  const MapStats st = computeMapStats(a, notes, slots);
  EXPECT_EQ(st.notes, 5);
  // Leads are counted per note, so the double adds two for its layer. The sum is 4 for five notes,
  // because the note without a slot is left out.
  EXPECT_EQ(st.leads, (std::array<int, kLayerCount>{0, 2, 0, 2, 0, 0}));
  // Doubles are counted in pairs, not in notes.
  EXPECT_EQ(st.doubles, 1);
}

TEST(MapStatsTest, ImportedMapsCountWholeDoublesAndAHalfOpenPeak) {
  // Eighth notes at 150 BPM converted from beats: 4 s is exactly ten beats, twenty notes; the
  // note on the window's end belongs to the next window.
  std::vector<Note> notes;
  // The notes are 0.2 s apart, so a 4 s window holds twenty of them, or 5 a second. Rounding in
  // the conversion must not let a twenty-first in.
  for (int b = 0; b <= 80; ++b) notes.push_back({.t = b * 0.5 * 60 / 150, .hand = b % 2});
  EXPECT_DOUBLE_EQ(importedMapStats(notes).peakNps, 5);
  // Three pairs at one instant each, and one marked note without a partner.
  std::vector<Note> pairs = {{.t = 1, .hand = 0, .isDouble = true}, {.t = 1, .hand = 1, .isDouble = true},
                             {.t = 2, .hand = 0, .isDouble = true}, {.t = 2.0005, .hand = 1, .isDouble = true},
                             {.t = 3, .hand = 1, .isDouble = true}, {.t = 3, .hand = 0, .isDouble = true},
                             {.t = 4, .hand = 0, .isDouble = true}};
  EXPECT_EQ(importedMapStats(pairs).doubles, 3);
}

// ---------------------------------------------------------------- the fixture song

class LayoutsOnFixture : public ::testing::Test {
 protected:
  // A copy of its own, which a test may change.
  static analysis::AnalysisRecord record() { return fixtures::sharedFixtureRecord(); }
};

// The whole record is compared, not only the cells: with the cut directions of the flow map wiped,
// notes, parity, walls and lights have to be equal.
TEST_F(LayoutsOnFixture, PunchIsTheFlowMapWithDots) {
  for (double walls : {0.0, 0.4, 1.0}) {
    auto a = record();
    auto b = record();
    const auto flow = generateMaps(a, kAll, {.walls = walls});
    const auto punch = generateMaps(b, kAll, {.style = "punch", .walls = walls});
    ASSERT_EQ(flow.size(), punch.size());
    for (std::size_t d = 0; d < flow.size(); ++d) {
      MapRecord dotted = flow[d];
      for (Note& n : dotted.notes) n.dir = CutDirection::Any;
      EXPECT_EQ(punch[d], dotted) << flow[d].name << " walls " << walls;
    }
  }
}

TEST_F(LayoutsOnFixture, EveryStyleAndDifficultyPassesItsOwnChecks) {
  // Only these messages fail the test. The checks may report other, milder issues, which are let
  // through.
  const std::set<std::string> forbidden = {"vision block", "overlap", "note inside wall", "too many simultaneous"};
  for (const char* style : {"flow", "punch", "boxing"}) {
    for (double walls : {0.4, 1.0}) {
      auto a = record();
      const auto maps = generateMaps(a, kAll, {.style = style, .walls = walls});
      auto again = record();
      EXPECT_EQ(generateMaps(again, kAll, {.style = style, .walls = walls}), maps) << "equal inputs, equal maps";
      for (const MapRecord& m : maps) {
        SCOPED_TRACE(std::string(style) + " " + m.name + " walls " + std::to_string(walls));
        ASSERT_FALSE(m.notes.empty());
        auto issues = checkFlow(m.notes);
        const auto wallIssues = checkWalls(m.notes, m.walls);
        issues.insert(issues.end(), wallIssues.begin(), wallIssues.end());
        for (const FlowIssue& i : issues) EXPECT_EQ(forbidden.count(i.msg), 0u) << issueLine(i);
        // The limits are on the preset's rank, not on its place in the list: below 3 is Easy
        // alone, and ducks begin at 5 with Hard.
        if (m.diff.rank < 3) {
          EXPECT_TRUE(m.walls.empty()) << "no walls on Easy";
        }
        // At full amount every phrase bar outside the calm sections tries a wall.
        if (walls >= 1 && m.diff.rank >= 3) {
          EXPECT_FALSE(m.walls.empty());
        }
        const bool ducks = std::any_of(m.walls.begin(), m.walls.end(), isDuck);
        if (m.diff.rank < 5) {
          EXPECT_FALSE(ducks);
        }
        for (const Wall& w : m.walls)
          if (isDuck(w))
            for (const Note& n : m.notes)
              if (wallPresentAt(w, n.t)) {
                // The check runs over the finished map, so it also catches a later step that would
                // lift a note back into a duck.
                EXPECT_EQ(n.row, 0) << "under a duck at " << n.t;
              }
        EXPECT_FALSE(m.events.empty());
        if (std::string(style) != "flow") {
          for (const Note& n : m.notes) EXPECT_EQ(n.dir, CutDirection::Any);
        }
        // Punch is not included: it keeps the parity of the flow map it is made from, although its
        // notes are dots too.
        if (std::string(style) == "boxing") {
          for (const Note& n : m.notes) EXPECT_EQ(n.par, Parity::None);
        }
      }
    }
  }
}

TEST_F(LayoutsOnFixture, LightsOffLeavesNoEventsAndChangesNothingElse) {
  auto a = record();
  auto b = record();
  const auto on = generateMaps(a, kAll, {.walls = 0.4});
  const auto off = generateMaps(b, kAll, {.walls = 0.4, .lights = false});
  ASSERT_EQ(on.size(), off.size());
  for (std::size_t d = 0; d < on.size(); ++d) {
    EXPECT_TRUE(off[d].events.empty()) << on[d].name;
    EXPECT_FALSE(on[d].events.empty()) << on[d].name;
    // With the events removed from the lit map, the rest must match field by field. This would
    // fail if making the lights drew from a random source that notes or walls also use.
    MapRecord dark = on[d];
    dark.events.clear();
    EXPECT_EQ(off[d], dark) << on[d].name;
  }
}

TEST_F(LayoutsOnFixture, WallsNeverChangeWhichNotesThereAre) {
  // Walls draw from their own source: only cells may differ.
  auto a = record();
  auto b = record();
  const auto bare = generateMaps(a, kAll, {});
  const auto walled = generateMaps(b, kAll, {.walls = 1});
  for (std::size_t d = 0; d < bare.size(); ++d) {
    // The sizes are asserted first because the loop below uses one index for both lists.
    ASSERT_EQ(bare[d].notes.size(), walled[d].notes.size()) << bare[d].name;
    EXPECT_TRUE(bare[d].walls.empty());
    for (std::size_t i = 0; i < bare[d].notes.size(); ++i) {
      // The bare map's cell is copied over the walled one before the comparison, so a difference
      // in time, hand, direction or another field still fails.
      Note n = walled[d].notes[i];
      n.col = bare[d].notes[i].col;
      n.row = bare[d].notes[i].row;
      EXPECT_EQ(n, bare[d].notes[i]) << bare[d].name << " note " << i;
    }
  }
}

}  // namespace
}  // namespace nw::generator
