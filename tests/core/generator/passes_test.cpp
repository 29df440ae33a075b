// The generator's passes on small hand-built records whose right answer is known.
#include <gtest/gtest.h>

#include "core/generator/bar_groups.h"
#include "core/generator/pattern_memory.h"
#include "core/generator/random.h"
#include "core/generator/rules.h"
#include "core/generator/saber_placement.h"
#include "core/generator/selection.h"
#include "tests/core/generator/section_fixture.h"

namespace nw::generator {
namespace {

// A score above 0 also marks the slot as an onset, so S = 0 gives a grid position without one. U
// is not set here: groupBars fills it, and a test that selects notes without that pass must set it
// itself.
BeatSlot slot(double t, int beat, double frac, char kind, double S) {
  BeatSlot s;
  s.t = t;
  s.beat = beat;
  s.frac = frac;
  s.kind = kind;
  s.S = S;
  s.onset = S > 0;
  s.sec = 0;
  return s;
}

// With 4 beats of 0.5 s, a bar lasts 2 s.
analysis::AnalysisRecord oneSectionRecord() {
  analysis::AnalysisRecord a;
  a.meter = 4;
  a.beatPeriod = 0.5;
  a.sections = {section(0, 60, SectionLevel::High)};
  a.actEnd = a.duration = 60;
  return a;
}

// Exact equality works here because an output is a 32-bit integer divided by 2^32, which a double
// holds without rounding.
TEST(Mulberry32, MatchesThePublishedSequence) {
  Mulberry32 zero(0);
  EXPECT_EQ(zero.next(), 0.26642920868471265);
  EXPECT_EQ(zero.next(), 0.0003297457005828619);
  // Seed 1, rank 7: the Expert note source.
  Mulberry32 expert = noteSource(1, 7);
  EXPECT_EQ(expert.next(), 0.4734923338983208);
  EXPECT_EQ(expert.next(), 0.24090631073340774);
  // The count rises by one per next(); the variety test below uses it to see how many random
  // choices a placement made.
  EXPECT_EQ(expert.draws(), 2u);
  // Seeds reduce modulo 2^32 after the exact product.
  EXPECT_EQ(noteSource(0x80000000u, 1).next(), Mulberry32(0x80000000u * 7919u + 1).next());
}

TEST(SharedRules, RowMovesAndWalls) {
  struct RowCase {
    int from, to;
    Parity par;
    double elapsed;
    bool ok;
  };
  // A move across two rows must go the way of the swing: up on an up swing, down on a down swing.
  // It also needs time: 0.25 s is just enough for 0 to 2, 0.24 s is not, and 0.5 s does not rescue
  // a move against the swing.
  for (const RowCase& c : std::vector<RowCase>{{1, 1, Parity::Up, 0.1, true},
                                               {0, 2, Parity::Up, 0.25, true},
                                               {0, 2, Parity::Up, 0.24, false},
                                               {2, 0, Parity::Up, 0.5, false},
                                               {2, 0, Parity::Down, 0.5, true}})
    EXPECT_EQ(rowMoveFollowsSwing(c.from, c.to, c.par, c.elapsed), c.ok) << c.from << "->" << c.to;

  const Wall leanRight{.col = 1, .width = 1, .type = 0};
  const Wall leanLeft{.col = 2, .width = 2, .type = 0, .move = WallMove::Lean};
  const Wall overhead{.col = 0, .width = 4, .type = 1};
  const Wall outer{.col = 0, .width = 1, .type = 0};
  // The result is a column direction: 1 towards higher columns, -1 towards lower ones, 0 for no
  // lean. leanRight sets no move, so its lean follows from its position and size alone.
  EXPECT_EQ(leanDirection(leanRight), 1);
  EXPECT_EQ(leanDirection(leanLeft), -1);
  EXPECT_EQ(leanDirection(outer), 0);
  // A lean wall also blocks the columns on its outer side: leanRight stands on column 1 only, yet
  // column 0 counts as covered, while column 2 stays free to lean into.
  EXPECT_TRUE(wallCovers(leanRight, 0, 0));
  EXPECT_FALSE(wallCovers(leanRight, 2, 0));
  EXPECT_TRUE(wallCovers(leanLeft, 3, 2));
  EXPECT_FALSE(wallCovers(leanLeft, 1, 2));
  // The type 1 wall spans all four columns but leaves row 0 open, so low notes can still be played
  // under it.
  EXPECT_TRUE(wallCovers(overhead, 3, 1));
  EXPECT_FALSE(wallCovers(overhead, 3, 0));
  EXPECT_TRUE(wallCovers(outer, 0, 2));
  EXPECT_FALSE(wallCovers(outer, 1, 2));
  // The margin before the wall includes its bound: -0.3 still counts as present, -0.31 does not.
  EXPECT_TRUE(wallPresentAt(outer, -0.3));
  EXPECT_FALSE(wallPresentAt(outer, -0.31));
  EXPECT_EQ(noteParity(Note{.dir = CutDirection::UpRight}), Parity::Up);
  EXPECT_EQ(noteParity(Note{.dir = CutDirection::DownLeft}), Parity::Down);
  EXPECT_EQ(noteParity(Note{.dir = CutDirection::Left}), Parity::None);
  // A note with direction Any has no swing of its own to read, so the stored par decides; the
  // three notes above get theirs from the direction.
  EXPECT_EQ(noteParity(Note{.dir = CutDirection::Any, .par = Parity::Up}), Parity::Up);
}

TEST(BarGroups, TripletsWinOnlyWellAboveTheStraightSlots) {
  struct Case {
    double triplet, straight;
    bool tripletsWin;
  };
  // At a triplet score of 0.5, moving the straight score from 0.38 to 0.39 flips the result. The
  // last case has more than three times the straight score and still loses, so a good ratio is not
  // enough: the triplet must also be strong in itself.
  for (const Case& c : std::vector<Case>{{0.5, 0.38, true}, {0.5, 0.39, false}, {0.34, 0.1, false}}) {
    auto a = oneSectionRecord();
    // The triplets stand last, at indexes 4 and 5, although they fall earlier in time than some
    // straight slots. The checks below go by index, so groupBars must not reorder the vector.
    std::vector<BeatSlot> slots = {
        slot(1.0, 0, 0, 'b', 0.2),    slot(1.125, 0, 0.25, 's', c.straight),    slot(1.25, 0, 0.5, 'e', 0.1),
        slot(1.375, 0, 0.75, 's', 0), slot(1.1667, 0, 1.0 / 3, 't', c.triplet), slot(1.333, 0, 2.0 / 3, 't', 0.2)};
    groupBars(a, slots);
    SCOPED_TRACE(c.straight);
    EXPECT_EQ(slots[0].U, 0.2) << "beat slots keep their score";
    // The losing family drops to U = 0, so selection cannot mix triplets and straight subdivisions
    // in this beat.
    EXPECT_EQ(slots[4].U, c.tripletsWin ? c.triplet : 0);
    EXPECT_EQ(slots[1].U, c.tripletsWin ? 0 : c.straight);
    EXPECT_EQ(slots[2].U, c.tripletsWin ? 0 : 0.1);
  }
}

TEST(BarGroups, AlikeBarsClusterOnlyAboveSimilarityPointNine) {
  struct Case {
    std::vector<double> second;
    bool together;
  };
  // (1,0,0,0) against (9,3,3,1): cosine exactly 9/10.
  for (const Case& c : std::vector<Case>{{{9, 3, 3, 1}, false}, {{9, 3, 3, 0.5}, true}, {{9, 3, 3, 1.01}, false}}) {
    // The lengths are 1 and sqrt(81 + 9 + 9 + 1) = 10. With 0.5 as the last score the cosine is 9
    // / 9.962 = 0.903 and the bars join; with 1.01 it falls just under 0.9. The exact 0.9 must
    // stay apart, so the comparison is strict.
    auto a = oneSectionRecord();
    std::vector<BeatSlot> slots;
    const std::vector<double> first = {1, 0.0001, 0.0001, 0.0001};
    for (int bar = 0; bar < 2; ++bar)
      for (int k = 0; k < 4; ++k) slots.push_back(slot(bar * 2 + k * 0.5 + 0.5, bar * 4 + k, 0, 'b', 0));
    const std::vector<double> a0 = {1, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      slots[k].S = a0[k];
      slots[4 + k].S = c.second[k];
      slots[k].onset = slots[4 + k].onset = true;
    }
    EXPECT_EQ(barSimilarity(a0, {9, 3, 3, 1}), 0.9);
    const BarGrouping g = groupBars(a, slots);
    ASSERT_EQ(g.bars.size(), 2u);
    EXPECT_EQ(g.bars[0].cluster == g.bars[1].cluster, c.together) << c.second[3];
    EXPECT_EQ(g.bars[1].inSec, 1);
    if (c.together) {
      // A clustered slot blends the cluster mean at its position with its own score: 0.65 x 5 +
      // 0.35 x 9 = 6.4.
      EXPECT_DOUBLE_EQ(slots[4].U, 0.65 * (1 + 9) / 2 + 0.35 * 9);
    } else {
      EXPECT_EQ(slots[4].U, 9) << "a bar alone in its cluster keeps its own scores";
    }
  }
}

TEST(Selection, AClusterMemoryIsReusedWhenTheBudgetMovesByOne) {
  // Two one-bar sections in one cluster; densityMult sets each bar's budget:
  // budget = round(nps 1 x mult x (1.75 s span + 0.25 s)).
  struct Case {
    double secondMult;
    int budget;
    std::vector<int> positions;  // chosen in the second bar
    bool mem;
  };
  for (const Case& c : std::vector<Case>{{2.5, 5, {0, 1, 2, 3, 5}, true},  // memory less the weak slot 4
                                         {3.5, 7, {0, 1, 2, 3, 5}, true},
                                         {2.0, 4, {3, 5, 6, 7}, true}}) {  // afresh; slot 4 is no candidate
    // The first bar's budget is round(3 x 2) = 6, and it leaves its positions 0 to 5 as the
    // cluster's memory. Budgets 5 and 7 are one away and reuse them; 4 is two away, so the bar
    // takes its own best slots. At 7 the replay still brings only five notes.
    analysis::AnalysisRecord a = oneSectionRecord();
    a.sections = {section(0, 4, SectionLevel::High), section(4, 8, SectionLevel::High)};
    a.sections[0].densityMult = 3;
    a.sections[1].densityMult = c.secondMult;
    a.actEnd = 8;
    std::vector<BeatSlot> slots;
    BarGrouping g;
    g.clusters.resize(1);
    for (int bar = 0; bar < 2; ++bar) {
      BarGroup b;
      b.idx = bar;
      b.sec = bar;
      b.cluster = 0;
      b.start = bar * 4 + 1;
      b.end = b.start + 1.75;
      for (int k = 0; k < 8; ++k) {
        // The first bar prefers its early slots, the second its late ones.
        BeatSlot s = slot(b.start + k * 0.25, bar * 4 + k / 2, (k % 2) * 0.5, k % 2 ? 'e' : 'b', 1);
        // Scores fall from 1 to 0.65 in the first bar and rise from 0.6 to 0.95 in the second, so
        // a replayed choice and a fresh one differ visibly.
        s.U = bar == 0 ? 1 - k * 0.05 : 0.6 + k * 0.05;
        s.sec = bar;
        b.slots.push_back(static_cast<int>(slots.size()));
        slots.push_back(s);
      }
      g.bars.push_back(b);
    }
    // 0.08 is above the absolute floor of 0.05 but below the relative one, 0.1 x the bar's top
    // score 0.95 = 0.095. That leaves 7 candidates.
    slots[8 + 4].U = 0.08;  // remembered, but too weak to repeat
    // Filled by position, so a field inserted in DifficultyPreset shifts these values. The minGap
    // of 0.1 s is under the 0.25 s slot spacing and never rules out a neighbour.
    DifficultyPreset p{"Test", 1, 1, 0.1, 0.2, "half", 0, 10, {0.05, 0.1}};
    GenerationDebug trace;
    Settings settings;
    settings.debug = &trace;
    const std::vector<int> chosen = selectNotes(a, g, slots, p, settings);
    const std::vector<SelectionDebug>& debug = trace.bars;
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[0].budget, 6);
    EXPECT_FALSE(debug[0].mem);
    EXPECT_EQ(debug[1].budget, c.budget);
    EXPECT_EQ(debug[1].cands, 7);
    // True even for the bar chosen afresh, so mem alone does not show that positions were reused.
    EXPECT_EQ(debug[1].mem, c.mem);
    std::vector<int> second;
    // Chosen values index the whole slot vector; the second bar starts at 8, so subtracting 8
    // gives the position in the bar.
    for (int i : chosen)
      if (i >= 8) second.push_back(i - 8);
    EXPECT_EQ(second, c.positions) << "budget " << c.budget;
    EXPECT_EQ(chosen.size() - second.size(), 6u);
  }
}

TEST(PatternMemory, MirrorAndFlipTables) {
  using D = CutDirection;
  const PatternItem up{.i = 2, .hand = 0, .col = 1, .row = 0, .dir = D::DownLeft, .par = Parity::Down};
  // Mirroring swaps the hand, turns the column into 3 - col and swaps left and right in the
  // direction. Row and parity stay.
  EXPECT_EQ(mirrorNote(up), (PatternItem{2, 1, 2, 0, D::DownRight, Parity::Down}));
  // Flipping keeps hand and column but reverses the swing, so direction, parity and row change
  // together. A low note goes to row 2 in column 1 here, but only to row 1 in column 3 below.
  EXPECT_EQ(flipNote(up), (PatternItem{2, 0, 1, 2, D::UpLeft, Parity::Up}));
  EXPECT_EQ(flipNote(PatternItem{0, 1, 3, 0, D::Down, Parity::Down}), (PatternItem{0, 1, 3, 1, D::Up, Parity::Up}));
  EXPECT_EQ(flipNote(PatternItem{0, 1, 3, 2, D::UpRight, Parity::Up}),
            (PatternItem{0, 1, 3, 0, D::DownRight, Parity::Down}));
  // Without a parity there is no swing to reverse, so even the row stays as it was.
  EXPECT_EQ(flipNote(PatternItem{0, 1, 3, 2, D::Any, Parity::None}), (PatternItem{0, 1, 3, 2, D::Any, Parity::None}));
  // Only items of the given hand are flipped; the hand 0 item must come back untouched.
  const auto flipped = flipHand({up, mirrorNote(up)}, 1);
  EXPECT_EQ(flipped[0], up);
  EXPECT_EQ(flipped[1].par, Parity::Up);

  // By the codes the level files hold; codes outside 0..8 (imported files) pass unchanged.
  struct Case {
    int code, mirrored, flipped;
    Parity parity;
  };
  const Case cases[] = {{0, 0, 1, Parity::Up},   {1, 1, 0, Parity::Down},    {2, 3, 2, Parity::None},
                        {3, 2, 3, Parity::None}, {4, 5, 6, Parity::Up},      {5, 4, 7, Parity::Up},
                        {6, 7, 4, Parity::Down}, {7, 6, 5, Parity::Down},    {8, 8, 8, Parity::None},
                        {9, 9, 9, Parity::None}, {-1, -1, -1, Parity::None}, {1000, 1000, 1000, Parity::None}};
  for (const Case& c : cases) {
    // The conversion must carry unknown codes through instead of clamping them, or 1000 would not
    // survive the round trip.
    const D d = cutDirection(c.code);
    EXPECT_EQ(directionCode(d), c.code);
    EXPECT_EQ(directionCode(mirrorDirection(d)), c.mirrored) << c.code;
    EXPECT_EQ(directionCode(flipDirection(d)), c.flipped) << c.code;
    EXPECT_EQ(directionParity(d), c.parity) << c.code;
    // Both maps undo themselves, so applying one twice must give back the stored figure.
    EXPECT_EQ(mirrorDirection(mirrorDirection(d)), d);
    EXPECT_EQ(flipDirection(flipDirection(d)), d);
  }
  // Checked while compiling, so both functions must stay constexpr.
  static_assert(mirrorDirection(D::UpLeft) == D::UpRight && flipDirection(D::UpLeft) == D::DownLeft);
}

// Three bars of one cluster, far enough apart that every hand starts on a down swing again.
struct ReplayScene {
  analysis::AnalysisRecord a = oneSectionRecord();
  std::vector<BeatSlot> slots;
  BarGrouping g;
  std::vector<int> selected;
  ReplayScene() {
    a.sections[0].start = -10;
    g.clusters.resize(1);
    for (int bar = 0; bar < 3; ++bar) {
      BarGroup b;
      b.idx = bar;
      b.sec = 0;
      b.cluster = 0;
      b.inSec = bar;
      for (int k = 0; k < 2; ++k) {
        // Bars start at 1, 4 and 7 s with their second note 0.5 s in, leaving 2.5 s between bars.
        // That exceeds the pause of about 2 s after which nextParity returns to a down swing.
        BeatSlot s = slot(1 + bar * 3 + k * 0.5, bar * 4 + k, 0, 'b', 1);
        s.bar = bar;
        s.lead = Layer::Snare;
        b.slots.push_back(static_cast<int>(slots.size()));
        selected.push_back(static_cast<int>(slots.size()));
        slots.push_back(s);
      }
      g.bars.push_back(b);
    }
  }
};

TEST(PatternMemory, OddBarsReplayTheFigureMirroredEvenBarsAsStored) {
  for (bool memory : {true, false}) {
    ReplayScene scene;
    Settings settings;
    settings.variety = 0;
    settings.patternMemory = memory;
    Mulberry32 rng(5);
    DifficultyPreset p{"Test", 1, 1, 0.1, 0.2, "half", 0, 10, {0.05, 0.1}};
    const auto notes = placeSaber(scene.a, scene.slots, scene.selected, scene.g, p, rng, settings);
    ASSERT_EQ(notes.size(), 6u);
    // Offsets are in beats, not seconds: the two notes are 0.5 s apart and the second reads 1.000.
    EXPECT_EQ(rhythmSignature(scene.slots, scene.g, {0, 1}), "0.000,1.000");
    // Slots 2 and 4 open the second and third bar. The first bar has no earlier figure to replay,
    // so its flag stays false in both runs.
    EXPECT_EQ(scene.slots[2].replayed, memory);
    EXPECT_EQ(scene.slots[4].replayed, memory);
    EXPECT_FALSE(scene.slots[0].replayed);
    if (!memory) continue;
    for (int k = 0; k < 2; ++k) {
      // Each slot yields one note, so k, 2 + k and 4 + k are the same position in the three bars.
      const Note& first = notes[k];
      const Note& odd = notes[2 + k];
      const Note& even = notes[4 + k];
      EXPECT_EQ(odd.hand, 1 - first.hand);
      EXPECT_EQ(odd.col, 3 - first.col);
      EXPECT_EQ(odd.row, first.row);
      EXPECT_EQ(odd.dir, mirrorDirection(first.dir));
      EXPECT_EQ(odd.par, first.par);
      EXPECT_EQ(std::tie(even.hand, even.col, even.row, even.dir, even.par),
                std::tie(first.hand, first.col, first.row, first.dir, first.par));
    }
  }
}

TEST(SaberPlacement, VarietyZeroDrawsNoMotifCrossoverOrRaisedRow) {
  // A single whose hand last played 1 s ago on column 0 (down) while the other hand rests on
  // column 3: room for a crossover, an up swing, and a side that needs no draw.
  struct Case {
    double variety;
    std::uint64_t minDraws, maxDraws;
  };
  // Variety 1 gets a range because the number of draws depends on which choices come up; variety 0
  // must use exactly one.
  for (const Case& c : std::vector<Case>{{0, 1, 1}, {1, 3, 6}}) {
    auto a = oneSectionRecord();
    a.sections[0].start = -10;
    std::vector<BeatSlot> slots = {slot(4.5, 8, 0, 'b', 1), slot(5.0, 10, 0, 'b', 1)};
    slots[0].hit = 1;
    slots[1].lead = Layer::Vocals;
    BarGrouping g;
    g.clusters.resize(1);
    g.bars.push_back(BarGroup{.idx = 0, .slots = {0, 1}, .sec = 0, .cluster = 0});
    slots[0].bar = slots[1].bar = 0;
    std::vector<int> selected = {0, 1};
    Settings settings;
    settings.variety = c.variety;
    Mulberry32 rng(3);
    DifficultyPreset p{"Test", 1, 1, 0.1, 0.5, "half", 0, 10, {0.05, 0.1}};
    SaberPlacer placer(a, slots, selected, g, p, rng, settings);
    // The hands must be set before placeFresh, which continues from them. Hand 0 last swung down
    // at 4.0 s and the slot is at 5.0 s, too short a pause to reset, so the new note is an up
    // swing.
    placer.hand(0) = HandState{.h = 0, .t = 4.0, .par = Parity::Down, .col = 0, .row = 0, .pitch = 0.5};
    placer.hand(1) = HandState{.h = 1, .t = 4.5, .par = Parity::Down, .col = 3, .row = 0};
    placer.placeFresh(1);
    SCOPED_TRACE(c.variety);
    EXPECT_GE(rng.draws(), c.minDraws);
    EXPECT_LE(rng.draws(), c.maxDraws);
    ASSERT_EQ(placer.notes().size(), 1u);
    const Note& n = placer.notes()[0];
    EXPECT_EQ(n.par, Parity::Up);
    if (c.variety == 0) {
      EXPECT_FALSE(slots[1].cross);
      // Asked before the final count below, so this query must not draw at variety 0 either.
      EXPECT_EQ(placer.motifFor(1), Motif::Free);
      EXPECT_EQ(n.row, 0) << "the up-row is neither rotated nor raised";
      EXPECT_EQ(n.col, 1) << "a pitch jump sends the hand to the side it is not on";
      EXPECT_EQ(rng.draws(), 1u) << "only the diagonal draw of a one-column move";
    }
  }
}

TEST(SaberPlacement, SwingRulesAndReach) {
  const HandState rested{.t = 1.0, .par = Parity::Down};
  // 1.9 s after a down swing the hand still alternates to up; after 2.01 s it counts as rested and
  // starts down again.
  EXPECT_EQ(nextParity(rested, 2.9), Parity::Up);
  EXPECT_EQ(nextParity(rested, 3.01), Parity::Down);
  // With true the cut points to the hand's own side, left for hand 0 and right for hand 1; with
  // false it points across.
  EXPECT_EQ(diagonalFor(0, Parity::Down, true), CutDirection::DownLeft);
  EXPECT_EQ(diagonalFor(1, Parity::Down, true), CutDirection::DownRight);
  EXPECT_EQ(diagonalFor(0, Parity::Up, false), CutDirection::UpRight);
  EXPECT_EQ(diagonalFor(1, Parity::Up, false), CutDirection::UpLeft);
  HandState h{.h = 0, .t = 1.0, .par = Parity::Down, .col = 0, .row = 0};
  // 0.2 s later: at most one column away, and off the centre cells.
  const Note n = emitNote(h, 1.2, 3, 1, CutDirection::Up, Parity::Up, 0, 0.7, 4);
  // Column 3 was asked for, but from column 0 only column 1 is in reach. Row 1 there is a centre
  // cell, so the note drops to row 0.
  EXPECT_EQ(n.col, 1);
  EXPECT_EQ(n.row, 0);
  // emitNote also updates the hand it is given, so the next note starts from this position and
  // pitch.
  EXPECT_EQ(h.innerRun, 1);
  EXPECT_EQ(h.pitch, 0.7);
  EXPECT_EQ(n.slot, 4);
}

}  // namespace
}  // namespace nw::generator
