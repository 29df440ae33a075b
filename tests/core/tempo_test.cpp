#include "core/analysis/tempo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "core/analysis/analyze.h"
#include "core/signal/frames.h"
#include "tests/fixtures/song.h"

namespace nw::analysis {
namespace {

using signal::kFrameRate;

// Times of clicks whose tempo moves linearly from bpm0 (first beat) to bpm1 (last beat).
std::vector<double> clickTimes(double first, double bpm0, double bpm1, double until) {
  std::vector<double> t;
  const int n = static_cast<int>((until - first) * std::max(bpm0, bpm1) / 60.0) + 1;
  double x = first;
  for (int i = 0; i < n && x < until; ++i) {
    t.push_back(x);
    x += 60.0 / (bpm0 + (bpm1 - bpm0) * i / std::max(1, n - 1));
  }
  return t;
}

// An onset curve with a spike at the frame of every time and, optionally, a weaker one half-way
// between neighbouring times.
Series clickEnvelope(const std::vector<double>& times, double seconds, float offbeat = 0.0f) {
  Series e(static_cast<std::size_t>(seconds * kFrameRate) + 1, 0.0f);
  const auto put = [&](double t, float v) {
    const auto i = static_cast<std::size_t>(signal::roundHalfUp(t * kFrameRate));
    if (i < e.size()) e[i] = std::max(e[i], v);
  };
  for (std::size_t i = 0; i < times.size(); ++i) {
    put(times[i], 1.0f);
    if (offbeat > 0 && i + 1 < times.size()) put(0.5 * (times[i] + times[i + 1]), offbeat);
  }
  return e;
}

// The same curve in the full, kick and snare envelopes, the only ones the beat grid reads.
Envelopes drumEnvelopes(const Series& e) {
  Envelopes envs;
  for (Series& s : envs.series) s.assign(e.size(), 0.0f);
  envs[Env::Full] = e;
  envs[Env::Kick] = e;
  envs[Env::Snare] = e;
  return envs;
}

double nearestDistance(const std::vector<double>& beats, double t) {
  double best = 1e9;
  for (double b : beats) best = std::min(best, std::fabs(b - t));
  return best;
}

double worstMiss(const std::vector<double>& truth, const std::vector<double>& beats) {
  double worst = 0.0;
  for (double t : truth) worst = std::max(worst, nearestDistance(beats, t));
  return worst;
}

// ---- autocorrelate, gridMean --------------------------------------------------------------

TEST(TempoAutocorrelate, NormalisesEachLagByItsOverlap) {
  const std::vector<double> r = autocorrelate(Series{1, 2, 3, 4}, 5);
  const std::vector<double> expected = {30.0 / 4, 20.0 / 3, 11.0 / 2, 4.0, 0.0, 0.0};
  ASSERT_EQ(r.size(), expected.size());
  for (std::size_t L = 0; L < r.size(); ++L) EXPECT_DOUBLE_EQ(r[L], expected[L]) << "lag " << L;
}

TEST(BeatGridMean, AveragesTheGridFromItsFirstPointAfterZero) {
  // A ramp reads back its own frame position, so the mean is the mean grid time in frames.
  Series ramp(400);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  struct Case {
    double phase, period, end, meanTime;
  };
  const Case cases[] = {
      {1.3, 0.5, 3.0, 1.55},   // folded back to 0.3: 0.3, 0.8, ..., 2.8
      {-0.2, 0.5, 3.0, 1.55},  // a negative phase folds forward to the same grid
      {0.3, 0.5, 0.8, 0.3},    // the end itself is excluded
      {0.3, 0.5, 0.3, -1.0},   // no grid point before the end: 0
  };
  for (const Case& c : cases) {
    const double expected = c.meanTime < 0 ? 0.0 : c.meanTime * kFrameRate;
    EXPECT_NEAR(gridMean(ramp, c.phase, c.period, c.end), expected, 1e-6) << c.phase << " " << c.end;
  }
}

// ---- beatAlignment ---------------------------------------------------------------------------

// The comb score written out literally, one valueAt per beat.
double referenceAlignment(const Series& e, double P) {
  const double length = e.size() / kFrameRate;
  double mean = 0;
  for (float v : e) mean += v;
  mean /= static_cast<double>(e.size());
  if (mean == 0) mean = 1;
  std::vector<std::pair<double, double>> windows;
  if (length < 8) windows.push_back({0, length});
  for (double s = 0; length >= 8 && s + 8 <= length; s += 4) windows.push_back({s, s + 8});
  double total = 0;
  for (auto [start, end] : windows) {
    double best = 0;
    for (int k = 0; k / kFrameRate < P; ++k) {
      double sum = 0;
      int count = 0;
      for (double t = start + k / kFrameRate; t < end; t += P, ++count)
        sum += signal::valueAt(e, t) + 0.4 * signal::valueAt(e, t + P / 2);
      if (count > 0) best = std::max(best, sum / count);
    }
    total += best;
  }
  return total / static_cast<double>(windows.size()) / mean;
}

TEST(BeatAlignment, MatchesTheCombScoreReadBeatByBeat) {
  // A deterministic irregular curve, long (several windows, ragged end) and short (one window).
  for (std::size_t frames : {3001u, 500u}) {
    Series e(frames);
    std::uint32_t s = 7;
    for (float& v : e) {
      s = s * 1664525u + 1013904223u;
      v = static_cast<float>((s >> 8) % 1000) / 1000.0f;
    }
    for (double P : {0.3, 0.5, 0.731, 1.0}) {
      const double ref = referenceAlignment(e, P);
      EXPECT_NEAR(beatAlignment(e, P), ref, 1e-9 * ref) << frames << " frames, period " << P;
    }
  }
}

TEST(BeatAlignment, PeaksAtTheClickPeriod) {
  const Series e = clickEnvelope(clickTimes(0.2, 120, 120, 40), 40);
  const double at = beatAlignment(e, 0.5);
  EXPECT_GT(at, 1.3 * beatAlignment(e, 0.52));
  EXPECT_GT(at, 1.3 * beatAlignment(e, 0.48));
  EXPECT_GT(at, 1.3 * beatAlignment(e, 1.0 / 3));
}

// ---- tempo induction -------------------------------------------------------------------------

TEST(TempoEstimate, FindsTheTempoOfAClickTrain) {
  struct Case {
    double bpm;
    float offbeat;
    double expected;
  };
  const Case cases[] = {
      {100, 0, 100},
      {150, 0, 150},
      // The half tempo lines up better (its comb adds the off-beat), and the octave check below
      // 95 BPM brings the tempo back.
      {120, 0, 120},
      // Slow songs stay slow when nothing plays between the beats...
      {90, 0, 90},
      // ...but with clear eighths the double tempo wins.
      {90, 0.5f, 180},
  };
  for (const Case& c : cases) {
    const Series e = clickEnvelope(clickTimes(0.3, c.bpm, c.bpm, 60), 60, c.offbeat);
    const TempoEstimate est = estimateTempo(e);
    EXPECT_NEAR(est.bpm, c.expected, 0.005 * c.expected) << c.bpm << " offbeat " << c.offbeat;
    EXPECT_DOUBLE_EQ(est.periodFrames, 60 * kFrameRate / est.bpm);
    for (const TempoCandidate& cand : est.candidates) {
      EXPECT_GE(cand.bpm, 60 * 0.99);
      EXPECT_LE(cand.bpm, 200 * 1.01);
    }
  }
}

TEST(TempoProposals, StayInRangeAndApartAndIncludeOctaves) {
  const Series e = clickEnvelope(clickTimes(0.3, 120, 120, 60), 60);
  Series d = e;
  double mean = 0;
  for (float v : e) mean += v;
  mean /= e.size();
  for (float& v : d) v = static_cast<float>(v - mean);
  const std::vector<double> tempos = proposeTempos(autocorrelate(d, kTempoMaxLag));
  ASSERT_FALSE(tempos.empty());
  EXPECT_LE(tempos.size(), 42u);
  EXPECT_NEAR(tempos[0], 120, 1.0);
  for (std::size_t i = 0; i < tempos.size(); ++i) {
    EXPECT_GE(tempos[i], 60.0);
    EXPECT_LE(tempos[i], 200.0);
    for (std::size_t j = 0; j < i; ++j) EXPECT_GE(std::fabs(tempos[i] - tempos[j]) / tempos[i], 0.008);
  }
  const auto has = [&](double bpm) {
    return std::any_of(tempos.begin(), tempos.end(), [&](double t) { return std::fabs(t - bpm) < 1.0; });
  };
  EXPECT_TRUE(has(60));
  EXPECT_TRUE(has(180));
  EXPECT_TRUE(has(80));
}

TEST(TempoOctaveCheck, DoublesSlowAndHalvesFastWinnersWithEnoughAlignment) {
  struct Case {
    std::string name;
    std::vector<TempoCandidate> sorted;  // bpm, lag, alignment, total
    double expected;
  };
  const std::vector<Case> cases = {
      {"double beats 0.55", {{90, 0, 10, 9}, {120, 0, 9, 8}, {180, 0, 5.6, 5}}, 180},
      {"double at 0.55 exactly stays", {{90, 0, 10, 9}, {180, 0, 5.5, 5}}, 90},
      {"first near double in score order", {{90, 0, 10, 9}, {176, 0, 5.6, 6}, {180, 0, 9, 5}}, 176},
      {"more than 3 % off is no double", {{90, 0, 10, 9}, {186, 0, 9, 5}}, 90},
      {"95 is not slow", {{95, 0, 10, 9}, {190, 0, 9, 5}}, 95},
      {"half beats 0.7", {{195, 0, 10, 9}, {97.5, 0, 7.1, 5}}, 97.5},
      {"half at 0.7 exactly stays", {{195, 0, 10, 9}, {97.5, 0, 7, 5}}, 195},
      // The doubled winner is fast and gets the halving check against its own alignment.
      {"double then half", {{94, 0, 10, 9}, {191, 0, 6, 5}}, 94},
      {"double kept when its half is weak", {{94, 0, 4, 9}, {191, 0, 6, 5}, {95.5, 0, 4.1, 4}}, 191},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sorted[pickTempoCandidate(c.sorted)].bpm, c.expected) << c.name;
}

// ---- beat tracking and the grid fit -----------------------------------------------------------

TEST(BeatTracking, FollowsAClickTrainAndSkipsTheSilenceAround) {
  // Clicks from 5 s to 35 s in a 45 s curve, tracked at the right period.
  const std::vector<double> clicks = clickTimes(5.0, 120, 120, 35.0);
  const Series e = clickEnvelope(clicks, 45);
  const std::vector<int> beats = trackBeats(e, 60 * kFrameRate / 120);
  ASSERT_GE(beats.size(), clicks.size() - 1);
  EXPECT_NEAR(beats.front() / kFrameRate, clicks.front(), 0.012);
  EXPECT_NEAR(beats.back() / kFrameRate, clicks.back(), 0.012);
  for (std::size_t i = 1; i < beats.size(); ++i) EXPECT_NEAR(beats[i] - beats[i - 1], 43.07, 1.0) << i;
  std::vector<double> times;
  for (int b : beats) times.push_back(b / kFrameRate);
  EXPECT_LT(worstMiss(clicks, times), 0.006);
}

TEST(BeatTracking, KeepsOneFrameOfSilence) {
  const std::vector<int> beats = trackBeats(Series(1000, 0.0f), 43.0);
  EXPECT_EQ(beats, std::vector<int>{999});
}

TEST(BeatGridFit, CountsSkippedBeatsAndIgnoresAnOutlier) {
  // Beats at 0.25 + 0.5 k with beats 5 and 6 missing and beat 12 tracked 120 ms late; the
  // period guess is 1 % off.
  std::vector<double> times;
  std::vector<long> numbers;
  for (long k = 0; k < 24; ++k) {
    if (k == 5 || k == 6) continue;
    times.push_back(0.25 + 0.5 * k + (k == 12 ? 0.12 : 0.0));
    numbers.push_back(k);
  }
  const BeatGridFit fit = fitBeatGrid(times, 1.01 * 0.5 * kFrameRate);
  EXPECT_EQ(fit.beatNumbers, numbers);
  EXPECT_NEAR(fit.period, 0.5, 1e-12);
  EXPECT_NEAR(fit.phase, 0.25, 1e-12);
  const auto late = std::find(numbers.begin(), numbers.end(), 12) - numbers.begin();
  EXPECT_NEAR(fit.residuals[static_cast<std::size_t>(late)], 0.12, 1e-12);
  EXPECT_NEAR(fit.p50, 0.0, 1e-12);
  EXPECT_NEAR(fit.p90, 0.0, 1e-12);
  EXPECT_FALSE(fit.fromSearch);
}

TEST(BeatGridFit, ReportsTheSpreadOfJitteredBeats) {
  // +-10 ms alternating jitter: every residual is 10 ms around the exact line.
  std::vector<double> times;
  for (int k = 0; k < 40; ++k) times.push_back(1.0 + 0.6 * k + (k % 2 ? 0.01 : -0.01));
  const BeatGridFit fit = fitBeatGrid(times, 0.6 * kFrameRate);
  EXPECT_NEAR(fit.period, 0.6, 1e-4);
  EXPECT_NEAR(fit.p50, 0.01, 1e-3);
  EXPECT_NEAR(fit.p90, 0.01, 1e-3);
}

// ---- snapping and the constant-grid search ---------------------------------------------------

TEST(TempoSnap, SnapsOnlyWhenTheRoundedTempoDriftsLessThan20ms) {
  struct Case {
    double fitted;
    long lastBeat;
    double grid;      // tempo the beats were really played at
    double expected;  // tempo after snapping
  };
  const Case cases[] = {
      {119.97, 360, 120, 119.97},    // drifts 45 ms by beat 360
      {119.97, 100, 120, 120},       // 12.5 ms by beat 100
      {120.45, 50, 120.5, 120.5},    // too far from 120, close to 120.5
      {120.45, 100, 120.5, 120.45},  // 20.7 ms by beat 100
      {120.2, 10, 120, 120.2},       // neither 120 nor 120.5 within 0.06
      {127.98, 200, 128, 128},
  };
  for (const Case& c : cases) {
    std::vector<double> times;
    std::vector<long> numbers;
    for (long k = 0; k <= c.lastBeat; ++k) {
      times.push_back(0.123 + k * 60.0 / c.grid);
      numbers.push_back(k);
    }
    const SnappedTempo s = snapTempo(c.fitted, 60.0 / c.fitted, 0.2, times, numbers);
    EXPECT_DOUBLE_EQ(s.bpm, c.expected) << c.fitted << " up to beat " << c.lastBeat;
    EXPECT_EQ(s.snapped, c.expected != c.fitted);
    EXPECT_DOUBLE_EQ(s.period, 60.0 / s.bpm);
    // A snapped grid is anchored on the beats; an unsnapped one keeps its phase.
    EXPECT_NEAR(s.phase, s.snapped ? 0.123 : 0.2, 1e-9);
  }
}

TEST(TempoConstantGridSearch, FindsTheGridNearAnOffTempo) {
  const std::vector<double> clicks = clickTimes(0.137, 120, 120, 60);
  const Series g = clickEnvelope(clicks, 60);
  const auto grid = searchConstantGrid(g, 120.4, 60);
  ASSERT_TRUE(grid.has_value());
  EXPECT_NEAR(grid->bpm, 120.0, 0.07);
  EXPECT_NEAR(grid->period, 60.0 / grid->bpm, 1e-12);
  EXPECT_LT(worstMiss(clicks, clickTimes(grid->phase, grid->bpm, grid->bpm, 60)), 0.008);
  EXPECT_LT(grid->p90, 0.035);
  EXPECT_LE(grid->p50, grid->p90);
}

TEST(TempoConstantGridSearch, GivesNothingWhenNoGridHoldsThroughout) {
  // Half-way the beat jumps by half a period: each half has a grid, the song has none.
  std::vector<double> jump = clickTimes(0.2, 120, 120, 30);
  for (double t : clickTimes(30.45, 120, 120, 60)) jump.push_back(t);
  EXPECT_FALSE(searchConstantGrid(clickEnvelope(jump, 60), 120, 60).has_value());
  // 19 s hold only three 8 s windows.
  const std::vector<double> steady = clickTimes(0.2, 120, 120, 19);
  EXPECT_FALSE(searchConstantGrid(clickEnvelope(steady, 19), 120, 19).has_value());
  EXPECT_TRUE(searchConstantGrid(clickEnvelope(steady, 20), 120, 20).has_value());
}

TEST(LiveTempoSmoothing, PutsEachBeatOnItsLocalLine) {
  std::vector<double> line;
  for (int i = 0; i < 12; ++i) line.push_back(0.4 + 0.52 * i);
  const std::vector<double> same = smoothBeats(line);
  for (std::size_t i = 0; i < line.size(); ++i) EXPECT_NEAR(same[i], line[i], 1e-12);
  std::vector<double> bumped = line;
  bumped[6] += 0.07;
  const std::vector<double> s = smoothBeats(bumped);
  EXPECT_NEAR(s[6], line[6] + 0.01, 1e-12);  // the bump spread over seven beats
  EXPECT_NEAR(s[0], line[0], 1e-12);         // beat 6 lies outside the neighbourhood of beat 0
  EXPECT_EQ(smoothBeats({2.5}), std::vector<double>{2.5});
}

// ---- the whole beat grid step ---------------------------------------------------------------

TEST(BeatGridStep, GivesAnEvenGridOnASteadyClickTrack) {
  struct Case {
    double bpm, seconds, expected, tolerance, worstMiss;
  };
  const Case cases[] = {
      {128, 50, 128, 0, 0.008},
      {123.45, 30, 123.5, 0, 0.012},       // rounding to 123.5 drifts 12 ms by the last beat
      {123.45, 120, 123.45, 0.01, 0.008},  // ...but 47 ms over two minutes
  };
  for (const Case& c : cases) {
    const std::vector<double> clicks = clickTimes(0.61, c.bpm, c.bpm, c.seconds - 2);
    const BeatGrid g = computeBeatGrid(drumEnvelopes(clickEnvelope(clicks, c.seconds)), c.seconds, std::nullopt);
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM for " << c.seconds << " s");
    EXPECT_TRUE(g.constantTempo);
    EXPECT_NEAR(g.bpm, c.expected, c.tolerance);
    EXPECT_DOUBLE_EQ(g.beatPeriod, 60.0 / g.bpm);
    ASSERT_TRUE(g.gridFit.has_value());
    EXPECT_LT(g.gridFit->p90, 0.03);
    ASSERT_GE(g.beatTimes.size(), 2u);
    EXPECT_GE(g.beatTimes.front(), 0.0);
    EXPECT_LT(g.beatTimes.front(), g.beatPeriod);
    EXPECT_GE(g.beatTimes.back(), c.seconds);
    EXPECT_LT(g.beatTimes[g.beatTimes.size() - 2], c.seconds);
    for (std::size_t i = 1; i < g.beatTimes.size(); ++i)
      ASSERT_NEAR(g.beatTimes[i] - g.beatTimes[i - 1], g.beatPeriod, 1e-9);
    EXPECT_LT(worstMiss(clicks, g.beatTimes), c.worstMiss);
  }
}

TEST(BeatGridStep, RequestedTempoOverridesAConstantGrid) {
  const std::vector<double> clicks = clickTimes(0.3, 120, 120, 40);
  const Envelopes envs = drumEnvelopes(clickEnvelope(clicks, 40));
  // How far the clicks sit from the grid is told of the tempo used: a wrong one drifts apart
  // by a beat in 40 s, and its spread says so.
  struct Case {
    double requested, p90Min, p90Max;
  };
  for (const Case& c : {Case{120.0, 0, 0.012}, Case{121.0, 0.05, 1}, Case{119.25, 0.05, 1}}) {
    const BeatGrid g = computeBeatGrid(envs, 40, c.requested);
    SCOPED_TRACE(testing::Message() << c.requested << " BPM asked");
    EXPECT_TRUE(g.constantTempo);
    EXPECT_EQ(g.bpm, c.requested);
    EXPECT_DOUBLE_EQ(g.beatPeriod, 60.0 / c.requested);
    for (std::size_t i = 1; i < g.beatTimes.size(); ++i)
      ASSERT_NEAR(g.beatTimes[i] - g.beatTimes[i - 1], 60.0 / c.requested, 1e-9);
    ASSERT_TRUE(g.gridFit.has_value());
    EXPECT_GE(g.gridFit->p90, c.p90Min);
    EXPECT_LE(g.gridFit->p90, c.p90Max);
    EXPECT_LT(g.gridFit->p50, g.gridFit->p90 + 1e-12);
  }
}

TEST(BeatGridStep, FollowsADriftingTempoLive) {
  // 110 to 130 BPM over a minute: no constant grid holds.
  const std::vector<double> clicks = clickTimes(0.5, 110, 130, 60);
  const Envelopes envs = drumEnvelopes(clickEnvelope(clicks, 61));
  const double trueBpm = 60.0 * (clicks.size() - 1) / (clicks.back() - clicks.front());
  for (std::optional<double> requested : {std::optional<double>(), std::optional<double>(120.0)}) {
    const BeatGrid g = computeBeatGrid(envs, 61, requested);
    EXPECT_FALSE(g.constantTempo);
    ASSERT_TRUE(g.gridFit.has_value());
    EXPECT_GE(g.gridFit->p90, 0.03);
    // The reported tempo is the tracked beats' own, or the one asked for, which they follow.
    if (requested) {
      EXPECT_EQ(g.bpm, *requested);
    } else {
      EXPECT_NEAR(g.bpm, trueBpm, 0.01 * trueBpm);
    }
    EXPECT_LT(worstMiss(clicks, g.beatTimes), 0.015);
    EXPECT_GT(g.beatTimes.front(), -0.000001);
    EXPECT_LT(g.beatTimes.front(), 0.6);
    EXPECT_GE(g.beatTimes.back(), 61.0);
    for (std::size_t i = 1; i < g.beatTimes.size(); ++i) ASSERT_GT(g.beatTimes[i], g.beatTimes[i - 1]);
  }
}

TEST(BeatGridStep, SilenceGetsAConstantGridWithoutFit) {
  Envelopes envs;
  for (Series& s : envs.series) s.assign(1000, 0.0f);
  const double duration = 999 / kFrameRate;
  for (std::optional<double> requested : {std::optional<double>(), std::optional<double>(90.0)}) {
    const BeatGrid g = computeBeatGrid(envs, duration, requested);
    EXPECT_TRUE(g.constantTempo);
    EXPECT_FALSE(g.gridFit.has_value());
    if (requested) {
      EXPECT_EQ(g.bpm, 90.0);
    }
    EXPECT_GE(g.bpm, 60.0);
    EXPECT_LE(g.bpm, 200.0);
    ASSERT_FALSE(g.beatTimes.empty());
    EXPECT_GE(g.beatTimes.back(), duration);
  }
}

// ---- end to end on synthesised songs --------------------------------------------------------

struct SongCase {
  std::string name;
  std::function<void(fixtures::SongSpec&)> make;
  bool constant;
  double beatTolerance;  // s
};

class BeatGridSong : public testing::TestWithParam<SongCase> {};

TEST_P(BeatGridSong, FindsTheTempoAndTheBeats) {
  fixtures::SongSpec spec;
  GetParam().make(spec);
  const fixtures::SynthSong song = fixtures::synthesizeSong(spec);
  AnalyzeOptions options;
  options.right = &song.right;
  const AnalysisRecord rec = analyzeSamples(song.left, options);
  EXPECT_NEAR(rec.bpm, song.bpm, 0.005 * song.bpm);
  EXPECT_EQ(rec.constantTempo, GetParam().constant);
  EXPECT_LT(worstMiss(song.beatTimes, rec.beatTimes), GetParam().beatTolerance);
  ASSERT_FALSE(rec.beatTimes.empty());
  EXPECT_GE(rec.beatTimes.back(), rec.duration - 0.05);
}

INSTANTIATE_TEST_SUITE_P(
    Songs, BeatGridSong,
    testing::Values(
        // A half-time groove: hats only on the beats, so nothing invites the double tempo.
        SongCase{"Bpm87", [](fixtures::SongSpec& s) { s.bpm = 87, s.offbeatHat = 0; }, true, 0.02},
        SongCase{"Bpm128", [](fixtures::SongSpec& s) { s.bpm = 128; }, true, 0.02},
        SongCase{"Bpm174", [](fixtures::SongSpec& s) { s.bpm = 174; }, true, 0.02},
        SongCase{"Bpm123_45", [](fixtures::SongSpec& s) { s.bpm = 123.45; }, true, 0.02},
        SongCase{"ThreeFour", [](fixtures::SongSpec& s) { s.bpm = 120, s.meter = 3, s.pickupBeats = 2; }, true, 0.02},
        SongCase{"Drift118To122", [](fixtures::SongSpec& s) { s.bpm = 118, s.bpmEnd = 122; }, false, 0.025},
        SongCase{"LeadSilence5s", [](fixtures::SongSpec& s) { s.bpm = 128, s.leadSilence = 5; }, true, 0.02}),
    [](const testing::TestParamInfo<SongCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nw::analysis
