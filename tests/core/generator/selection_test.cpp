// The note selection on hand-built bars whose budgets and candidates are known.
#include "core/generator/selection.h"

#include <gtest/gtest.h>

#include "tests/core/generator/section_fixture.h"

namespace nw::generator {
namespace {

// Bars of eight half-beat slots (P = 0.5 s): the span of a bar is 3.5 s + P/2 = 3.75 s.
struct BarScene {
  analysis::AnalysisRecord a;
  std::vector<BeatSlot> slots;
  BarGrouping g;

  explicit BarScene(std::vector<analysis::Section> sections) {
    a.meter = 4;
    a.beatPeriod = 0.5;
    a.sections = std::move(sections);
    a.actStart = a.sections.front().start;
    a.actEnd = a.duration = a.sections.back().end;
  }

  // One bar starting at `start` in section `sec`; `us` are its slots' scores, 0.5 s apart.
  void addBar(double start, int sec, const std::vector<double>& us, int cluster = -1) {
    BarGroup b;
    b.idx = static_cast<int>(g.bars.size());
    b.sec = sec;
    b.cluster = cluster >= 0 ? cluster : static_cast<int>(g.clusters.size());
    if (b.cluster >= static_cast<int>(g.clusters.size())) g.clusters.resize(b.cluster + 1);
    b.start = start;
    b.end = start + 0.5 * static_cast<double>(us.size() - 1);
    for (std::size_t k = 0; k < us.size(); ++k) {
      BeatSlot s;
      s.t = start + 0.5 * static_cast<double>(k);
      s.U = s.S = us[k];
      s.onset = us[k] > 0;
      s.sec = sec;
      s.bar = b.idx;
      b.slots.push_back(static_cast<int>(slots.size()));
      slots.push_back(s);
    }
    g.bars.push_back(b);
  }

  std::vector<int> select(const DifficultyPreset& p, GenerationDebug& debug, double density = 1) {
    Settings settings;
    settings.density = density;
    settings.debug = &debug;
    return selectNotes(a, g, slots, p, settings);
  }
};

DifficultyPreset preset(double nps, double minGap) { return {"Test", 1, nps, minGap, 0.5, "half", 0, 10, {0.05, 0.1}}; }

const std::vector<double> kEven = {1, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3};

TEST(Selection, BudgetFollowsLevelDensityMultAndBuildUp) {
  // One section over the whole active span, so the level normaliser is 1 / levelDensity and the
  // target rate is nps x density x densityMult (x the build-up ramp).
  struct Case {
    const char* name;
    SectionLevel level;
    double densityMult;  // 0: unset
    bool buildup;
    double barStart;
    double density;
    int budget;
  };
  const std::vector<Case> cases = {
      {"high", SectionLevel::High, 0, false, 0, 1, 8},  // 2 x 3.75 = 7.5 -> 8
      {"peak is normalised to 1", SectionLevel::Peak, 0, false, 0, 1, 8},
      {"density 0.6", SectionLevel::High, 0, false, 0, 0.6, 5},  // 4.5 -> 5, halves up
      {"densityMult 1.5", SectionLevel::High, 1.5, false, 0, 1, 11},
      {"build-up at its start", SectionLevel::High, 0, true, 0, 1, 6},  // x 0.8 = 6
      {"build-up 5 s in", SectionLevel::High, 0, true, 5, 1, 8},        // x 1.05 = 7.875
  };
  for (const Case& c : cases) {
    analysis::Section s = section(0, 10, c.level);
    if (c.densityMult > 0) s.densityMult = c.densityMult;
    s.buildup = c.buildup;
    BarScene scene({s});
    scene.addBar(c.barStart, 0, kEven);
    GenerationDebug debug;
    scene.select(preset(2, 0.1), debug, c.density);
    ASSERT_EQ(debug.bars.size(), 1u) << c.name;
    EXPECT_EQ(debug.bars[0].budget, c.budget) << c.name;
  }
}

TEST(Selection, ForcedNotesAndZeroBudgets) {
  // The second bar's candidates all lie within minGap of the first bar's last note.
  struct Case {
    const char* name;
    SectionLevel level;
    double nps;
    double secondStart;  // the first bar's last (only) note is at 0
    std::size_t notes;
  };
  const std::vector<Case> cases = {
      {"budget 0 after rounding, also in a peak section", SectionLevel::Peak, 0.1, 10, 0},
      {"a crowded non-calm bar still gets its best candidate", SectionLevel::High, 3, 0.99, 2},
      {"unless it comes less than 0.98 minGap after the last note", SectionLevel::High, 3, 0.97, 1},
      {"a calm bar never gets a forced note", SectionLevel::Calm, 3, 0.99, 1},
  };
  for (const Case& c : cases) {
    BarScene scene({section(-1, 20, c.level)});
    scene.addBar(0, 0, {1});
    // Only the first slot of the second bar is a candidate, 0.99 (or 0.97) s after the last note.
    scene.addBar(c.secondStart, 0, {1, 0.01, 0.01});
    GenerationDebug debug;
    // minGap 1: the first bar's forced note counts as the last note for the second bar.
    const auto chosen = scene.select(preset(c.nps, 1), debug);
    EXPECT_EQ(chosen.size(), c.notes) << c.name;
  }
}

TEST(Selection, OnsetsBelowTheBarRelativeFloorFillAnUnspentBudget) {
  // One towering slot leaves the others under 0.4 x top; the budget of 3 (0.8 x 3.75 s) is
  // filled from them, best first, above the absolute floor and keeping minGap, also to the
  // positions a repeat of the bar one bar (8 beats, 4 s) later would bring.
  BarScene scene({section(0, 10, SectionLevel::High)});
  scene.a.meter = 8;
  scene.addBar(0, 0, {2, 0.3, 0.2, 0.04, 0.25, 0.2, 0.2, 0.5});
  DifficultyPreset p = preset(0.8, 0.6);
  p.depth = {0.05, 0.4};
  GenerationDebug debug;
  const auto chosen = scene.select(p, debug);
  ASSERT_EQ(debug.bars.size(), 1u);
  EXPECT_EQ(debug.bars[0].budget, 3);
  EXPECT_EQ(debug.bars[0].cands, 1);
  EXPECT_EQ(debug.bars[0].topUp, 2);
  // 3.5 s (the best of the rest) would come 0.5 s before the next bar's first note; 0.5 s is
  // too close to 0; 2 s and then 1 s fit.
  EXPECT_EQ(chosen, (std::vector<int>{0, 2, 4}));
}

TEST(Selection, DensityAboveOneTakesWeakerOnsetsThenBeatsThenHalfBeatsWhereTheBarPlays) {
  // Half-beat slots 0.5 s apart (beats on the even positions, the downbeat first); minGap 0.6
  // leaves no two neighbours. Onsets: two strong ones at 0 and 1 s, a weak one (under the
  // absolute floor 0.05) at 3 s: the bar plays to the end of that beat.
  const std::vector<double> us = {1, 0, 0.9, 0, 0, 0, 0.03, 0};
  const auto scene = [&] {
    BarScene s({section(0, 10, SectionLevel::High)});
    s.a.meter = 8;  // the bar's 8 beats: a repeat of it comes 4 s later
    s.addBar(0, 0, us);
    for (std::size_t k = 0; k < s.slots.size(); ++k) {
      BeatSlot& slot = s.slots[k];
      slot.beat = static_cast<int>(k / 2);
      slot.kind = k % 2 == 0 ? 'b' : 'e';
      slot.metric = k == 0 ? 1 : k == 4 ? 0.8 : k % 2 == 0 ? 0.65 : 0.45;
    }
    return s;
  };
  struct Case {
    double density;
    std::vector<int> chosen;
  };
  // Density 1 (budget round(0.6 x 3.75) = 2) takes the two strong onsets; 1.5 adds the weak
  // onset, 2 the third beat (metric 0.8) as well; more finds no slot that keeps minGap: every
  // half beat lies beside a chosen slot.
  for (const Case& c : {Case{1, {0, 2}}, Case{1.5, {0, 2, 6}}, Case{2, {0, 2, 4, 6}}, Case{3, {0, 2, 4, 6}}}) {
    auto s = scene();
    GenerationDebug debug;
    const std::vector<int> chosen = s.select(preset(0.6, 0.6), debug, c.density);
    EXPECT_EQ(chosen, c.chosen) << "density " << c.density;
  }
}

TEST(Selection, AFullBarHandsItsShareToBarsWithRoom) {
  // Bar 0 has every slot an onset and uses them all at density 1; bar 1 has two onsets and room
  // on its beats. At density 1.5 the song asks for 1.5 x (4 + 2) = 9 notes: bar 0 cannot take
  // more than its 4, so bar 1 takes the rest its grid holds.
  BarScene s({section(0, 20, SectionLevel::High)});
  s.a.meter = 8;
  s.addBar(0, 0, {1, 1, 1, 1});
  s.addBar(4, 0, {1, 0, 0, 0, 0, 0, 0, 1});
  for (BeatSlot& slot : s.slots) slot.kind = 'b';
  GenerationDebug one, more;
  const DifficultyPreset p = preset(2, 0.45);
  EXPECT_EQ(s.select(p, one, 1).size(), 6u);
  const std::vector<int> raised = s.select(p, more, 1.5);
  ASSERT_EQ(more.bars.size(), 2u);
  EXPECT_EQ(more.bars[0].budget, 4);
  EXPECT_EQ(more.bars[1].budget, 5);
  EXPECT_EQ(raised.size(), 9u);
}

}  // namespace
}  // namespace nw::generator
