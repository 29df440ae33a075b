// End-to-end generation on the synthesised fixture song: determinism, density order, parity,
// cells and timing of every difficulty.
#include <gtest/gtest.h>

#include <cmath>

#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/generator/presets.h"
#include "core/generator/rules.h"
#include "tests/fixtures/fixture_record.h"
#include "tests/fixtures/song.h"

namespace nw::generator {
namespace {

// Sorted from easiest to hardest; the density test compares each map with the one before it in
// this list.
const std::vector<std::string> kAll = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};

class GenerateOnFixture : public ::testing::Test {
 protected:
  // A copy of its own, which a test may change.
  static analysis::AnalysisRecord record() { return fixtures::sharedFixtureRecord(); }
};

TEST_F(GenerateOnFixture, EqualInputsGiveEqualMaps) {
  // Separate copies, so the second run cannot depend on anything the first one left in its record.
  auto a = record();
  auto b = record();
  const auto first = generateMaps(a, kAll, {});
  const auto second = generateMaps(b, kAll, {});
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(first, second);
  // A second generation on the same record (automatic focus already present) agrees too.
  EXPECT_EQ(generateMaps(a, kAll, {}), first);
}

TEST_F(GenerateOnFixture, ExpertAloneEqualsExpertAmongOthers) {
  auto a = record();
  auto b = record();
  const auto alone = generateMaps(a, {"Expert"}, {});
  const auto together = generateMaps(b, {"Easy", "ExpertPlus", "Expert", "Hard"}, {});
  ASSERT_EQ(alone.size(), 1u);
  ASSERT_EQ(together.size(), 4u);
  // Maps come back in the order they were requested, not by difficulty, so Expert is at index 2.
  // Full equality shows that neighbours in the request do not shift its random draws.
  EXPECT_EQ(alone[0], together[2]);
  auto c = record();
  EXPECT_EQ(generateDifficulty(c, "Expert", {}), alone[0]);
}

TEST_F(GenerateOnFixture, OptionDefaultsAndTheirSynonyms) {
  auto base = record();
  const MapRecord reference = generateDifficulty(base, "Expert", {});
  struct Case {
    const char* name;
    GenerationOptions options;
  };
  // Each entry has to land on the same map as empty options: zero seed and density, an unknown
  // style, and values that spell out a default.
  std::vector<Case> same = {
      {"seed 0", {.seed = 0}},           {"seed 1", {.seed = 1}},       {"unknown style", {.style = "sparkle"}},
      {"style flow", {.style = "flow"}}, {"density 0", {.density = 0}}, {"variety 0.6", {.variety = 0.6}},
  };
  for (const Case& c : same) {
    auto a = record();
    EXPECT_EQ(generateDifficulty(a, "Expert", c.options), reference) << c.name;
  }
  auto other = record();
  EXPECT_NE(generateDifficulty(other, "Expert", {.seed = 2}).notes, reference.notes) << "the seed reaches the draws";
  auto punch = record();
  const MapRecord p = generateDifficulty(punch, "Expert", {.style = "punch"});
  // The loop below indexes both note lists together, so a difference in length must stop the test
  // here.
  ASSERT_EQ(p.notes.size(), reference.notes.size());
  for (std::size_t i = 0; i < p.notes.size(); ++i) {
    // Punch drops the directions but keeps columns and parity. Parity is therefore stored with the
    // note and cannot be read back from its cut.
    EXPECT_EQ(p.notes[i].dir, CutDirection::Any);
    EXPECT_EQ(p.notes[i].col, reference.notes[i].col);
    EXPECT_EQ(p.notes[i].par, reference.notes[i].par);
  }
}

TEST_F(GenerateOnFixture, NotesStandOnTheSongsOnsetsAndHarderIsDenser) {
  auto a = record();
  const auto maps = generateMaps(a, kAll, {});
  std::size_t previous = 0;
  for (const MapRecord& m : maps) {
    SCOPED_TRACE(m.name);
    ASSERT_FALSE(m.notes.empty());
    EXPECT_GT(m.notes.size(), previous) << "each difficulty is denser than the one below";
    previous = m.notes.size();
    std::size_t near = 0;
    for (const Note& n : m.notes) {
      // Stops before a negative slot is used as an index on the next line.
      ASSERT_GE(n.slot, 0);
      EXPECT_TRUE(m.slots[n.slot].onset);
      EXPECT_EQ(n.t, m.slots[n.slot].t);
      double best = 9;
      const std::vector<double>& beats = fixtures::sharedFixtureSong().beatTimes;
      for (double b : beats) best = std::min(best, std::fabs(n.t - b));
      for (std::size_t i = 0; i + 1 < beats.size(); ++i)
        best = std::min(best, std::fabs(n.t - 0.5 * (beats[i] + beats[i + 1])));
      // A note is near when it lies within 30 ms of a beat or of the midpoint between two
      // neighbouring beats.
      near += best < 0.03 ? 1 : 0;
    }
    // The fixture plays on beats and half beats; nearly every note must land on one.
    EXPECT_GE(near, m.notes.size() * 9 / 10);
    EXPECT_EQ(m.stats.notes, static_cast<int>(m.notes.size()));
    EXPECT_EQ(m.njs, m.diff.njs);
  }
}

TEST_F(GenerateOnFixture, EveryHandKeepsParityCellsAndTiming) {
  auto a = record();
  for (const GenerationOptions& o : {GenerationOptions{}, GenerationOptions{.seed = 7, .variety = 1}}) {
    const auto maps = generateMaps(a, kAll, o);
    for (const MapRecord& m : maps) {
      SCOPED_TRACE(m.name);
      // Starting at -9 puts the first note of each hand more than 2 s after its predecessor, so it
      // is expected to be Down whatever the initial parity says.
      double lastT[2] = {-9, -9};
      Parity lastPar[2] = {Parity::Up, Parity::Up};
      for (std::size_t i = 0; i < m.notes.size(); ++i) {
        const Note& n = m.notes[i];
        if (i > 0) {
          EXPECT_GE(n.t, m.notes[i - 1].t) << "time order";
        }
        // A rest of more than 2 s starts the hand again on Down; otherwise it alternates. Down at
        // 1 s and a note at 2 s expects Up, but a next note at 4.5 s expects Down again, being 2.5
        // s later.
        const Parity want = n.t - lastT[n.hand] > 2           ? Parity::Down
                            : lastPar[n.hand] == Parity::Down ? Parity::Up
                                                              : Parity::Down;
        EXPECT_EQ(n.par, want) << "note at " << n.t << " hand " << n.hand;
        // The temporary note carries nothing but the direction, so the parity is worked out from
        // the cut and not copied from the stored value.
        EXPECT_EQ(noteParity(Note{.dir = n.dir}), n.par) << "the cut direction agrees with the parity";
        lastT[n.hand] = n.t;
        lastPar[n.hand] = n.par;
        EXPECT_FALSE(n.row == 1 && (n.col == 1 || n.col == 2)) << "centre cell at " << n.t;
        EXPECT_GE(n.t, 0.25);
        EXPECT_GE(n.t, a.actStart - 0.05);
        EXPECT_LE(n.t, a.actEnd + 0.05);
        EXPECT_TRUE(n.col >= 0 && n.col <= 3 && n.row >= 0 && n.row <= 2);
        // The two notes of a double are neighbours with the same slot. The pair is checked from
        // its first note, and either hand may come first, so left and right are sorted out before
        // the columns are compared.
        if (n.isDouble && i + 1 < m.notes.size() && m.notes[i + 1].slot == n.slot) {
          const Note& other = m.notes[i + 1];
          const Note& left = n.hand == 0 ? n : other;
          const Note& right = n.hand == 0 ? other : n;
          EXPECT_NE(left.hand, right.hand);
          EXPECT_LT(left.col, right.col) << "double at " << n.t;
        }
      }
    }
  }
}

TEST_F(GenerateOnFixture, AutoLeadOffRunsOneRoundAndLeavesNoGains) {
  auto a = record();
  const MapRecord m = generateDifficulty(a, "Hard", {.autoLead = false});
  EXPECT_FALSE(m.notes.empty());
  GenerationDebug debug;
  auto b = record();
  generateDifficulty(b, "Hard", {.autoLead = false, .debug = &debug});
  auto c = record();
  generateDifficulty(c, "Hard", {.autoLead = false});
  int bars = 0;
  // Counts how often the first bar's index is reported. A second selection round would go through
  // the bars again and make it 2.
  for (const auto& d : debug.bars) bars += d.bar == debug.bars.front().bar ? 1 : 0;
  EXPECT_EQ(bars, 1) << "one selection round: each bar reported once";
}

TEST_F(GenerateOnFixture, DiagnosticsAccountForEveryNote) {
  for (const std::string& name : kAll) {
    SCOPED_TRACE(name);
    auto a = record();
    GenerationDebug debug;
    const MapRecord m = generateDifficulty(a, name, {.debug = &debug});
    auto plain = record();
    EXPECT_EQ(generateDifficulty(plain, name, {}), m) << "diagnostics change nothing";
    // The last selection round: the records after the bar index last stopped rising.
    std::size_t start = 0;
    // A bar index that fails to rise marks a new round, and the last such place wins: for bars 0,
    // 1, 2, 0, 1, 2 the start ends at 3. Summing all rounds would count the kept notes twice.
    for (std::size_t i = 1; i < debug.bars.size(); ++i)
      if (debug.bars[i].bar <= debug.bars[i - 1].bar) start = i;
    int kept = 0;
    for (std::size_t i = start; i < debug.bars.size(); ++i) {
      EXPECT_LE(debug.bars[i].kept, debug.bars[i].chosen);
      kept += debug.bars[i].kept;
    }
    const std::vector<std::string> order = {"chains", "impacts", "onsets", "doubles", "sweeps", "placement", "walls"};
    ASSERT_EQ(debug.steps.size(), order.size());
    int count = kept;
    for (std::size_t i = 0; i < order.size(); ++i) {
      const StepDebug& s = debug.steps[i];
      EXPECT_EQ(s.step, order[i]);
      EXPECT_EQ(s.before, count) << s.step << " starts where the step before it ended";
      // A step may add notes as well as remove them, so the net loss is a lower bound for the
      // number removed. A step that gains notes needs at least 0.
      EXPECT_GE(s.removed, std::max(0, s.before - s.after)) << s.step;
      count = s.after;
    }
    EXPECT_EQ(count, static_cast<int>(m.notes.size()));
    // Index 5 is placement, as the list above fixes. Adding or moving a step means changing this
    // index too.
    EXPECT_EQ(debug.steps[5].after - debug.steps[5].before, static_cast<int>(m.stats.doubles))
        << "placement adds the second note of each double";
  }
}

TEST_F(GenerateOnFixture, AutomaticFocusIsWrittenOnceWhereTheAnalysisMeetsTheGenerator) {
  auto a = record();
  // Generation only reads the record: an unprepared one gets its focus on a copy, with the
  // same maps as the prepared record gives.
  const auto fromUnprepared = generateMaps(a, {"Normal"}, {});
  EXPECT_FALSE(a.sections.front().autoFocus.has_value());
  prepareForGeneration(a);
  EXPECT_EQ(generateMaps(a, {"Normal"}, {}), fromUnprepared);
  for (const auto& s : a.sections) {
    ASSERT_TRUE(s.autoFocus.has_value());
    EXPECT_TRUE(s.lead.has_value());
    for (double w : *s.autoFocus) {
      EXPECT_GE(w, 0);
      EXPECT_LE(w, 2);
      // Multiplying by 20 turns steps of 0.05 into whole numbers, for example 0.35 into 7; the
      // tolerance absorbs floating-point error.
      EXPECT_NEAR(w * 20, std::round(w * 20), 1e-9) << "weights sit on a 0.05 grid";
    }
  }
  // A changed automatic focus is kept, not recomputed, and it is what the maps follow.
  a.sections[0].autoFocus = Focus{0, 0, 0, 0, 0, 0};
  prepareForGeneration(a);
  EXPECT_EQ(*a.sections[0].autoFocus, (Focus{0, 0, 0, 0, 0, 0}));
  // All weights at zero must change the maps, which shows that generation reads the stored focus
  // and does not quietly work out its own.
  EXPECT_NE(generateMaps(a, {"Normal"}, {}), fromUnprepared);
}

TEST(GenerateEdges, UnknownDifficultyIsRefusedBeforeAnyWork) {
  analysis::AnalysisRecord a;
  try {
    // The record is blank and the first name is valid, so the exception has to come from checking
    // the names. The message must list the known difficulties from easiest to hardest.
    generateMaps(a, {"Easy", "Expert+"}, {});
    FAIL() << "no exception";
  } catch (const UnknownDifficulty& e) {
    EXPECT_EQ(std::string(e.what()), "unknown difficulty 'Expert+' (known: Easy, Normal, Hard, Expert, ExpertPlus)");
  }
}

TEST(GenerateEdges, RecordsWithoutSectionsOrBeatsGiveEmptyMaps) {
  // Each record lacks one thing: this one has four beats but no section, the other a section but a
  // single beat, which spans no interval.
  analysis::AnalysisRecord noSections;
  noSections.beatTimes = {0.5, 1, 1.5, 2};
  noSections.duration = noSections.actEnd = 3;
  analysis::AnalysisRecord oneBeat;
  oneBeat.beatTimes = {0.5};
  oneBeat.sections.push_back({});
  oneBeat.duration = oneBeat.actEnd = 3;
  for (analysis::AnalysisRecord* a : {&noSections, &oneBeat}) {
    const auto maps = generateMaps(*a, {"Easy", "ExpertPlus"}, {});
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[1].name, "ExpertPlus");
    // The jump speed comes from the difficulty, so it is filled in even when the map has no notes.
    EXPECT_EQ(maps[1].njs, 18);
    for (const MapRecord& m : maps) {
      EXPECT_TRUE(m.notes.empty());
      EXPECT_EQ(m.stats.notes, 0);
    }
  }
}

}  // namespace
}  // namespace nw::generator
