// The analysis results on the synthesised songs, as recorded from a known-good run. Speed work
// on the signal path may change rounding, never these: the tempo, every beat within 1 ms, the
// meter, the downbeats and the section boundaries.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/analysis/record_json.h"
#include "tests/fixtures/song.h"

namespace nw::analysis {
namespace {

// One song with the results expected of it. The spec is a function pointer, called when the test
// body runs.
struct Recorded {
  const char* name;
  fixtures::SongSpec (*spec)();
  double bpm;
  bool constantTempo;
  double firstBeat;   // s
  double beatPeriod;  // s; a constant tempo puts every beat on firstBeat + i * beatPeriod
  int beatCount;
  int meter;
  int downPhase;
  int barCount;
  std::vector<int> sectionStartBars;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the song's name instead
// of the bytes of the struct.
void PrintTo(const Recorded& r, std::ostream* os) { *os << r.name; }

// The drifting song's beats in tenths of a millisecond.
const std::vector<int> kDriftBeats = {
    2893,   8001,   13110,  18193,  23293,  28385,  33460,  38535,  43611,  48686,  53761,  58803,  63862,
    68920,  73979,  79021,  84080,  89122,  94180,  99222,  104281, 109323, 114365, 119391, 124433, 129458,
    134484, 139509, 144534, 149560, 154585, 159594, 164620, 169645, 174654, 179663, 184672, 189681, 194690,
    199682, 204674, 209666, 214659, 219651, 224643, 229636, 234628, 239620, 244613, 249605, 254597, 259573,
    264548, 269524, 274500, 279459, 284418, 289377, 294353, 299312, 304271, 309230, 314206, 319165, 324124,
    329067, 334026, 338985, 343944, 348887, 353829, 358772, 363714, 368640, 373566, 378476, 383401, 388327,
    393247, 398178, 403100, 408023, 412946, 417868, 422791, 427713};

class RecordedAnalysis : public ::testing::TestWithParam<Recorded> {};

// Synthesises the song, analyses it with the right channel lent through a pointer, and compares
// the record with the stored values. The song must therefore outlive the analyzeSamples call.
TEST_P(RecordedAnalysis, TempoBeatsMeterDownbeatsAndSectionsStay) {
  const Recorded& want = GetParam();
  const fixtures::SynthSong song = fixtures::synthesizeSong(want.spec());
  AnalyzeOptions o;
  o.right = &song.right;
  const AnalysisRecord rec = analyzeSamples(song.left, o);

  EXPECT_NEAR(rec.bpm, want.bpm, 0.001);
  EXPECT_EQ(rec.constantTempo, want.constantTempo);
  // Fatal on purpose: the loop below indexes by beat, and kDriftBeats holds just the 86 beats of
  // the drifting song, so at() would throw on a longer result.
  ASSERT_EQ(rec.beatTimes.size(), static_cast<std::size_t>(want.beatCount));
  for (std::size_t i = 0; i < rec.beatTimes.size(); ++i) {
    // Each beat is computed from the first one, so rounding does not add up along the song. Beat 2
    // of "fixture" is expected at 0.2973 + 2 * 0.4762 = 1.2497 s; beat 1 of "drift" is 8001 /
    // 10000 = 0.8001 s.
    const double expected =
        want.constantTempo ? want.firstBeat + static_cast<double>(i) * want.beatPeriod : kDriftBeats.at(i) / 10000.0;
    ASSERT_NEAR(rec.beatTimes[i], expected, 0.001) << "beat " << i;
  }
  EXPECT_EQ(rec.meter, want.meter);
  EXPECT_EQ(rec.downPhase, want.downPhase);
  EXPECT_EQ(rec.bars.size(), static_cast<std::size_t>(want.barCount));
  std::vector<int> starts;
  for (const Section& s : rec.sections) starts.push_back(s.startBar);
  EXPECT_EQ(starts, want.sectionStartBars);
}

// These functions set just the fields that make each song special; the others keep the defaults of
// SongSpec. Changing a default therefore shifts the recorded values too.
fixtures::SongSpec fixture() { return {}; }
fixtures::SongSpec threeFour() { return {.bpm = 120, .meter = 3, .pickupBeats = 2}; }
fixtures::SongSpec leadSilence() { return {.bpm = 128, .leadSilence = 5.0}; }
fixtures::SongSpec drift() { return {.bpm = 118, .bpmEnd = 122}; }
fixtures::SongSpec halfTime() { return {.bpm = 87, .offbeatHat = 0}; }
fixtures::SongSpec mono174() { return {.bpm = 174, .stereo = false}; }
// A 4/4 bar at 126 BPM lasts 1.905 s, so the 2 s of silence take up about one bar of the grid.
// That is why the recorded boundaries are at bars 1, 9, 17 and 25, eight apart, behind a section
// that starts at bar 0.
fixtures::SongSpec fourSections() {
  return {.leadSilence = 2.0, .sections = {{8, false}, {8, true}, {8, false}, {8, true}}};
}

// The columns follow the field order of Recorded. The "drift" row leaves firstBeat and beatPeriod
// at 0 because its constantTempo is false, which sends the test to kDriftBeats instead.
std::vector<Recorded> recordedSongs() {
  return {
      {"fixture", fixture, 126, true, 0.297324263, 60.0 / 126, 86, 4, 1, 21, {0, 8, 16}},
      {"three_four", threeFour, 120, true, 0.297052154, 0.5, 66, 3, 2, 22, {0, 8, 16}},
      {"lead_silence", leadSilence, 128, true, 0.310019841, 60.0 / 128, 96, 4, 3, 23, {0, 2, 10, 18}},
      {"drift", drift, 119.969889586, false, 0, 0, 86, 4, 1, 21, {0, 8, 16}},
      {"half_time", halfTime, 87, true, 0.297308625, 60.0 / 87, 85, 4, 1, 21, {0, 8, 16}},
      {"mono_174", mono174, 174, true, 0.297480647, 60.0 / 174, 87, 4, 1, 22, {0, 8, 16}},
      {"four_sections", fourSections, 126, true, 0.092517007, 60.0 / 126, 138, 4, 1, 34, {0, 1, 9, 17, 25}},
  };
}

// The name becomes part of the test name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Songs, RecordedAnalysis, ::testing::ValuesIn(recordedSongs()),
                         [](const ::testing::TestParamInfo<Recorded>& info) { return info.param.name; });

// Samples handed over are filtered in place; the record is the one the borrowed samples give, for
// two channels and for one.
TEST(HandedOverSamples, GiveTheSameRecord) {
  for (const bool stereo : {true, false}) {
    fixtures::SongSpec spec;
    spec.stereo = stereo;
    const fixtures::SynthSong song = fixtures::synthesizeSong(spec);
    AnalyzeOptions o;
    // For one channel the pointer stays unset here, and the call that takes the samples over gets
    // an empty Series as its right channel.
    if (stereo) o.right = &song.right;
    const std::string borrowed = toJson(analyzeSamples(song.left, o));
    // Copies, because the song is const and the call below consumes what it is given. The JSON
    // texts must match exactly, with no tolerance for rounding.
    Series left = song.left, right = stereo ? song.right : Series();
    EXPECT_EQ(toJson(analyzeSamples(std::move(left), std::move(right))), borrowed) << (stereo ? "stereo" : "mono");
  }
}

TEST(HandedOverSamples, AreCheckedLikeBorrowedOnes) {
  const fixtures::SynthSong song = fixtures::fixtureSong();
  // One sample short is enough to be refused; the lengths have to be equal.
  Series left = song.left, shortRight(song.right.begin(), song.right.end() - 1);
  EXPECT_THROW(analyzeSamples(std::move(left), std::move(shortRight)), AnalysisError);
  // An empty right channel means one channel, so this refusal is about length: 1000 samples are
  // far below the 350 * 256 = 89600 needed.
  Series tiny(1000, 0.1f), none;
  EXPECT_THROW(analyzeSamples(std::move(tiny), std::move(none)), AnalysisError);
}

}  // namespace
}  // namespace nw::analysis
