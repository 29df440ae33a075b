// Chains, sweeps, section-start impacts and double hits: table tests on hand-built records
// whose answer is known, and the finished maps of the fixture song.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/analysis/analyze.h"
#include "core/generator/beat_slots.h"
#include "core/generator/chains.h"
#include "core/generator/doubles.h"
#include "core/generator/driver.h"
#include "core/generator/flow_checks.h"
#include "core/generator/measures.h"
#include "core/generator/presets.h"
#include "core/generator/random.h"
#include "tests/fixtures/fixture_record.h"
#include "tests/fixtures/song.h"

namespace nw::generator {
namespace {

using analysis::AnalysisRecord;

analysis::Section section(double start, double end, SectionLevel level, int startBar = 0) {
  analysis::Section s;
  s.start = start;
  s.end = end;
  s.level = level;
  s.label = "A";
  s.startBar = startBar;
  return s;
}

Settings withVariety(double variety, Style style = Style::Flow) {
  Settings s;
  s.variety = variety;
  s.style = style;
  return s;
}

// ---------------------------------------------------------------------------------------------
// Chains

// A record whose beats are steady from 0 s, with one "high" section over the whole song, a
// snare envelope that is silent but for the runs the test strikes, and a steady timbre.
AnalysisRecord chainRecord(double bpm, double seconds) {
  AnalysisRecord a;
  a.beatPeriod = 60 / bpm;
  a.meter = 4;
  a.downPhase = 0;
  a.duration = a.actEnd = seconds;
  a.nFrames = static_cast<int>(std::ceil(seconds * kFps)) + 1;
  for (double t = 0; t <= seconds; t += a.beatPeriod) a.beatTimes.push_back(t);
  for (std::size_t b = 0; b < a.beatTimes.size(); b += 4)
    a.bars.push_back({static_cast<int>(b), a.beatTimes[b], a.beatTimes[b] + 4 * a.beatPeriod});
  a.envs[Layer::Snare].assign(a.nFrames, 0.0f);
  a.timbre.assign(static_cast<std::size_t>(a.nFrames) * 12, 1.0f);
  a.sections = {section(0, seconds, SectionLevel::High)};
  return a;
}

// Time of sixteenth k of the grid (beat k / 4, quarter k % 4).
double sixteenthTime(const AnalysisRecord& a, int k) {
  const int b = k / 4;
  return a.beatTimes[b] + (k % 4) * (a.beatTimes[b + 1] - a.beatTimes[b]) / 4;
}

void strike(AnalysisRecord& a, int k, float value = 1) {
  a.envs[Layer::Snare][static_cast<std::size_t>(std::lround(sixteenthTime(a, k) * kFps))] = value;
}

// L struck sixteenths that end right before beat `landBeat`.
void strikeRun(AnalysisRecord& a, int landBeat, int L) {
  for (int k = landBeat * 4 - L; k < landBeat * 4; ++k) strike(a, k);
}

const DifficultyPreset& preset(const char* name) { return presetFor(name); }

TEST(Chains, TempoLimitsPerDifficulty) {
  struct Case {
    const char* diff;
    double bpm;
    bool chains;
  };
  // A sixteenth must be at least 0.98 x max(0.085, 0.72 minGap): Hard up to 111.9 BPM,
  // Expert up to 157.5, ExpertPlus up to 180.1; Easy and Normal never.
  for (const Case& c : std::vector<Case>{{"Easy", 60, false},
                                         {"Normal", 60, false},
                                         {"Hard", 111.8, true},
                                         {"Hard", 112.0, false},
                                         {"Expert", 157.4, true},
                                         {"Expert", 157.6, false},
                                         {"ExpertPlus", 180.0, true},
                                         {"ExpertPlus", 180.2, false}}) {
    SCOPED_TRACE(std::string(c.diff) + " at " + std::to_string(c.bpm));
    AnalysisRecord a = chainRecord(c.bpm, 30);
    strikeRun(a, 10, 8);
    EXPECT_EQ(chainsPlayable(a.beatPeriod, preset(c.diff)), c.chains);
    EXPECT_EQ(findChainRuns(a, preset(c.diff), withVariety(0.6)).size(), c.chains ? 1u : 0u);
  }
}

TEST(Chains, RunsThatQualify) {
  enum class Twist { None, StartOffBeat, Calm, RestlessTimbre, FourLeadIn, FiveLeadIn, NoTimbre };
  struct Case {
    const char* what;
    int length;
    Twist twist;
    double variety;
    bool kept;
  };
  for (const Case& c : std::vector<Case>{{"four onto a beat", 4, Twist::None, 0.6, true},
                                         {"sixteen onto a beat", 16, Twist::None, 0.6, true},
                                         {"three are too few", 3, Twist::None, 0.6, false},
                                         {"seventeen are ignored whole", 17, Twist::None, 0.6, false},
                                         {"landing between beats", 4, Twist::StartOffBeat, 0.6, false},
                                         {"calm section", 8, Twist::Calm, 0.6, false},
                                         {"timbre changes every step", 8, Twist::RestlessTimbre, 0.6, false},
                                         {"four on in the eight before", 8, Twist::FourLeadIn, 0.6, true},
                                         {"five on in the eight before", 8, Twist::FiveLeadIn, 0.6, false},
                                         {"no timbre at all", 8, Twist::NoTimbre, 0.6, false},
                                         {"variety 0.15 still chains", 8, Twist::None, 0.15, true},
                                         {"variety 0.14 does not", 8, Twist::None, 0.14, false}}) {
    SCOPED_TRACE(c.what);
    AnalysisRecord a = chainRecord(100, 30);
    const int land = 20;
    strikeRun(a, land, c.length);
    if (c.twist == Twist::StartOffBeat) {
      // The same four, one sixteenth later: the landing falls on the second sixteenth of a beat.
      std::fill(a.envs[Layer::Snare].begin(), a.envs[Layer::Snare].end(), 0.0f);
      for (int k = land * 4 - 3; k <= land * 4; ++k) strike(a, k);
    }
    if (c.twist == Twist::Calm) a.sections[0].level = SectionLevel::Calm;
    if (c.twist == Twist::NoTimbre) a.timbre.clear();
    if (c.twist == Twist::RestlessTimbre) {
      // Every other step sounds half as bright: neighbours are alike by cos = 0.707 only.
      for (int k = land * 4 - c.length; k < land * 4; k += 2) {
        const auto f = static_cast<std::size_t>(std::lround(sixteenthTime(a, k) * kFps));
        for (int d = 6; d < 12; ++d) a.timbre[f * 12 + d] = 0.0f;
      }
    }
    if (c.twist == Twist::FourLeadIn || c.twist == Twist::FiveLeadIn) {
      // Short bursts among the eight sixteenths before the run, none touching it.
      const int first = land * 4 - c.length;
      for (int off : {8, 7, 5, 4}) strike(a, first - off);
      if (c.twist == Twist::FiveLeadIn) strike(a, first - 2);
    }
    const auto runs = findChainRuns(a, preset("Expert"), withVariety(c.variety));
    ASSERT_EQ(runs.size(), c.kept ? 1u : 0u);
    if (c.kept) {
      EXPECT_EQ(runs[0].length, c.length);
      EXPECT_EQ(runs[0].layer, Layer::Snare);
      EXPECT_DOUBLE_EQ(runs[0].landingT, a.beatTimes[land]);
    }
  }
}

TEST(Chains, ScoreWeighsLeadInLengthAndDownbeatLanding) {
  struct Case {
    int landBeat, length;
    std::vector<int> leadIn;  // extra strikes, as offsets before the run's first sixteenth
    double score;
  };
  for (const Case& c : std::vector<Case>{{22, 8, {}, 2.2},        // onto beat 2 of a bar
                                         {24, 8, {}, 2.2 * 1.3},  // onto a downbeat
                                         {22, 12, {}, 2.2},       // length counts up to 8
                                         {22, 4, {}, 1.6},
                                         {22, 8, {3, 6}, 2.2 * 0.75}}) {  // two on in the eight before
    AnalysisRecord a = chainRecord(100, 30);
    strikeRun(a, c.landBeat, c.length);
    for (int off : c.leadIn) strike(a, c.landBeat * 4 - c.length - off);
    const auto runs = findChainRuns(a, preset("Expert"), withVariety(0.6));
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NEAR(runs[0].score, c.score, 1e-9) << c.landBeat << " " << c.length;
  }
}

// Every half beat selected, as a plain selection would give.
std::vector<int> halfBeats(const std::vector<BeatSlot>& slots) {
  std::vector<int> sel;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i].kind == 'b' || slots[i].kind == 'e') sel.push_back(static_cast<int>(i));
  std::stable_sort(sel.begin(), sel.end(), [&](int x, int y) { return slots[x].t < slots[y].t; });
  return sel;
}

TEST(Chains, MembersReplaceTheNotesAroundThemAndTheLandingBecomesAnImpact) {
  struct Case {
    double variety;
    int members;
    bool landingDouble;
  };
  // With variety 0.3 up the last sixteenth is left as air before the impact.
  for (const Case& c : std::vector<Case>{{0.6, 5, true}, {0.3, 5, true}, {0.2, 6, false}, {0.1, 0, false}}) {
    SCOPED_TRACE(c.variety);
    AnalysisRecord a = chainRecord(100, 30);
    const int land = 20;
    strikeRun(a, land, 6);
    const DifficultyPreset& ex = preset("Expert");
    std::vector<BeatSlot> slots = buildBeatSlots(a, ex);
    std::vector<int> sel = halfBeats(slots);
    const std::vector<int> before = sel;
    addChains(a, slots, sel, ex, withVariety(c.variety));

    ASSERT_TRUE(std::is_sorted(sel.begin(), sel.end(), [&](int x, int y) { return slots[x].t < slots[y].t; }));
    std::vector<int> members;
    for (int i : sel)
      if (slots[i].chain == 1) members.push_back(i);
    ASSERT_EQ(members.size(), static_cast<std::size_t>(c.members));
    if (c.members == 0) {
      EXPECT_EQ(sel, before);
      continue;
    }
    const double t0 = sixteenthTime(a, land * 4 - 6);
    for (int m = 0; m < c.members; ++m) {
      EXPECT_NEAR(slots[members[m]].t, sixteenthTime(a, land * 4 - 6 + m), 1e-9);
      EXPECT_EQ(slots[members[m]].chainLayer, Layer::Snare);
      EXPECT_FALSE(slots[members[m]].isDouble);
    }
    const auto landIt = std::find_if(sel.begin(), sel.end(), [&](int i) { return slots[i].chainLand == 1; });
    ASSERT_NE(landIt, sel.end());
    const BeatSlot& l = slots[*landIt];
    EXPECT_DOUBLE_EQ(l.t, a.beatTimes[land]);
    EXPECT_EQ(l.isDouble, c.landingDouble);
    EXPECT_EQ(l.impact, c.landingDouble);
    for (int i : sel) {
      const BeatSlot& s = slots[i];
      if (s.chain == 1 || s.chainLand == 1) continue;
      EXPECT_FALSE(s.t > t0 - ex.minGap && s.t < l.t + 0.01) << "note left inside the chain at " << s.t;
    }
    // Outside the span the selection is untouched.
    for (int i : before)
      if (slots[i].t <= t0 - ex.minGap || slots[i].t >= l.t + 0.01) {
        EXPECT_NE(std::find(sel.begin(), sel.end(), i), sel.end()) << slots[i].t;
      }
  }
}

TEST(Chains, CountPerSongOnePerSectionAndEightSecondsApart) {
  // Three minutes at 100 BPM, sections of 20 s; variety 0.6 allows round(1.24 x 3) = 4 chains.
  AnalysisRecord a = chainRecord(100, 180);
  a.sections.clear();
  for (int s = 0; s < 9; ++s) a.sections.push_back(section(20.0 * s, 20.0 * (s + 1), SectionLevel::High));
  // The best run lands on a downbeat at 16.8 s (it starts at 15.6 s). Two as good as each other
  // but weaker: one in the same section (4.8 s), one 6 s after the best in the next section
  // (21.6 s). Weaker runs of 6 lie in sections 2 to 8.
  const int best = 28, sameSection = 10, tooClose = 38;
  strikeRun(a, best, 8);
  strikeRun(a, sameSection, 8);
  strikeRun(a, tooClose, 8);
  for (int s = 2; s < 9; ++s)
    strikeRun(a, static_cast<int>(std::lround((20.0 * s + 10) / a.beatPeriod)) / 4 * 4 + 2, 6);
  const DifficultyPreset& ex = preset("Expert");
  ASSERT_EQ(findChainRuns(a, ex, withVariety(0.6)).size(), 10u);

  std::vector<BeatSlot> slots = buildBeatSlots(a, ex);
  std::vector<int> sel;
  addChains(a, slots, sel, ex, withVariety(0.6));
  std::map<int, double> firstMember;
  for (int i : sel)
    if (slots[i].chain != 0 && !firstMember.count(slots[i].chain)) firstMember[slots[i].chain] = slots[i].t;
  ASSERT_EQ(firstMember.size(), 4u);
  EXPECT_NEAR(firstMember[1], sixteenthTime(a, best * 4 - 8), 1e-9) << "the best run first";
  // Then the first three weak runs, in time order (equal scores keep their order).
  for (int c = 2; c <= 4; ++c) EXPECT_EQ(static_cast<int>(firstMember[c] / 20), c) << c;
}

// ---------------------------------------------------------------------------------------------
// Sweeps

BeatSlot plainSlot(double t, int sec = 0) {
  BeatSlot s;
  s.t = t;
  s.onset = true;
  s.sec = sec;
  s.metric = 0.45;
  return s;
}

TEST(Sweeps, ChainsAreSweepsWithOneDirectionDrawEach) {
  AnalysisRecord a = chainRecord(100, 30);
  std::vector<BeatSlot> slots;
  for (int i = 0; i < 8; ++i) slots.push_back(plainSlot(1 + 0.15 * i));
  for (int i = 0; i < 5; ++i) slots[i].chain = 1;
  for (int i = 5; i < 8; ++i) slots[i].chain = 2;
  std::vector<int> sel = {0, 1, 2, 3, 4, 5, 6, 7};
  Mulberry32 rng(5), twin(5);
  addSweeps(a, slots, sel, preset("Expert"), withVariety(0), rng);
  EXPECT_EQ(rng.draws(), 2u) << "variety 0: the chain directions only";
  const int dir1 = twin.next() < 0.5 ? 1 : -1;
  const int dir2 = twin.next() < 0.5 ? 1 : -1;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(slots[i].sweep.has_value());
    const SweepInfo want = i < 5 ? SweepInfo{1001, i, dir1, 5, true} : SweepInfo{1002, i - 5, dir2, 3, true};
    EXPECT_EQ(*slots[i].sweep, want) << i;
  }
}

TEST(Sweeps, EvenRunsInLoudSections) {
  struct Case {
    const char* what;
    SectionLevel level;
    double variety;
    std::vector<double> gaps;  // intervals between consecutive notes
    int doubleAt;              // index of a double, -1 for none
    int eligible;              // length of the run that may become a sweep; 0: none
  };
  // Expert: limit 1.3 x 0.27 = 0.351 s; intervals may differ from the first by 12 %.
  for (const Case& c :
       std::vector<Case>{{"four even in a high section", SectionLevel::High, 0.6, {0.3, 0.3, 0.3}, -1, 4},
                         {"five within 12 %", SectionLevel::Peak, 0.6, {0.3, 0.33, 0.27, 0.3}, -1, 5},
                         {"the fourth off by 13 %", SectionLevel::High, 0.6, {0.3, 0.3, 0.339}, -1, 0},
                         {"too slow", SectionLevel::High, 0.6, {0.36, 0.36, 0.36}, -1, 0},
                         {"a double breaks the run", SectionLevel::High, 0.6, {0.3, 0.3, 0.3, 0.3}, 2, 0},
                         {"mid at 0.6", SectionLevel::Mid, 0.6, {0.3, 0.3, 0.3}, -1, 0},
                         {"mid at 0.8", SectionLevel::Mid, 0.8, {0.3, 0.3, 0.3}, -1, 4},
                         {"calm", SectionLevel::Calm, 1.0, {0.3, 0.3, 0.3}, -1, 0},
                         {"variety 0", SectionLevel::High, 0.0, {0.3, 0.3, 0.3}, -1, 0}}) {
    SCOPED_TRACE(c.what);
    AnalysisRecord a = chainRecord(100, 30);
    a.sections[0].level = c.level;
    std::vector<BeatSlot> slots = {plainSlot(1)};
    for (double g : c.gaps) slots.push_back(plainSlot(slots.back().t + g));
    if (c.doubleAt >= 0) slots[c.doubleAt].isDouble = true;
    std::vector<int> sel;
    for (std::size_t i = 0; i < slots.size(); ++i) sel.push_back(static_cast<int>(i));
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
      Mulberry32 rng(seed), twin(seed);
      addSweeps(a, slots, sel, preset("Expert"), withVariety(c.variety), rng);
      const bool taken = c.eligible > 0 && twin.next() < 0.2 + 0.75 * c.variety;
      const int dir = taken ? (twin.next() < 0.5 ? 1 : -1) : 0;
      EXPECT_EQ(rng.draws(), c.eligible == 0 ? 0u : taken ? 2u : 1u);
      for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
        if (taken && i < c.eligible) {
          ASSERT_TRUE(slots[i].sweep.has_value()) << seed << " " << i;
          EXPECT_EQ(*slots[i].sweep, (SweepInfo{1, i, dir, c.eligible, false}));
        } else {
          EXPECT_FALSE(slots[i].sweep.has_value()) << seed << " " << i;
        }
      }
    }
  }
}

TEST(Sweeps, ColumnsWalkAcrossTheGrid) {
  struct Case {
    int dir;
    bool chain;
    std::vector<int> columns;
  };
  for (const Case& c : std::vector<Case>{{1, false, {1, 1, 2, 2, 1, 1, 0, 0, 1, 1}},
                                         {-1, false, {1, 1, 0, 0, 1, 1, 2, 2, 1, 1}},
                                         {1, true, {1, 1, 1, 1, 2, 2}},
                                         {-1, true, {1, 1, 1, 1, 0, 0}}}) {
    for (int i = 0; i < static_cast<int>(c.columns.size()); ++i)
      EXPECT_EQ(sweepColumn(SweepInfo{.i = i, .dir = c.dir, .chain = c.chain}), c.columns[i])
          << c.dir << (c.chain ? " chain " : " gap ") << i;
  }
}

// ---------------------------------------------------------------------------------------------
// Section-start impacts

// Two sections meeting at 10 s, the first from 0.5 s; onset slots every quarter second from
// 0.5 s, beats and downbeats as a 4/4 bar of 2 s would have them.
struct ImpactScene {
  AnalysisRecord a;
  std::vector<BeatSlot> slots;
  std::vector<int> sel;
};

ImpactScene impactScene(SectionLevel firstLevel, const analysis::Section& second) {
  ImpactScene s;
  s.a.actStart = 0;
  s.a.actEnd = s.a.duration = 20;
  s.a.sections = {section(0.5, 10, firstLevel), second};
  s.a.sections[0].intensity = 0.5;
  for (int b = 0; b <= 10; ++b) s.a.bars.push_back({4 * b, 2.0 * b, 2.0 * b + 2});
  for (int q = 2; q < 80; ++q) {
    BeatSlot x = plainSlot(0.25 * q, q < 40 ? 0 : 1);
    x.kind = q % 2 == 0 ? 'b' : 'e';
    x.barBeat = (q / 2) % 4;
    x.raw = 0.5;
    x.hit = 0.3;
    s.sel.push_back(static_cast<int>(s.slots.size()));
    s.slots.push_back(x);
  }
  return s;
}

std::vector<double> impactTimes(const ImpactScene& s) {
  std::vector<double> out;
  for (int i : s.sel)
    if (s.slots[i].impact) out.push_back(s.slots[i].t);
  return out;
}

TEST(SectionImpacts, WhichSectionStartsGetOne) {
  struct Case {
    const char* what;
    SectionLevel prevLevel;
    SectionLevel level;
    const char* label;
    double intensityRise;
    bool drop;
    bool impactAt10;
  };
  for (const Case& c :
       std::vector<Case>{{"same loud part goes on", SectionLevel::High, SectionLevel::High, "A", 0, false, false},
                         {"new loud label", SectionLevel::High, SectionLevel::Peak, "B", 0, false, true},
                         {"new label but mid", SectionLevel::High, SectionLevel::Mid, "B", 0, false, false},
                         {"intensity rises 0.06", SectionLevel::Mid, SectionLevel::Mid, "A", 0.06, false, true},
                         {"intensity rises 0.04", SectionLevel::Mid, SectionLevel::Mid, "A", 0.04, false, false},
                         {"a drop", SectionLevel::High, SectionLevel::High, "A", 0, true, true},
                         {"after a calm part", SectionLevel::Calm, SectionLevel::Mid, "A", 0, false, true},
                         {"a calm section never", SectionLevel::High, SectionLevel::Calm, "B", 0.5, true, false}}) {
    SCOPED_TRACE(c.what);
    analysis::Section second = section(10, 20, c.level, 5);
    second.label = c.label;
    second.intensity = 0.5 + c.intensityRise;
    second.drop = c.drop;
    ImpactScene s = impactScene(c.prevLevel, second);
    addImpacts(s.a, s.slots, s.sel, preset("Expert"), withVariety(0.2));
    const auto times = impactTimes(s);
    EXPECT_EQ(std::count(times.begin(), times.end(), 10.0), c.impactAt10 ? 1 : 0);
    // The first section that is not calm always opens with one, on its first beat.
    const bool firstLoud = c.prevLevel != SectionLevel::Calm;
    EXPECT_EQ(std::count(times.begin(), times.end(), 0.5), firstLoud ? 1 : 0);
  }
}

TEST(SectionImpacts, ClearTheirSurroundingsAndMarkTheFirstAndADropTwice) {
  struct Case {
    double variety;
    std::vector<double> impacts;
  };
  // The first section (bar 0) gets a second impact on bar 1 (2 s), the drop at 10 s (bar 5)
  // one on bar 6 (12 s), both only from variety 0.3 up.
  for (const Case& c : std::vector<Case>{{0.29, {0.5, 10}}, {0.3, {0.5, 2, 10, 12}}}) {
    SCOPED_TRACE(c.variety);
    analysis::Section drop = section(10, 20, SectionLevel::Peak, 5);
    drop.drop = true;
    ImpactScene s = impactScene(SectionLevel::High, drop);
    // Hard: impacts clear 0.9 x 0.38 = 0.342 s around them, so the quarter-second neighbours go.
    const DifficultyPreset& hard = preset("Hard");
    addImpacts(s.a, s.slots, s.sel, hard, withVariety(c.variety));
    EXPECT_EQ(impactTimes(s), c.impacts);
    ASSERT_TRUE(std::is_sorted(s.sel.begin(), s.sel.end(), [&](int x, int y) { return s.slots[x].t < s.slots[y].t; }));
    for (int i : s.sel)
      for (double t : c.impacts)
        if (s.slots[i].t != t) {
          EXPECT_GE(std::fabs(s.slots[i].t - t), 0.9 * hard.sameHand) << s.slots[i].t;
        }
    // Only those neighbours go: the first impact has none before it.
    EXPECT_EQ(s.sel.size(), 78u - (2 * c.impacts.size() - 1));
  }
}

TEST(SectionImpacts, TheBestSlotOfTheWindowWins) {
  struct Case {
    double hitOff, rawBeat;
    double impact;
  };
  // The beat at 10 s (not a downbeat here) scores 0.3 + raw + 0.5 - 0.03; the off-beat at
  // 10.25 s on a downbeat position scores hit + 0.5 + 0.5 - 0.28. Onsets need raw 0.45.
  for (const Case& c : std::vector<Case>{{0.5, 0.5, 10.0}, {0.6, 0.5, 10.25}, {0.3, 0.44, 10.25}}) {
    analysis::Section second = section(10, 20, SectionLevel::Peak, 5);
    ImpactScene s = impactScene(SectionLevel::Calm, second);
    for (BeatSlot& x : s.slots) {
      if (x.t == 10.0) {
        x.barBeat = 1;
        x.raw = c.rawBeat;
      }
      if (x.t == 10.25) {
        x.barBeat = 0;
        x.hit = c.hitOff;
      }
    }
    addImpacts(s.a, s.slots, s.sel, preset("Expert"), withVariety(0.2));
    EXPECT_EQ(impactTimes(s), std::vector<double>{c.impact}) << c.hitOff << " " << c.rawBeat;
  }
}

// ---------------------------------------------------------------------------------------------
// Doubles

struct DoubleScene {
  AnalysisRecord a;
  BarGrouping grouping;
  std::vector<BeatSlot> slots;
  std::vector<int> sel;
};

// Notes at the given times in one section of the given level; metric 0.45 keeps them out of
// the phrase-start and rate rules unless a test raises it.
DoubleScene doubleScene(const std::vector<double>& times, SectionLevel level = SectionLevel::Mid) {
  DoubleScene d;
  d.a.duration = d.a.actEnd = 300;
  d.a.sections = {section(0, 300, level)};
  for (double t : times) {
    d.sel.push_back(static_cast<int>(d.slots.size()));
    d.slots.push_back(plainSlot(t));
  }
  return d;
}

std::vector<double> doubleTimes(const DoubleScene& d) {
  std::vector<double> out;
  for (int i : d.sel)
    if (d.slots[i].isDouble) out.push_back(d.slots[i].t);
  return out;
}

TEST(Doubles, ExpertKeepsDoublesApartAndImpactsWin) {
  struct Case {
    double apart;
    bool impactFirst, impactSecond;
    std::vector<int> survivors;  // which of the two stay doubles
  };
  // Expert: gap = max(0.35, 1.45 x 0.27) = 0.3915 s.
  for (const Case& c : std::vector<Case>{{0.3, false, false, {0}},
                                         {0.3, false, true, {1}},
                                         {0.3, true, true, {0}},
                                         {0.3, true, false, {0}},
                                         {0.39, false, false, {0}},
                                         {0.392, false, false, {0, 1}}}) {
    SCOPED_TRACE(std::to_string(c.apart) + (c.impactFirst ? " I" : " -") + (c.impactSecond ? "I" : "-"));
    DoubleScene d = doubleScene({1.0, 1.0 + c.apart});
    d.slots[0].isDouble = d.slots[1].isDouble = true;
    d.slots[0].impact = c.impactFirst;
    d.slots[1].impact = c.impactSecond;
    // Boxing: no parity walk after the spacing.
    addDoubles(d.a, d.grouping, d.slots, d.sel, preset("Expert"), withVariety(0.6, Style::Boxing));
    std::vector<double> want;
    for (int k : c.survivors) want.push_back(d.slots[k].t);
    EXPECT_EQ(doubleTimes(d), want);
  }
}

TEST(Doubles, RateFollowsDblVarietyAndStyle) {
  struct Case {
    const char* diff;
    double variety;
    Style style;
    int doubles;
  };
  // 200 strong notes 2.5 s apart: quota = round(dbl x (0.4 + 2.4 variety) [x1.2] x 200), and a
  // double never follows a double, so they take every other note of the priority order.
  for (const Case& c : std::vector<Case>{{"Expert", 0, Style::Flow, 7},     // 7.2
                                         {"Expert", 0, Style::Boxing, 9},   // 8.64
                                         {"Expert", 0.6, Style::Flow, 33},  // 33.12
                                         {"Expert", 0.6, Style::Punch, 33},
                                         {"Expert", 0.6, Style::Boxing, 40},  // 39.744
                                         {"Easy", 0.6, Style::Flow, 11}}) {   // 11.04
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) times.push_back(1 + 2.5 * i);
    DoubleScene d = doubleScene(times);
    for (std::size_t i = 0; i < d.slots.size(); ++i) {
      d.slots[i].metric = 1;
      d.slots[i].U = 1 - 0.001 * static_cast<double>(i);
    }
    addDoubles(d.a, d.grouping, d.slots, d.sel, preset(c.diff), withVariety(c.variety, c.style));
    const auto times2 = doubleTimes(d);
    EXPECT_EQ(static_cast<int>(times2.size()), c.doubles) << c.diff << " " << c.variety;
    for (std::size_t k = 0; k < times2.size(); ++k) EXPECT_EQ(times2[k], 1 + 5.0 * static_cast<double>(k));
  }
}

TEST(Doubles, PhraseAndSectionStarts) {
  struct Case {
    const char* what;
    double variety;
    SectionLevel level;
    int inSec;
    double metric;
    double firstNote;  // time of the first note; the section under test starts at 10 s
    bool isDouble;
  };
  for (const Case& c :
       std::vector<Case>{{"phrase start in a high section", 0.3, SectionLevel::High, 4, 0.65, 11.0, true},
                         {"not below variety 0.3", 0.29, SectionLevel::High, 4, 0.65, 11.0, false},
                         {"only every fourth bar", 0.6, SectionLevel::High, 5, 0.65, 11.0, false},
                         {"not in mid sections", 0.6, SectionLevel::Mid, 0, 0.65, 11.0, false},
                         {"weak metric", 0.6, SectionLevel::Peak, 0, 0.45, 11.0, false},
                         {"section start within 0.6 s", 0.0, SectionLevel::High, 1, 0.25, 10.55, true},
                         {"section start a little early", 0.0, SectionLevel::Peak, 1, 0.25, 9.985, true},
                         {"section start too late", 0.0, SectionLevel::High, 1, 0.25, 10.65, false},
                         {"mid section start", 0.0, SectionLevel::Mid, 1, 0.25, 10.1, false}}) {
    SCOPED_TRACE(c.what);
    DoubleScene d = doubleScene({c.firstNote, c.firstNote + 0.5, c.firstNote + 1});
    d.a.sections = {section(0, 10, SectionLevel::Calm), section(10, 300, c.level)};
    d.grouping.bars.resize(2);
    d.grouping.bars[0].inSec = c.inSec;
    d.grouping.bars[1].inSec = c.inSec + 1;
    for (BeatSlot& s : d.slots) {
      s.sec = 1;
      s.bar = 0;
    }
    d.slots[2].bar = 1;
    d.slots[0].metric = c.metric;
    DifficultyPreset noRate = preset("Expert");
    noRate.dbl = 0;
    addDoubles(d.a, d.grouping, d.slots, d.sel, noRate, withVariety(c.variety, Style::Boxing));
    EXPECT_EQ(d.slots[0].isDouble, c.isDouble);
    EXPECT_FALSE(d.slots[1].isDouble) << "the second note of the bar is no phrase start";
  }
}

TEST(Doubles, DoublesNeedRoomAroundThem) {
  struct Case {
    double before, after;  // distance of the neighbours, s
    bool isDouble;
  };
  // Expert at variety 0.6: clear = 0.27 x 0.85 = 0.2295 s on both sides.
  for (const Case& c : std::vector<Case>{{0.23, 0.23, true}, {0.22, 0.5, false}, {0.5, 0.22, false}}) {
    DoubleScene d = doubleScene({10 - c.before, 10, 10 + c.after});
    // The middle note is the first of a high section that starts just after the first note.
    d.a.sections = {section(0, 9.7, SectionLevel::Calm), section(9.7, 300, SectionLevel::High)};
    d.a.sections[1].start = 10 - c.before + 0.03;
    DifficultyPreset noRate = preset("Expert");
    noRate.dbl = 0;
    addDoubles(d.a, d.grouping, d.slots, d.sel, noRate, withVariety(0.6, Style::Boxing));
    EXPECT_EQ(d.slots[1].isDouble, c.isDouble) << c.before << " " << c.after;
  }
}

TEST(Doubles, ParityWalkInSaberStyles) {
  struct Case {
    const char* what;
    std::vector<double> times;
    int doubleAt;
    bool impact;
    Style style;
    std::vector<double> doubles;  // times of the doubles afterwards
    std::vector<double> removed;  // times of notes taken out
  };
  const std::vector<double> three = {1.0, 1.5, 2.0, 2.5, 3.0};
  for (const Case& c : std::vector<Case>{
           {"after two singles it stays", {1.5, 2.0, 2.5, 3.0}, 2, false, Style::Flow, {2.5}, {}},
           {"after three it moves to the next note", three, 3, false, Style::Flow, {3.0}, {}},
           {"punch is a saber style too", three, 3, false, Style::Punch, {3.0}, {}},
           {"boxing never moves", three, 3, false, Style::Boxing, {2.5}, {}},
           {"an impact drops the single before it", three, 3, true, Style::Flow, {2.5}, {2.0}},
           {"a long rest resets the count", {1.0, 1.5, 2.0, 4.1, 4.6}, 3, false, Style::Flow, {4.1}, {}},
           {"no next note in time: a single", {1.0, 1.5, 2.0, 2.5, 3.1}, 3, false, Style::Flow, {}, {}}}) {
    SCOPED_TRACE(c.what);
    DoubleScene d = doubleScene(c.times);
    d.slots[c.doubleAt].isDouble = true;
    d.slots[c.doubleAt].impact = c.impact;
    addDoubles(d.a, d.grouping, d.slots, d.sel, preset("Expert"), withVariety(0.6, c.style));
    EXPECT_EQ(doubleTimes(d), c.doubles);
    std::vector<double> removed;
    for (std::size_t i = 0; i < d.slots.size(); ++i)
      if (std::find(d.sel.begin(), d.sel.end(), static_cast<int>(i)) == d.sel.end()) removed.push_back(d.slots[i].t);
    EXPECT_EQ(removed, c.removed);
  }
}

TEST(Doubles, AnImpactAfterAChainDropsTheNoteBeforeTheChain) {
  // Singles at 1.0 and 1.5, a chain of three at 2.0 / 2.15 / 2.3, its landing impact at 2.6:
  // five singles before it, so the note before the chain goes instead of a chain member.
  DoubleScene d = doubleScene({1.0, 1.5, 2.0, 2.15, 2.3, 2.6});
  for (int k = 2; k <= 4; ++k) d.slots[k].chain = 1;
  d.slots[5].isDouble = d.slots[5].impact = true;
  d.slots[5].chainLand = 1;
  addDoubles(d.a, d.grouping, d.slots, d.sel, preset("Expert"), withVariety(0.6));
  EXPECT_EQ(doubleTimes(d), std::vector<double>{2.6});
  EXPECT_EQ(d.sel, (std::vector<int>{0, 2, 3, 4, 5}));
}

// ---------------------------------------------------------------------------------------------
// Whole maps

// The flow checks that doubles, chains and sweeps must never trip.
void expectNoDoubleIssues(const MapRecord& m) {
  for (const FlowIssue& issue : checkFlow(m.notes))
    for (const char* bad :
         {"overlap", "same-hand double", "crossed double", "too many simultaneous", "doubles too close"})
      EXPECT_NE(issue.msg, bad) << issue.t;
  // Every double is two notes of the two hands on one slot.
  for (std::size_t i = 0; i < m.notes.size(); ++i) {
    const Note& n = m.notes[i];
    if (!n.isDouble) continue;
    const bool pairBefore = i > 0 && m.notes[i - 1].slot == n.slot;
    const bool pairAfter = i + 1 < m.notes.size() && m.notes[i + 1].slot == n.slot;
    EXPECT_TRUE(pairBefore != pairAfter) << "double at " << n.t;
  }
}

TEST(ChainsInMaps, SnareRollsBecomePlayedChains) {
  // One minute at 100 BPM: kick on the beats, hats between, four 8-step snare rolls.
  AnalysisRecord a = chainRecord(100, 60);
  for (analysis::Env e : {analysis::Env::Full, analysis::Env::Kick, analysis::Env::Hat, analysis::Env::Hit})
    a.envs[e].assign(a.nFrames, 0.0f);
  a.pitch.assign(a.nFrames, 0.5f);
  const auto put = [&](analysis::Env e, double t, float v) {
    a.envs[e][static_cast<std::size_t>(std::lround(t * kFps))] = v;
  };
  for (std::size_t b = 0; b + 1 < a.beatTimes.size(); ++b) {
    for (analysis::Env e : {analysis::Env::Kick, analysis::Env::Hit, analysis::Env::Full}) put(e, a.beatTimes[b], 1);
    put(analysis::Env::Hat, a.beatTimes[b] + a.beatPeriod / 2, 0.6f);
  }
  for (int land : {20, 44, 70, 90}) strikeRun(a, land, 8);
  a.sections.clear();
  for (int s = 0; s < 4; ++s) {
    analysis::Section x = section(15.0 * s, 15.0 * (s + 1), s == 0 ? SectionLevel::Mid : SectionLevel::High, 6 * s);
    x.label = s % 2 ? "B" : "A";
    x.intensity = 0.5 + 0.1 * s;
    x.layerDb.fill(-20);
    x.layerAct.fill(0.5);
    a.sections.push_back(x);
  }
  struct Case {
    double variety;
    int chains;  // round(0.4 + 1.4 variety), one a minute
  };
  for (const Case& c : std::vector<Case>{{0.6, 1}, {1.0, 2}}) {
    for (const char* style : {"flow", "punch", "boxing"}) {
      AnalysisRecord copy = a;
      for (const MapRecord& m :
           generateMaps(copy, {"Hard", "Expert", "ExpertPlus"}, {.style = style, .variety = c.variety})) {
        SCOPED_TRACE(std::string(style) + " " + m.name + " " + std::to_string(c.variety));
        std::set<int> chains;
        int members = 0;
        for (const Note& n : m.notes) {
          const BeatSlot& s = m.slots[n.slot];
          if (s.chain == 0) continue;
          chains.insert(s.chain);
          ++members;
          ASSERT_TRUE(s.sweep.has_value());
          EXPECT_TRUE(s.sweep->chain);
          EXPECT_EQ(s.sweep->len, 7) << "eight steps less the air before the landing";
        }
        EXPECT_EQ(static_cast<int>(chains.size()), c.chains);
        EXPECT_EQ(members, 7 * c.chains);
        expectNoDoubleIssues(m);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The fixture song

class ChainsDoublesOnFixture : public ::testing::Test {
 protected:
  static AnalysisRecord record() { return fixtures::sharedFixtureRecord(); }
};

const std::vector<std::string> kAll = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};

TEST_F(ChainsDoublesOnFixture, HarderMapsHaveFiguresAndEveryMapPassesTheDoubleChecks) {
  for (const char* style : {"flow", "punch", "boxing"}) {
    for (double variety : {0.6, 1.0}) {
      AnalysisRecord a = record();
      const auto maps = generateMaps(a, kAll, {.style = style, .variety = variety});
      for (const MapRecord& m : maps) {
        SCOPED_TRACE(std::string(style) + " " + m.name + " variety " + std::to_string(variety));
        int figures = 0;
        for (const Note& n : m.notes) {
          const BeatSlot& s = m.slots[n.slot];
          figures += (n.isDouble || s.chain != 0 || s.sweep.has_value()) ? 1 : 0;
        }
        if (m.diff.rank >= 5) {
          EXPECT_GT(figures, 0);
        }
        // The loud chorus opens with an impact; boxing always plays it as a double. (The saber
        // placement may still split it when one hand has rested over 2 s and the other not.)
        const auto loud = std::find_if(a.sections.begin(), a.sections.end(), [](const analysis::Section& s) {
          return s.level == SectionLevel::High || s.level == SectionLevel::Peak;
        });
        ASSERT_NE(loud, a.sections.end());
        const auto opener = std::find_if(m.notes.begin(), m.notes.end(), [&](const Note& n) {
          return m.slots[n.slot].impact && n.t >= loud->start - 0.03 && n.t <= loud->start + 0.45;
        });
        ASSERT_NE(opener, m.notes.end()) << "chorus at " << loud->start;
        if (std::string(style) == "boxing") {
          EXPECT_TRUE(opener->isDouble);
        }
        expectNoDoubleIssues(m);
      }
    }
  }
}

}  // namespace
}  // namespace nw::generator
