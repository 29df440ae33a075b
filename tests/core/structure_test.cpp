/*
 * Checks act detection, meter and bars, section boundaries, labels and ratings, first on
 * hand-built records and then on synthesised songs put through the front end. Scene writes
 * loudness, envelopes and features straight into an AnalysisRecord, so that expected values can be
 * worked out by hand, while SongScene derives them from audio. Both run computeAct,
 * computeMeterAndBars and computeSections in that order on one shared record, which carries the
 * results from stage to stage. The smaller tests call a single stage or helper with just the input
 * it needs.
 */
#include "core/analysis/structure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/front_end.h"
#include "core/signal/filters.h"
#include "core/signal/mel.h"
#include "tests/fixtures/song.h"

namespace nw::analysis {
namespace {

using signal::kFrameRate;
using signal::Matrix;

// ---------------------------------------------------------------- hand-built songs

// What one bar of a hand-built song sounds like.
struct BarStyle {
  // Also written to the chroma bin of `chord` and, times 1e-3, used as layer power, so one number
  // sets three features: 1.0 gives a power of 0.001, which is -30 dB.
  float logMel;  // every log mel band
  float loudDb;
  float kick;  // kick envelope spike on each beat
  float hat;   // constant hat envelope
  // Must be 0 to 11, because it indexes the twelve chroma columns directly.
  int chord;   // the pitch class the chroma holds
};

// At -100 dB these bars fall outside the 30 dB act window of both other styles, and the zero
// logMel leaves their chroma all zero.
const BarStyle kSilence{0.0f, -100.0f, 0.0f, 0.0f, 0};
// 12 dB below kLoud, so still inside the act window, with a quarter of its kick and hat. The
// expected intensities further down rest on these ratios.
const BarStyle kCalm{0.3f, -17.0f, 0.2f, 0.1f, 0};
const BarStyle kLoud{1.0f, -5.0f, 0.8f, 0.4f, 0};

// A record with bars of `barSeconds` and four beats each from time 0, every frame filled from
// its bar's style. Bars and meter are detected from kick spikes on the downbeats.
struct Scene {
  AnalysisRecord rec;
  Matrix chroma, logMel;
  std::vector<float> centers = signal::buildMelBank().centers;
  std::array<Series, kLayerCount> layerPow;

  // Returns pointers into this scene, so the result must not outlive it.
  StructureInputs inputs() const { return {&chroma, &logMel, &centers, &layerPow}; }

  // Fills the raw inputs and the beat grid but leaves act, meter, bars and sections to analyse().
  // 24 bars of 2 s give a duration of 47.95 s and a beat period of 0.5 s.
  Scene(const std::vector<BarStyle>& bars, double barSeconds = 2.0) {
    const int meter = 4;
    // The song ends just before a further bar would start.
    rec.duration = static_cast<double>(bars.size()) * barSeconds - 0.05;
    rec.nFrames = static_cast<int>(signal::frameCount(static_cast<std::size_t>(rec.duration * signal::kSampleRate)));
    const auto n = static_cast<std::size_t>(rec.nFrames);
    rec.beatPeriod = barSeconds / meter;
    // Runs past the duration so that the last bar gets a closing beat. With 24 bars of 2 s, beat
    // 96 at 48.0 s ends the last bar, but lies after 47.95 s and so opens no bar of its own.
    for (double t = 0; t < rec.duration + rec.beatPeriod; t += rec.beatPeriod) rec.beatTimes.push_back(t);
    chroma = Matrix(n, 12);
    logMel = Matrix(n, signal::kMelBands);
    for (Series& s : rec.envs.series) s.assign(n, 0.0f);
    rec.loud.assign(n, -100.0f);
    for (Series& p : layerPow) p.assign(n, 0.0f);
    for (std::size_t f = 0; f < n; ++f) {
      const auto b = static_cast<std::size_t>(static_cast<double>(f) / kFrameRate / barSeconds);
      // The clamp gives a frame timed past the last bar that bar's style. `bars` must not be
      // empty, since size() - 1 would wrap round.
      const BarStyle& s = bars[std::min(b, bars.size() - 1)];
      for (int k = 0; k < signal::kMelBands; ++k) logMel.at(f, static_cast<std::size_t>(k)) = s.logMel;
      chroma.at(f, static_cast<std::size_t>(s.chord)) = s.logMel;
      rec.loud[f] = s.loudDb;
      rec.envs[Env::Hat][f] = s.hat;
      for (Series& p : layerPow) p[f] = s.logMel * 1e-3f;
    }
    for (std::size_t i = 0; i < rec.beatTimes.size(); ++i) {
      // Rounds to the nearest frame; beats 0.5 s apart are about 43 frames apart.
      const auto f = static_cast<std::size_t>(std::floor(rec.beatTimes[i] * kFrameRate + 0.5));
      const auto b = static_cast<std::size_t>(i / meter);
      // The grid runs past the song, so its last beats may have no frame or no bar: beat 96 of a
      // 24-bar scene would ask for bar 24.
      if (f >= n || b >= bars.size()) continue;
      // The four beats of a bar get equal kicks, which favour no beat as its first. The Hit spike
      // below makes that difference.
      rec.envs[Env::Kick][f] = bars[b].kick;
      if (i % meter == 0) rec.envs[Env::Hit][f] = 1.0f;  // the downbeats carry the accent
    }
  }

  // The order matters: sections are built from the bars, and those come from the meter stage.
  // Without a `meter` argument the meter has to be detected from the accents.
  void analyse(std::optional<int> meter = std::nullopt) {
    computeAct(rec);
    computeMeterAndBars(rec, inputs(), meter);
    computeSections(rec, inputs());
  }
};

// Expands runs into single bars: {{kCalm, 8}, {kLoud, 8}} gives 16 bars, calm in 0 to 7 and loud
// in 8 to 15. Counts must not be negative, as they are cast to an unsigned size.
std::vector<BarStyle> repeatBars(std::initializer_list<std::pair<BarStyle, int>> runs) {
  std::vector<BarStyle> bars;
  for (const auto& [style, count] : runs) bars.insert(bars.end(), static_cast<std::size_t>(count), style);
  return bars;
}

struct SectionShape {
  // Half-open range: 0 and 8 mean bars 0 to 7.
  int startBar, endBar;
  std::string label, level;
};

void expectShapes(const AnalysisRecord& rec, const std::vector<SectionShape>& want) {
  // A wrong count leaves this helper before `want` and the sections are indexed side by side, but
  // the calling test carries on.
  ASSERT_EQ(rec.sections.size(), want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    const Section& s = rec.sections[k];
    EXPECT_EQ(s.startBar, want[k].startBar) << "section " << k;
    EXPECT_EQ(s.endBar, want[k].endBar) << "section " << k;
    EXPECT_EQ(s.label, want[k].label) << "section " << k;
    EXPECT_EQ(levelName(s.level), want[k].level) << "section " << k;
    // Section times must be exactly those of the bars at their edges. The last bar is endBar - 1
    // because endBar is exclusive.
    EXPECT_DOUBLE_EQ(s.start, rec.bars[static_cast<std::size_t>(s.startBar)].start);
    EXPECT_DOUBLE_EQ(s.end, rec.bars[static_cast<std::size_t>(s.endBar - 1)].end);
  }
}

TEST(StructureSections, CalmLoudCalmGivesThreeSectionsLabelledABA) {
  Scene scene(repeatBars({{kCalm, 8}, {kLoud, 8}, {kCalm, 8}}));
  scene.analyse();
  const AnalysisRecord& rec = scene.rec;
  EXPECT_EQ(rec.meter, 4);
  EXPECT_EQ(rec.downPhase, 0);
  ASSERT_EQ(rec.bars.size(), 24u);
  // The loud part leads in loudness, drums and hats, so it scores 0.6 + 0.28 + 0.12 = 1.0, a peak.
  // The calm parts score about 0.19, well under the 0.42 that "mid" needs.
  expectShapes(rec, {{0, 8, "A", "calm"}, {8, 16, "B", "peak"}, {16, 24, "A", "calm"}});
  // calm: 0.6 · (1 - 12/14) + 0.28 · 0.25 + 0.12 · 0.25, give or take the neighbour's frame at each end
  EXPECT_NEAR(rec.sections[0].intensity, 0.6 / 7 + 0.07 + 0.03, 0.015);
  EXPECT_NEAR(rec.sections[1].intensity, 1.0, 1e-9);
  EXPECT_NEAR(rec.sections[1].loud, -5.0, 0.01);
  EXPECT_NEAR(rec.sections[1].hats, 0.4, 0.01);
  // kLoud's layer power is 1.0 · 1e-3, and 10 · log10(0.001) is -30.
  EXPECT_NEAR(rec.sections[1].layerDb[0], -30.0, 0.01);
  // Intensity rises by about 0.81 from section 0 to section 1, which marks the quieter one as
  // buildup and the louder one as drop. Section 2 follows a fall and has no successor, so it gets
  // neither flag.
  EXPECT_TRUE(rec.sections[0].buildup);
  EXPECT_TRUE(rec.sections[1].drop);
  EXPECT_FALSE(rec.sections[1].buildup);
  EXPECT_FALSE(rec.sections[2].buildup);
  EXPECT_FALSE(rec.sections[2].drop);
  // The preview starts with the loud section, at bar 8.
  EXPECT_DOUBLE_EQ(rec.preview, rec.bars[8].start);
}

TEST(StructureSections, LeadingSilenceOpensTheActSection) {
  Scene scene(repeatBars({{kSilence, 2}, {kCalm, 8}, {kLoud, 8}, {kCalm, 8}}));
  scene.analyse();
  const AnalysisRecord& rec = scene.rec;
  // Two silent bars of 2 s put the act at the first frame from 4.0 s on. No frame falls exactly
  // there, so the start is a little later, by less than the tolerance of one and a half frames.
  EXPECT_NEAR(rec.actStart, 4.0, 1.5 / kFrameRate);
  EXPECT_GT(rec.actStart, 4.0);
  // The act ends at the time of the last frame, not at the duration, since the closing calm bars
  // are still within 30 dB of the loudest.
  EXPECT_DOUBLE_EQ(rec.actEnd, (rec.nFrames - 1) / kFrameRate);
  // Silence takes label A for itself, so the two calm parts share B and the loud one gets C. With
  // no kick or hats and its loudness clamped at 0, the silent part rates calm.
  expectShapes(rec, {{0, 2, "A", "calm"}, {2, 10, "B", "calm"}, {10, 18, "C", "peak"}, {18, 26, "B", "calm"}});
  // The loud section starts at bar 10, and 10 · 2 s = 20 s.
  EXPECT_DOUBLE_EQ(rec.preview, 20.0);
}

TEST(StructureSections, FewBarsMakeOneSectionPlusTheActStart) {
  struct Case {
    std::vector<BarStyle> bars;
    std::vector<SectionShape> want;
  };
  // Under five bars a change of style makes no cut, so two calm and two loud bars stay one
  // section. A late act start still cuts, even at bar 1, right beside the start of the song.
  const std::vector<Case> cases = {
      // A lone section is its own loudest, busiest one.
      {repeatBars({{kCalm, 4}}), {{0, 4, "A", "peak"}}},
      {repeatBars({{kCalm, 2}, {kLoud, 2}}), {{0, 4, "A", "peak"}}},
      {repeatBars({{kSilence, 2}, {kCalm, 2}}), {{0, 2, "A", "calm"}, {2, 4, "B", "peak"}}},
      {repeatBars({{kSilence, 1}, {kCalm, 3}}), {{0, 1, "A", "calm"}, {1, 4, "B", "peak"}}},
  };
  for (const Case& c : cases) {
    Scene scene(c.bars);
    scene.analyse();
    expectShapes(scene.rec, c.want);
  }
}

TEST(StructureSections, SectionsCoverTheBarsWithoutGaps) {
  std::vector<BarStyle> bars;
  // Loud in bars 7 to 13, 28 to 34 and 49 to 55, and calm with a chord that changes from bar to
  // bar elsewhere. Blocks of seven keep the seams off a regular four-bar phrase.
  for (int k = 0; k < 60; ++k)
    bars.push_back((k / 7) % 3 == 1 ? kLoud : BarStyle{kCalm.logMel, kCalm.loudDb, 0.2f, 0.1f, k % 4});
  Scene scene(bars);
  scene.analyse();
  const AnalysisRecord& rec = scene.rec;
  ASSERT_FALSE(rec.sections.empty());
  EXPECT_EQ(rec.sections.front().startBar, 0);
  EXPECT_EQ(rec.sections.back().endBar, static_cast<int>(rec.bars.size()));
  for (std::size_t k = 1; k < rec.sections.size(); ++k) {
    EXPECT_EQ(rec.sections[k].startBar, rec.sections[k - 1].endBar);
    // Boundaries lie at least 8 s apart, which is four bars of 2 s. This compares section starts,
    // so the length of the last section is not covered.
    EXPECT_GE(rec.sections[k].startBar - rec.sections[k - 1].startBar, 4) << "spacing";
  }
}

TEST(StructureSections, NoBarsGiveNoSectionsAndADefaultPreview) {
  // Supplies feature matrices of a valid size, while the bars stay empty because the meter stage
  // is not run.
  Scene empty({kCalm});
  empty.rec.bars.clear();
  empty.rec.duration = 10.0;
  computeSections(empty.rec, empty.inputs());
  EXPECT_TRUE(empty.rec.sections.empty());
  EXPECT_DOUBLE_EQ(empty.rec.preview, 3.0);
}

// ---------------------------------------------------------------- act

TEST(StructureAct, ActSpansFramesWithin30DbOfTheLoudest) {
  struct Case {
    Series loud;
    double start, end;  // frames
  };
  // In the first case the loudest frame is 0 dB, so the limit is -30: frame 2 at -29 is in and
  // frame 5 at -31 is out, which leaves frames 2 to 4.
  const std::vector<Case> cases = {
      {{-100, -100, -29, 0, -10, -31, -100}, 2, 4},
      {{-100, -100, -100}, 0, 2},  // all equal: all inside
      {{}, 0, -1},                 // none: 0 and the duration
  };
  for (const Case& c : cases) {
    AnalysisRecord rec;
    rec.duration = 7.0;
    rec.loud = c.loud;
    computeAct(rec);
    EXPECT_DOUBLE_EQ(rec.actStart, c.start / kFrameRate);
    // A negative `end` marks the case with no loudness frames, where the act end falls back to the
    // duration.
    EXPECT_DOUBLE_EQ(rec.actEnd, c.end < 0 ? 7.0 : c.end / kFrameRate);
  }
}

// ---------------------------------------------------------------- meter, downbeats, bars

TEST(StructureMeter, ChromaProfileIsUnitLengthOverTheFramesInTheSpan) {
  Matrix chroma(10, 12);
  // 3 and 4 form a 3-4-5 triangle, so scaling to unit length gives 0.6 and 0.8 whether the frames
  // are summed or averaged.
  for (std::size_t f = 2; f <= 4; ++f) {
    chroma.at(f, 0) = 3.0f;
    chroma.at(f, 4) = 4.0f;
  }
  chroma.at(5, 7) = 100.0f;  // frame 5 lies past ceil(t1 · rate) = 5
  // The span starts before the song, so the first frame has to clamp to 0. Frames 0 to 4 are then
  // read.
  const Chroma12 p = chromaProfile(chroma, -1.0, 4.5 / kFrameRate);
  EXPECT_NEAR(p[0], 0.6, 1e-12);
  EXPECT_NEAR(p[4], 0.8, 1e-12);
  EXPECT_EQ(p[7], 0.0);
  // These frames hold no energy, so the profile must stay at zero instead of dividing by a zero
  // length.
  const Chroma12 none = chromaProfile(chroma, 6.2 / kFrameRate, 9.0 / kFrameRate);
  for (double v : none) EXPECT_EQ(v, 0.0);
}

TEST(StructureMeter, BestBarPhaseCountsOnlyBeatsInsideTheAct) {
  std::vector<double> times, evidence;
  for (int i = 0; i < 16; ++i) {
    times.push_back(i * 0.5);
    // Beats 1, 5, 9 and 13 stand out at 2.0 against 1.0, which makes phase 1 the right answer.
    evidence.push_back(i % 4 == 1 ? 2.0 : 1.0);
  }
  evidence[0] = 50.0;  // a loud thing before the act
  // The act starts at 0.25 s, after beat 0 and before beat 1 at 0.5 s, so the value of 50 is not
  // counted. The beats in phase then average 2.0 and the others 1.0, a contrast of 1.0.
  const BarPhase inAct = bestBarPhase(evidence, times, 4, 0.25, 100.0);
  EXPECT_EQ(inAct.phase, 1);
  EXPECT_NEAR(inAct.contrast, 1.0, 1e-12);
  // With beat 0 inside the act, phase 0 averages (50 + 1 + 1 + 1) / 4 = 13.25 and wins over the
  // 2.0 of phase 1.
  EXPECT_EQ(bestBarPhase(evidence, times, 4, 0.0, 100.0).phase, 0);
  const BarPhase flat = bestBarPhase(std::vector<double>(16, 1.0), times, 3, 0.0, 100.0);
  EXPECT_EQ(flat.phase, 0);  // equal contrasts: the lowest phase
  EXPECT_EQ(flat.contrast, 0.0);
}

// Beats every 0.5 s from 0; kick spikes every `accentEvery` beats from `accentPhase`.
AnalysisRecord accentRecord(int accentEvery, int accentPhase, double duration = 12.2) {
  AnalysisRecord rec;
  rec.duration = duration;
  rec.nFrames = static_cast<int>(signal::frameCount(static_cast<std::size_t>(duration * signal::kSampleRate)));
  rec.beatPeriod = 0.5;
  for (double t = 0; t <= duration + 0.5; t += 0.5) rec.beatTimes.push_back(t);
  // The other envelopes stay at zero, so the kick spikes are the one accent in the record.
  for (Series& s : rec.envs.series) s.assign(static_cast<std::size_t>(rec.nFrames), 0.0f);
  for (std::size_t i = static_cast<std::size_t>(accentPhase); i < rec.beatTimes.size();
       i += static_cast<std::size_t>(accentEvery)) {
    const auto f = static_cast<std::size_t>(std::floor(rec.beatTimes[i] * kFrameRate + 0.5));
    // The grid runs past the duration, so its last beats may have no frame to carry a spike.
    if (f < rec.envs[Env::Kick].size()) rec.envs[Env::Kick][f] = 1.0f;
  }
  // The act is set by hand to the whole song, because computeAct is not run on this record and
  // `loud` is left unfilled.
  rec.actStart = 0;
  rec.actEnd = duration;
  return rec;
}

TEST(StructureMeter, MeterAndPhaseFromAccentsOrRequest) {
  struct Case {
    int accentEvery, accentPhase;
    std::optional<int> requested;
    // A downPhase of -1 means the phase is not checked: when the requested meter disagrees with
    // the accents they fall on changing beats of the bar, as beats 1, 5 and 9 do on 1, 2 and 0 in
    // three.
    int meter, downPhase;
  };
  // A request overrides the accents, except that 0 counts as no request and the meter is detected.
  // Accents on beats 3, 7, 11 asked for in two fall on odd beats, hence phase 1.
  for (const Case c : {Case{4, 1, std::nullopt, 4, 1}, Case{3, 2, std::nullopt, 3, 2}, Case{4, 3, std::nullopt, 4, 3},
                       Case{4, 1, 3, 3, -1}, Case{3, 2, 4, 4, -1}, Case{3, 2, 3, 3, 2}, Case{4, 3, 6, 6, 3},
                       Case{4, 3, 2, 2, 1}, Case{4, 1, 0, 4, 1}}) {
    // The frame count depends on the duration alone, so any accent pattern gives the right size.
    // The chroma stays zero, so harmony favours no beat.
    Matrix chroma(static_cast<std::size_t>(accentRecord(4, 0).nFrames), 12);
    AnalysisRecord rec = accentRecord(c.accentEvery, c.accentPhase);
    // Passes just the chroma, so the meter stage must not read the other three inputs.
    computeMeterAndBars(rec, {&chroma, nullptr, nullptr, nullptr}, c.requested);
    const std::string name = "accent " + std::to_string(c.accentEvery) + "/" + std::to_string(c.accentPhase) +
                             " requested " + (c.requested ? std::to_string(*c.requested) : "none");
    EXPECT_EQ(rec.meter, c.meter) << name;
    if (c.downPhase >= 0) {
      EXPECT_EQ(rec.downPhase, c.downPhase) << name;
    }
    EXPECT_LT(rec.downPhase, rec.meter) << name;
    ASSERT_FALSE(rec.bars.empty()) << name;
    for (std::size_t k = 0; k < rec.bars.size(); ++k) {
      // Bars follow each other at exactly `meter` beats from the first downbeat: phase 2 in three
      // gives beats 2, 5, 8.
      EXPECT_EQ(rec.bars[k].beat, rec.downPhase + static_cast<int>(k) * rec.meter) << name;
      EXPECT_DOUBLE_EQ(rec.bars[k].start, rec.beatTimes[static_cast<std::size_t>(rec.bars[k].beat)]);
    }
    EXPECT_LE(rec.bars.back().start, rec.duration) << name;
  }
}

TEST(StructureMeter, ThreeBeatsMustClearlyWin) {
  struct Case {
    double c3, c4;
    int meter;
  };
  // Against 0.4 a contrast of 0.5 for three is not enough, but 0.55 is. When four scores 0 or
  // less, three still needs more than 0.05. Ties go to four.
  for (const Case c : {Case{0.5, 0.4, 4}, Case{0.55, 0.4, 3}, Case{0.05, 0.0, 4}, Case{0.06, 0.0, 3},
                       Case{0.06, -0.5, 3}, Case{-0.1, -0.5, 4}, Case{0.0, 0.0, 4}})
    EXPECT_EQ(meterFromContrasts(c.c3, c.c4), c.meter) << c.c3 << " vs " << c.c4;
}

TEST(StructureMeter, BarsStopAtTheDurationAndTheLastEndsOneBeatPastTheGrid) {
  // Longer than any of the three records below, so one matrix serves them all.
  Matrix chroma(2000, 12);
  AnalysisRecord rec = accentRecord(4, 0, 12.2);
  // Leaves beats 0 to 22. Bar 5 starts at beat 20 and would end at beat 24, so its end has to be
  // made up from the last beat plus one beat period.
  rec.beatTimes.resize(23);  // beats 0 .. 11 s
  computeMeterAndBars(rec, {&chroma, nullptr, nullptr, nullptr}, 4);
  ASSERT_EQ(rec.bars.size(), 6u);  // bars at beats 0, 4, ..., 20
  EXPECT_DOUBLE_EQ(rec.bars[4].end, 10.0);
  EXPECT_DOUBLE_EQ(rec.bars[5].end, 11.0 + 0.5);  // beat 24 does not exist

  // The grid reaches 10.0 s, beat 20, which is past 9.9 s. That beat may close the bar at 8.0 s
  // but not open another.
  AnalysisRecord past = accentRecord(4, 0, 9.9);  // beats run past the end of the song
  computeMeterAndBars(past, {&chroma, nullptr, nullptr, nullptr}, 4);
  ASSERT_EQ(past.bars.size(), 5u);  // the bar at 10 s starts after the song
  EXPECT_DOUBLE_EQ(past.bars.back().start, 8.0);

  // The limit is inclusive: a start at 10.0 s is not after a duration of 10.0 s, so there is one
  // bar more than with 9.9 s.
  AnalysisRecord exact = accentRecord(4, 0, 10.0);  // a bar starting at the very end still counts
  computeMeterAndBars(exact, {&chroma, nullptr, nullptr, nullptr}, 4);
  ASSERT_EQ(exact.bars.size(), 6u);
  EXPECT_DOUBLE_EQ(exact.bars.back().start, 10.0);
}

// ---------------------------------------------------------------- novelty and boundaries

TEST(StructureBoundaries, NoveltyPeaksAtTheSeamOfTwoBlocks) {
  // A bar-by-bar similarity matrix, row by row: bars 0 to 7 and 8 to 15 match within their own
  // block (1) and are opposite across blocks (-1).
  const int n = 16;
  std::vector<double> sim(static_cast<std::size_t>(n * n));
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) sim[static_cast<std::size_t>(i * n + j)] = ((i < 8) == (j < 8)) ? 1.0 : -1.0;
  const std::vector<double> nov = noveltyCurve(sim, n);
  // At the seam every kernel cell agrees with the checkerboard: the novelty is the sum of the
  // whole Gaussian, (2 · Σ_{a=0..3} exp(-(a + 0.5)² / 11.52))².
  double half = 0.0;
  // The kernel reaches four bars to either side, at offsets 0.5 to 3.5. `half` sums one side in
  // one dimension, so (2 · half)² covers the 8 by 8 cells.
  for (int a = 0; a < 4; ++a) half += std::exp(-(a + 0.5) * (a + 0.5) / 11.52);
  EXPECT_NEAR(nov[8], 4 * half * half, 1e-9);
  for (int i = 0; i < n; ++i)
    if (i != 8) {
      EXPECT_LT(nov[static_cast<std::size_t>(i)], nov[8]) << i;
    }
  // Inside a uniform block the checkerboard cancels.
  EXPECT_NEAR(nov[4], 0.0, 1e-9);
  for (double v : nov) EXPECT_GE(v, 0.0);
}

// A flat curve at `base` with single bars overwritten. The bars must lie in 0 to n - 1, as they
// are not checked.
std::vector<double> noveltyWithPeaks(int n, std::initializer_list<std::pair<int, double>> peaks, double base = 0.1) {
  std::vector<double> nov(static_cast<std::size_t>(n), base);
  for (const auto& [bar, v] : peaks) nov[static_cast<std::size_t>(bar)] = v;
  return nov;
}

TEST(StructureBoundaries, CandidatesSpacingPhraseWeightAndActStart) {
  struct Case {
    const char* name;
    std::vector<double> novelty;
    int actBar;
    // Turns the 8 s minimum spacing into bars: 0.5 gives bars of 2 s and a gap of 4 bars, 0.25
    // gives bars of 1 s and a gap of 8.
    double beatPeriod;  // meter 4
    std::vector<int> bounds;
  };
  // Bars 8 and 11 are too close to keep both. Counted from bar 0, bar 8 falls on a phrase start
  // and wins with 0.8 against 1.0. With the act at bar 3, bar 11 is the one eight bars in, and it
  // wins with 0.8 instead.
  const std::vector<Case> cases = {
      {"one clear peak", noveltyWithPeaks(16, {{8, 3.0}}), 0, 0.5, {0, 8, 16}},
      // Bar 3 is far from bar 12 but not a local peak: bar 1 beside it is higher.
      {"a stronger neighbour hides a peak", noveltyWithPeaks(24, {{1, 5.0}, {3, 2.0}, {12, 3.0}}), 0, 0.5, {0, 12, 24}},
      {"too close: the phrase-weighted score decides", noveltyWithPeaks(24, {{8, 0.8}, {11, 1.0}}), 0, 0.5, {0, 8, 24}},
      {"far enough apart: both", noveltyWithPeaks(24, {{8, 3.0}, {12, 2.0}}), 0, 0.5, {0, 8, 12, 24}},
      {"8 s spacing in short bars", noveltyWithPeaks(24, {{8, 3.0}, {14, 2.0}}), 0, 0.25, {0, 8, 24}},
      {"the act start adds a boundary", noveltyWithPeaks(24, {{8, 3.0}}), 3, 0.5, {0, 3, 8, 24}},
      {"unless one lies within 2 bars", noveltyWithPeaks(24, {{8, 3.0}}), 7, 0.5, {0, 8, 24}},
      {"no candidates near the ends", noveltyWithPeaks(24, {{1, 3.0}, {22, 3.0}}), 0, 0.5, {0, 24}},
      {"fewer than five bars", noveltyWithPeaks(4, {{2, 3.0}}), 0, 0.5, {0, 4}},
      {"fewer than five bars, late act", noveltyWithPeaks(4, {{2, 3.0}}), 2, 0.5, {0, 2, 4}},
      {"five bars: the middle may cut", noveltyWithPeaks(5, {{2, 3.0}}), 0, 0.5, {0, 2, 5}},
      // mean + 0.25 · deviation is 0.646 with the small peak at 0.5 and 0.659 with it at 0.7.
      {"a peak below the threshold", noveltyWithPeaks(16, {{4, 0.5}, {12, 5.0}}, 0.0), 0, 0.5, {0, 12, 16}},
      {"a peak above the threshold", noveltyWithPeaks(16, {{4, 0.7}, {12, 5.0}}, 0.0), 0, 0.5, {0, 4, 12, 16}},
      {"phrase weights score from the act start", noveltyWithPeaks(24, {{8, 1.0}, {11, 0.8}}), 3, 0.5, {0, 3, 11, 24}},
  };
  for (const Case& c : cases) EXPECT_EQ(sectionBoundaries(c.novelty, c.actBar, 4, c.beatPeriod), c.bounds) << c.name;
}

// ---------------------------------------------------------------- labels and rating

TEST(StructureLabels, LettersWrapAfterZ) {
  EXPECT_EQ(labelLetter(0), "A");
  EXPECT_EQ(labelLetter(25), "Z");
  EXPECT_EQ(labelLetter(26), "A");
  EXPECT_EQ(labelLetter(27), "B");

  // 27 mutually orthogonal sections: the 27th new label is "A" again.
  std::vector<std::vector<double>> vectors(27, std::vector<double>(27, 0.0));
  // Unit vectors on different axes have cosine 0, so no section matches an earlier one and each
  // takes the next letter.
  for (std::size_t k = 0; k < 27; ++k) vectors[k][k] = 1.0;
  const std::vector<std::string> labels = sectionLabels(vectors);
  EXPECT_EQ(labels[0], "A");
  EXPECT_EQ(labels[25], "Z");
  // Once the letters wrap, sections 0 and 26 share "A" though they are not alike, so equal labels
  // prove likeness only within the first 26.
  EXPECT_EQ(labels[26], "A");
}

TEST(StructureLabels, AlikeSectionsShareTheFirstMatchingLabel) {
  struct Case {
    const char* name;
    std::vector<std::vector<double>> vectors;
    std::vector<std::string> labels;
  };
  // In the 0.86 case the third vector has a negative sine to turn it away from the second, with a
  // cosine of about 0.45, so it cannot pick up "A" that way. Zero vectors have no direction and
  // match nothing, not even each other.
  const std::vector<Case> cases = {
      {"A B A", {{1, 0}, {0, 1}, {1, 0.1}}, {"A", "B", "A"}},
      {"A B C B A", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0.2}, {1, 0.1, 0}}, {"A", "B", "C", "B", "A"}},
      {"0.86 is alike, 0.84 is not",
       {{1, 0}, {0.86, std::sqrt(1 - 0.86 * 0.86)}, {0.84, -std::sqrt(1 - 0.84 * 0.84)}},
       {"A", "A", "B"}},
      // 0° and 40° differ (cos 0.77); 20° is alike to both and takes the first one's label.
      {"the first earlier match wins",
       {{1, 0}, {std::cos(0.698), std::sin(0.698)}, {std::cos(0.349), std::sin(0.349)}},
       {"A", "B", "A"}},
      {"zero vectors are alike to nothing", {{0, 0}, {0, 0}}, {"A", "B"}},
  };
  for (const Case& c : cases) EXPECT_EQ(sectionLabels(c.vectors), c.labels) << c.name;
}

TEST(SectionRating, LevelThresholds) {
  // The lower limits 0.82, 0.64 and 0.42 belong to the higher level; just below them the next
  // level down applies.
  const std::pair<double, const char*> cases[] = {{1.0, "peak"},   {0.82, "peak"}, {0.8199, "high"}, {0.64, "high"},
                                                  {0.6399, "mid"}, {0.42, "mid"},  {0.4199, "calm"}, {0.0, "calm"}};
  for (const auto& [intensity, level] : cases) EXPECT_EQ(levelName(levelOf(intensity)), level) << intensity;
}

// Sets `end` alone, so `seconds` is the length as long as `start` defaults to 0. The default of 16
// s is short enough for the buildup flag.
Section rated(double loud, double drums, double hats, double seconds = 16.0) {
  Section s;
  s.loud = loud;
  s.drums = drums;
  s.hats = hats;
  s.end = seconds;
  return s;
}

TEST(SectionRating, IntensityBlendsRelativeLoudnessDrumsAndHats) {
  std::vector<Section> one = {rated(-30, 0, 0)};
  rateSections(one);
  EXPECT_DOUBLE_EQ(one[0].intensity, 0.6);  // alone it is the loudest; no drums count as 0 of 1
  EXPECT_EQ(levelName(one[0].level), "mid");
  EXPECT_FALSE(one[0].buildup);
  EXPECT_FALSE(one[0].drop);

  // Loudness scales as 1 - (loudest - loud) / 14, so -7 gives 0.5 and -3.5 gives 0.75. Drums and
  // hats are divided by the song's greatest, 2.0 and 1.0. The last section therefore reaches 0.45
  // + 0.4 = 0.85, still a peak.
  std::vector<Section> s = {rated(-7, 1.0, 0.5), rated(0, 2.0, 1.0), rated(-20, 0, 0), rated(-3.5, 2.0, 1.0)};
  rateSections(s);
  EXPECT_NEAR(s[0].intensity, 0.6 * 0.5 + 0.28 * 0.5 + 0.12 * 0.5, 1e-12);
  EXPECT_NEAR(s[1].intensity, 1.0, 1e-12);
  EXPECT_NEAR(s[2].intensity, 0.0, 1e-12);  // 20 dB down: relative loudness clamps at 0
  EXPECT_NEAR(s[3].intensity, 0.6 * 0.75 + 0.4, 1e-12);
  EXPECT_EQ(s[0].level, SectionLevel::Mid);
  EXPECT_EQ(s[1].level, SectionLevel::Peak);
  EXPECT_EQ(s[2].level, SectionLevel::Calm);
  EXPECT_EQ(s[3].level, SectionLevel::Peak);
}

TEST(SectionRating, BuildupAndDropFlags) {
  struct Case {
    const char* name;
    double loudA, loudB;  // two sections, no drums or hats: intensity 0.6 · rel
    double secondsA;
    // Buildup belongs to the section before a rise, drop to the one after it. The cases put the
    // buildup limit between 0.11 and 0.13 and the drop limit between 0.17 and 0.19. A first
    // section of 40 s loses its buildup, but the drop after it stays.
    bool buildupA, dropB;
  };
  // A rise of d in intensity needs a loudness step of d · 14 / 0.6 dB.
  for (const Case c : {Case{"rise of 0.13", -0.13 * 14 / 0.6, 0, 16, true, false},
                       Case{"rise of 0.11", -0.11 * 14 / 0.6, 0, 16, false, false},
                       Case{"rise of 0.19", -0.19 * 14 / 0.6, 0, 16, true, true},
                       Case{"rise of 0.17", -0.17 * 14 / 0.6, 0, 16, true, false},
                       Case{"long section before a rise", -0.3 * 14 / 0.6, 0, 40, false, true},
                       Case{"a fall", 0, -0.3 * 14 / 0.6, 16, false, false}}) {
    std::vector<Section> s = {rated(c.loudA, 0, 0, c.secondsA), rated(c.loudB, 0, 0)};
    rateSections(s);
    EXPECT_EQ(s[0].buildup, c.buildupA) << c.name;
    EXPECT_EQ(s[1].drop, c.dropB) << c.name;
    // The first section has nothing before it to rise from, and the last has nothing after it to
    // lead up to.
    EXPECT_FALSE(s[0].drop) << c.name;
    EXPECT_FALSE(s[1].buildup) << c.name;
  }
}

// ---------------------------------------------------------------- synthesised songs

// The front end run on a synthesised song, with the song's true beats extended over the whole
// song as the tempo stage would give them.
struct SongScene {
  fixtures::SynthSong song;
  Spectrum spec;
  HarmonicPercussive hp;
  LayerFeatures lf;
  AnalysisRecord rec;
  // An index into rec.beatTimes, which also holds the beats added before the song's first one, and
  // not into song.beatTimes.
  int firstDownbeatIndex = 0;

  StructureInputs inputs() const { return {&spec.chroma, &lf.logMel, &spec.centers, &lf.layerPow}; }
};

// Filters both channels, runs the front end and copies its envelopes and loudness into the record,
// then runs the three structure stages. Tempo and beats come from the song itself, so a failure
// here does not come from beat tracking.
std::unique_ptr<SongScene> analyseSong(const fixtures::SongSpec& songSpec, std::optional<int> meter = std::nullopt) {
  auto s = std::make_unique<SongScene>();
  s->song = fixtures::synthesizeSong(songSpec);
  const Series left = signal::biquadFilter2(s->song.left, signal::FilterKind::HighPass, 50.0);
  const Series right = signal::biquadFilter2(s->song.right, signal::FilterKind::HighPass, 50.0);
  s->spec = spectralFrontEnd(left, &right);
  s->hp = separateHarmonicPercussive(s->spec.mel);
  computeLayerFeatures(s->spec, s->hp, s->lf);

  AnalysisRecord& rec = s->rec;
  rec.duration = static_cast<double>(s->song.left.size()) / signal::kSampleRate;
  rec.nFrames = s->spec.nFrames;
  rec.envs = s->lf.envs;
  rec.loud = s->lf.loud;
  rec.beatPeriod = 60.0 / songSpec.bpm;
  std::vector<double> before;
  // Steps back from the first true beat to the start of the song. The small negative limit keeps a
  // beat that rounding puts just below 0.
  for (double t = s->song.beatTimes.front() - rec.beatPeriod; t >= -0.01; t -= rec.beatPeriod) before.push_back(t);
  // The added beats were collected backwards, so they are reversed to keep beatTimes ascending. At
  // 120 BPM with a first beat at 2.0 s, 1.5, 1.0, 0.5, 0 becomes 0 to 1.5.
  rec.beatTimes.assign(before.rbegin(), before.rend());
  // Four added beats and one pickup beat put the first downbeat at index 5.
  s->firstDownbeatIndex = static_cast<int>(before.size()) + songSpec.pickupBeats;
  rec.beatTimes.insert(rec.beatTimes.end(), s->song.beatTimes.begin(), s->song.beatTimes.end());
  while (rec.beatTimes.back() < rec.duration) rec.beatTimes.push_back(rec.beatTimes.back() + rec.beatPeriod);

  computeAct(rec);
  computeMeterAndBars(rec, s->inputs(), meter);
  computeSections(rec, s->inputs());
  return s;
}

// The end is exclusive, so a time on a seam belongs to the later section. Gives null outside the
// sections; the pointer is valid as long as rec.sections is unchanged.
const Section* sectionAt(const AnalysisRecord& rec, double t) {
  for (const Section& s : rec.sections)
    if (s.start <= t && t < s.end) return &s;
  return nullptr;
}

TEST(StructureSong, FindsMeterAndFirstDownbeat) {
  struct Case {
    double bpm;
    int meter, pickup;
    double leadSilence;
  };
  for (const Case c : {Case{126, 4, 1, 0.3}, Case{120, 3, 2, 0.3}, Case{100, 4, 3, 2.0}, Case{140, 3, 0, 1.0}}) {
    fixtures::SongSpec spec;
    spec.bpm = c.bpm;
    spec.meter = c.meter;
    spec.pickupBeats = c.pickup;
    spec.leadSilence = c.leadSilence;
    spec.sections = {{8, false}, {8, true}, {8, false}};
    const auto s = analyseSong(spec);
    const std::string name = std::to_string(c.meter) + "/4 at " + std::to_string(static_cast<int>(c.bpm)) +
                             " with a pickup of " + std::to_string(c.pickup);
    EXPECT_EQ(s->rec.meter, c.meter) << name;
    // Beats added before the song can push the first downbeat beyond the first bar, while
    // downPhase stays below the meter: index 6 in four is phase 2.
    EXPECT_EQ(s->rec.downPhase, s->firstDownbeatIndex % c.meter) << name;
  }
}

TEST(StructureSong, CalmLoudSectionsLevelsLabelsActAndPreview) {
  fixtures::SongSpec spec;
  spec.leadSilence = 2.0;
  spec.sections = {{8, false}, {8, true}, {8, false}, {8, true}};
  const auto s = analyseSong(spec);
  const AnalysisRecord& rec = s->rec;
  const fixtures::SynthSong& song = s->song;
  const double bar = 4 * rec.beatPeriod;

  // The quiet pickup may or may not clear the 30 dB window; the first downbeat does.
  EXPECT_GT(rec.actStart, spec.leadSilence - 0.05);
  EXPECT_LT(rec.actStart, song.downbeats[0] + 0.1);

  // Each true boundary needs a detected start within one bar. Extra boundaries in between do not
  // fail this check.
  for (const fixtures::SectionTruth& truth : song.sections) {
    double nearest = 1e9;
    for (const Section& sec : rec.sections) nearest = std::min(nearest, std::fabs(sec.start - truth.start));
    EXPECT_LE(nearest, bar + 1e-9) << "boundary at " << truth.start;
  }

  // Downbeats 4, 12 and 20 lie in the middle of the first three eight-bar sections, so a boundary
  // that is a bar off still leaves the right section at these times.
  const Section* calm1 = sectionAt(rec, song.downbeats[4]);
  const Section* loud1 = sectionAt(rec, song.downbeats[12]);
  const Section* calm2 = sectionAt(rec, song.downbeats[20]);
  // Stops the test before a null section is dereferenced below.
  ASSERT_TRUE(calm1 && loud1 && calm2);
  EXPECT_EQ(calm1->label, calm2->label);
  EXPECT_NE(calm1->label, loud1->label);
  EXPECT_GT(loud1->intensity, calm1->intensity + 0.2);
  EXPECT_GT(loud1->intensity, calm2->intensity + 0.2);
  EXPECT_GT(loud1->loud, calm1->loud);
  EXPECT_GT(loud1->drums, calm1->drums);
  EXPECT_GT(loud1->hats, calm1->hats);
  EXPECT_TRUE(isLoud(loud1->level)) << levelName(loud1->level);
  // The preview should open the first loud section, with the same one-bar tolerance as the
  // boundaries.
  EXPECT_NEAR(rec.preview, song.sections[1].start, bar + 1e-9);
}

}  // namespace
}  // namespace nw::analysis
