// A tempo the user asks for is the grid's tempo, on songs whose beats are known: halving and
// doubling keep the heard beats, another tempo gets a grid of its own whose fit tells whether
// the song keeps it, a drifting song is followed around it, and coming back to the heard tempo
// by any path gives the very analysis and maps of the first hearing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/generator/map_json.h"
#include "tests/fixtures/song.h"

namespace nw::analysis {
namespace {

AnalysisRecord hear(const fixtures::SynthSong& song, double bpm = 0) {
  AnalyzeOptions o;
  o.right = &song.right;
  o.bpm = bpm;
  return analyzeSamples(song.left, o);
}

double nearestDistance(const std::vector<double>& beats, double t) {
  double best = INFINITY;
  for (double b : beats) best = std::min(best, std::fabs(b - t));
  return best;
}

// How far the farthest of `from` (inside [lo, hi]) lies from any of `to`.
double worstMiss(const std::vector<double>& from, const std::vector<double>& to, double lo, double hi) {
  double worst = 0;
  for (double t : from)
    if (t >= lo && t <= hi) worst = std::max(worst, nearestDistance(to, t));
  return worst;
}

enum class Fit { Locked, Off, Live };
// Where the grid's beats sit against the song's played beats.
enum class Beats {
  OnPlayed,     // every grid beat inside the music is a played beat (a slower grid)
  AllPlayed,    // every played beat is a grid beat (a faster grid)
  FollowsSong,  // the grid drifts with the song: every played beat is near a grid beat
  Anywhere,     // a tempo the song does not have
};

struct Song {
  const char* name;
  fixtures::SongSpec spec;
};
const Song kSteady = {"steady_126", {}};
const Song kDrifting = {"drifting_116_to_132", {.bpm = 116, .bpmEnd = 132}};
const Song kHeardDoubled = {"slow_84_heard_at_168",
                            {.bpm = 84, .pickupBeats = 0, .offbeatHat = 0.3, .sixteenthHat = 0.2}};

struct Case {
  const Song* song;
  double ofHeard;  // the tempo asked: this times the heard one...
  double typed;    // ...or, when not 0, this tempo
  Fit fit;
  Beats beats;
};

TEST(TypedTempo, IsTheGridsTempoAndItsFitIsTold) {
  const std::vector<Case> cases = {
      {&kSteady, 0.5, 0, Fit::Locked, Beats::OnPlayed},    {&kSteady, 2, 0, Fit::Locked, Beats::AllPlayed},
      {&kSteady, 0, 42, Fit::Locked, Beats::OnPlayed},  // a third of it: every third played beat
      {&kSteady, 0, 120, Fit::Off, Beats::Anywhere},       {&kSteady, 0, 126.5, Fit::Off, Beats::Anywhere},
      {&kDrifting, 0.5, 0, Fit::Live, Beats::OnPlayed},    {&kDrifting, 2, 0, Fit::Live, Beats::AllPlayed},
      {&kDrifting, 0, 123, Fit::Live, Beats::FollowsSong}, {&kHeardDoubled, 0.5, 0, Fit::Locked, Beats::AllPlayed},
  };
  const Song* heardSong = nullptr;
  fixtures::SynthSong song;
  AnalysisRecord heard;
  for (const Case& c : cases) {
    if (c.song != heardSong) {
      heardSong = c.song;
      song = fixtures::synthesizeSong(c.song->spec);
      heard = hear(song);
    }
    const double asked = c.typed > 0 ? c.typed : heard.bpm * c.ofHeard;
    SCOPED_TRACE(::testing::Message() << c.song->name << " heard at " << heard.bpm << " BPM, asked " << asked);
    const AnalysisRecord rec = hear(song, asked);
    EXPECT_EQ(rec.bpm, asked);
    EXPECT_EQ(rec.constantTempo, c.fit != Fit::Live);
    if (rec.constantTempo) {
      EXPECT_DOUBLE_EQ(rec.beatPeriod, 60 / asked);
    }
    ASSERT_TRUE(rec.gridFit.has_value());
    if (c.fit == Fit::Locked) {
      EXPECT_LT(rec.gridFit->p90, 0.03);
    }
    if (c.fit == Fit::Off) {
      EXPECT_GE(rec.gridFit->p90, 0.06);
    }
    if (rec.constantTempo) {
      for (std::size_t i = 1; i < rec.beatTimes.size(); ++i)
        ASSERT_NEAR(rec.beatTimes[i] - rec.beatTimes[i - 1], 60 / asked, 1e-9);
    }
    const double lo = song.beatTimes.front() - 0.02, hi = song.beatTimes.back() + 0.02;
    switch (c.beats) {
      case Beats::OnPlayed:
        EXPECT_LT(worstMiss(rec.beatTimes, song.beatTimes, lo, hi), 0.03);
        break;
      case Beats::AllPlayed:
        EXPECT_LT(worstMiss(song.beatTimes, rec.beatTimes, lo, hi), 0.03);
        break;
      case Beats::FollowsSong:
        EXPECT_LT(worstMiss(song.beatTimes, rec.beatTimes, lo, hi), 0.04);
        break;
      case Beats::Anywhere:
        break;
    }
    EXPECT_GE(rec.beatTimes.back(), rec.duration - 0.05);
  }
}

// The slow song the octave rule hears at twice its tempo: halved, its bars start on its own
// downbeats.
TEST(TypedTempo, HalvingADoubledSongPutsItsBarsOnItsDownbeats) {
  const fixtures::SynthSong song = fixtures::synthesizeSong(kHeardDoubled.spec);
  const AnalysisRecord heard = hear(song);
  ASSERT_NEAR(heard.bpm, 168, 0.5);
  const AnalysisRecord rec = hear(song, heard.bpm / 2);
  std::vector<double> starts;
  for (const Bar& b : rec.bars) starts.push_back(b.start);
  const fixtures::DownbeatScore score = fixtures::scoreDownbeats(song, starts);
  EXPECT_LE(std::fabs(score.firstError), 0.07) << "first downbeat " << score.firstError << " s off";
  EXPECT_GE(score.f, 0.95);
}

std::string mapsOf(AnalysisRecord rec) {
  generator::prepareForGeneration(rec);
  return generator::mapsToJson(generator::generateMaps(rec, {"Normal", "Expert"}, {}));
}

// Halving then doubling (or doubling then halving) comes back to the heard tempo itself: the
// same beats, bars and sections, and the same maps.
TEST(TypedTempo, BackToTheHeardTempoByAnyPathGivesTheSameAnalysisAndMaps) {
  for (const Song* s : {&kSteady, &kDrifting}) {
    SCOPED_TRACE(s->name);
    const fixtures::SynthSong song = fixtures::synthesizeSong(s->spec);
    const AnalysisRecord heard = hear(song);
    const std::string heardMaps = mapsOf(heard);
    for (double first : {0.5, 2.0}) {
      const AnalysisRecord away = hear(song, heard.bpm * first);
      const AnalysisRecord back = hear(song, away.bpm / first);
      EXPECT_EQ(back.bpm, heard.bpm);
      EXPECT_EQ(back.constantTempo, heard.constantTempo);
      EXPECT_EQ(back.beatTimes, heard.beatTimes);
      EXPECT_EQ(back.downPhase, heard.downPhase);
      ASSERT_EQ(back.bars.size(), heard.bars.size());
      EXPECT_EQ(back.sections.size(), heard.sections.size());
      EXPECT_TRUE(mapsOf(back) == heardMaps) << "the maps differ after " << first << " and back";
    }
  }
}

}  // namespace
}  // namespace nw::analysis
