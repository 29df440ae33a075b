// Where bars start when the loudest accent does not tell: the cues weighed against each other on
// numbers whose answer is known, and the whole analysis on songs whose downbeats are known.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/analysis/structure.h"
#include "tests/fixtures/song.h"

namespace nw::analysis {
namespace {

std::vector<double> beatGrid(int beats) {
  std::vector<double> t;
  for (int i = 0; i < beats; ++i) t.push_back(0.5 * i);
  return t;
}

// A cue that marks every beat of one phase with `height` and all others with 0.
std::vector<double> marks(int beats, int meter, int phase, double height = 1.0) {
  std::vector<double> x(static_cast<std::size_t>(beats), 0.0);
  for (int i = phase; i < beats; i += meter) x[static_cast<std::size_t>(i)] = height;
  return x;
}

TEST(DownbeatCues, PhaseScoresAreContrastsInUnitsOfTheCuesSpread) {
  const std::vector<double> t = beatGrid(32);
  // One beat in four marked: contrast 1 against a spread of sqrt(1/4 · 3/4), whatever the height.
  for (double height : {0.01, 1.0, 40.0}) {
    const std::vector<double> z = cuePhaseScores(marks(32, 4, 2, height), t, 4, 0, 100);
    ASSERT_EQ(z.size(), 4u);
    EXPECT_NEAR(z[2], 1.0 / std::sqrt(0.1875), 1e-9) << height;
    EXPECT_NEAR(z[0], -1.0 / 3 / std::sqrt(0.1875), 1e-9) << height;
  }
  // A flat cue says nothing; beats outside the act do not count.
  EXPECT_EQ(cuePhaseScores(std::vector<double>(32, 3.0), t, 4, 0, 100), std::vector<double>(4, 0.0));
  std::vector<double> outside = marks(32, 4, 1);
  outside[0] = 100;  // before the act
  const std::vector<double> z = cuePhaseScores(outside, t, 4, 0.25, 100);
  EXPECT_GT(z[1], 2.0);
  EXPECT_NEAR(z[0], -z[1] / 3, 1e-9);
}

TEST(DownbeatCues, WeighingTheCues) {
  const int n = 64;
  const std::vector<double> t = beatGrid(n);
  struct Case {
    const char* name;
    DownbeatCues cues;
    int meter, phase;
  };
  const std::vector<double> none(n, 0.0);
  const auto cues = [&](std::vector<double> accent, std::vector<double> backbeat, std::vector<double> crash,
                        std::vector<double> bass, std::vector<double> change, std::vector<double> entry,
                        std::vector<double> lowOnset = {}) {
    return DownbeatCues{accent, backbeat, crash, bass, change, entry, lowOnset};
  };
  // Every beat accented alike (a kick on each, a little unevenly): the bass, the snare's pattern,
  // a crash every 8 bars and the section boundaries find the bar.
  std::vector<double> alike(n);
  for (int i = 0; i < n; ++i) alike[static_cast<std::size_t>(i)] = 1.0 + 0.05 * std::sin(1.7 * i);
  std::vector<double> snareNext(n, 0.0);
  for (int i = 0; i < n; ++i) snareNext[static_cast<std::size_t>(i)] = (i % 2 == 0) ? 1.0 : -1.0;
  // Oom-pah-pah: the first "pah" (phase 2) a little stronger than the "oom" (phase 1), the second
  // weaker.
  std::vector<double> pahs(n);
  for (int i = 0; i < n; ++i) pahs[static_cast<std::size_t>(i)] = i % 3 == 2 ? 1.0 : i % 3 == 1 ? 0.8 : 0.6;
  const std::vector<Case> cases = {
      {"a clear accent alone", cues(marks(n, 4, 3), none, none, none, none, none), 4, 3},
      {"a clear accent outweighs one other cue", cues(marks(n, 4, 1), none, none, marks(n, 4, 0), none, none), 4, 1},
      {"a clear accent outweighs a pickup's entry", cues(marks(n, 4, 2), none, none, none, none, marks(n, 64, 1)), 4,
       2},
      {"alike beats: bass, snare and crash agree", cues(alike, snareNext, marks(n, 32, 0), marks(n, 4, 0), none, none),
       4, 0},
      {"alike beats: a section boundary and the bass", cues(alike, none, none, marks(n, 4, 2), marks(n, 16, 2), none),
       4, 2},
      {"three beats", cues(marks(n, 3, 2), none, none, marks(n, 3, 2), none, none), 3, 2},
      {"a waltz without drums: the bass note on 1 and the chords' pattern outvote the louder first chord",
       cues(pahs, marks(n, 3, 1), none, none, none, none, marks(n, 3, 1)), 3, 1},
      {"without the bass note the louder first chord would win", cues(pahs, marks(n, 3, 1), none, none, none, none), 3,
       2},
      {"no cue at all: the lowest phase", cues(none, none, none, none, none, none), 4, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(bestDownbeatPhase(c.cues, t, c.meter, 0, 100), c.phase) << c.name;
}

// The whole analysis on songs whose bar starts only the quieter cues tell.
class DownbeatSongs : public ::testing::TestWithParam<fixtures::NamedSong> {};

TEST_P(DownbeatSongs, FindTheFirstDownbeatAndEveryBar) {
  const fixtures::NamedSong& named = GetParam();
  const fixtures::SynthSong song = fixtures::synthesizeSong(named.spec);
  AnalyzeOptions o;
  o.right = &song.right;
  const AnalysisRecord rec = analyzeSamples(song.left, o);
  const double heard = named.heardDoubled ? 2 * song.bpm : song.bpm;
  EXPECT_NEAR(rec.bpm, heard, 0.005 * heard);
  EXPECT_EQ(rec.meter, song.meter);
  std::vector<double> starts;
  for (const Bar& b : rec.bars) starts.push_back(b.start);
  const fixtures::DownbeatScore score = fixtures::scoreDownbeats(fixtures::expectedBars(named, song), starts);
  EXPECT_LE(std::fabs(score.firstError), 0.07) << "first downbeat " << score.firstError << " s off";
  EXPECT_GE(score.f, 0.95);
}

INSTANTIATE_TEST_SUITE_P(Songs, DownbeatSongs, ::testing::ValuesIn(fixtures::downbeatSongs()),
                         [](const ::testing::TestParamInfo<fixtures::NamedSong>& info) { return info.param.name; });

// The score itself: a grid one beat late matches no downbeat; one bar late misses only the first.
TEST(DownbeatScore, FirstErrorAndFMeasure) {
  const fixtures::SynthSong song = fixtures::fixtureSong();
  const double beat = 60.0 / song.bpm;
  std::vector<double> exact = song.downbeats, late, barLate;
  for (double t : song.downbeats) late.push_back(t + beat);
  barLate.assign(song.downbeats.begin() + 1, song.downbeats.end());
  const auto exactScore = fixtures::scoreDownbeats(song, exact);
  EXPECT_DOUBLE_EQ(exactScore.firstError, 0.0);
  EXPECT_DOUBLE_EQ(exactScore.f, 1.0);
  const auto lateScore = fixtures::scoreDownbeats(song, late);
  EXPECT_NEAR(lateScore.firstError, beat, 1e-9);
  EXPECT_DOUBLE_EQ(lateScore.f, 0.0);
  const auto barScore = fixtures::scoreDownbeats(song, barLate);
  EXPECT_NEAR(barScore.firstError, 4 * beat, 1e-9);
  const double n = static_cast<double>(song.downbeats.size());
  EXPECT_NEAR(barScore.f, 2 * (n - 1) / (2 * n - 1), 1e-12);
}

}  // namespace
}  // namespace nw::analysis
