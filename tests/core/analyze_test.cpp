/*
 * Runs the whole analysis on synthesised songs and checks its progress reports, the shape of its
 * record, its treatment of channels and tempo, and its refusals. A second, parameterised group
 * compares the result with the truth the synthesiser returns along with the samples. The tests up
 * to the refusals share one song, and the right channel is lent through a pointer in
 * AnalyzeOptions, so it has to live until the call returns.
 */
#include "core/analysis/analyze.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/analysis/record_json.h"
#include "tests/fixtures/song.h"

namespace nw::analysis {
namespace {

// Built on the first call and then shared. The const reference keeps one test from changing the
// song for the next, and the static lifetime keeps &song().right valid.
const fixtures::SynthSong& song() {
  static const fixtures::SynthSong s = fixtures::fixtureSong();
  return s;
}

TEST(AnalyzeSamples, ReportsProgressStagesInOrder) {
  std::vector<std::pair<std::string, double>> seen;
  AnalyzeOptions o;
  o.right = &song().right;
  // The stage name arrives as a view, so it is copied: the list is read after the analysis has
  // returned.
  o.progress = [&](std::string_view stage, double p) { seen.emplace_back(std::string(stage), p); };
  const AnalysisRecord rec = analyzeSamples(song().left, o);

  std::vector<std::string> stages;
  // Repeats in a row collapse into one entry, but a stage that came back later would show up twice
  // and fail the comparison.
  for (const auto& [s, p] : seen)
    if (stages.empty() || stages.back() != s) stages.push_back(s);
  EXPECT_EQ(stages, (std::vector<std::string>{"Spectrum", "Separating drums / melody", "Onsets", "Tempo", "Downbeats",
                                              "Song structure", "Done"}));
  // "Spectrum" at frames 0, 512, 1024, ...; one "Separating" per mel band, at most 0.5875.
  int spectrum = 0, separating = 0;
  for (const auto& [s, p] : seen) {
    if (s == "Spectrum") {
      EXPECT_DOUBLE_EQ(p, 0.35 * (512.0 * spectrum) / rec.nFrames);
      ++spectrum;
    }
    if (s == "Separating drums / melody") {
      // The last band has index 95, which gives 0.35 + 0.24 * 95 / 96 = 0.5875, still below the
      // 0.66 of "Onsets".
      EXPECT_DOUBLE_EQ(p, 0.35 + 0.3 * 0.8 * separating / 96.0);
      ++separating;
    }
  }
  // Rounds up, because a last block of fewer than 512 frames is reported too: 1000 frames would
  // give 2 reports, at frames 0 and 512.
  EXPECT_EQ(spectrum, (rec.nFrames + 511) / 512);
  EXPECT_EQ(separating, 96);
  const std::vector<std::pair<std::string, double>> tail(seen.end() - 5, seen.end());
  EXPECT_EQ(tail, (std::vector<std::pair<std::string, double>>{
                      {"Onsets", 0.66}, {"Tempo", 0.72}, {"Downbeats", 0.8}, {"Song structure", 0.86}, {"Done", 1.0}}));
}

TEST(AnalyzeSamples, RecordShapeOnTheFixtureSong) {
  AnalyzeOptions o;
  o.right = &song().right;
  const AnalysisRecord rec = analyzeSamples(song().left, o);
  // One frame per 256 samples plus the one at sample 0: 1000 samples would give 1 + 3 = 4 frames.
  EXPECT_EQ(rec.nFrames, 1 + static_cast<int>(song().left.size() / 256));
  EXPECT_DOUBLE_EQ(rec.duration, song().left.size() / 22050.0);
  for (const Series& e : rec.envs.series) {
    ASSERT_EQ(e.size(), static_cast<std::size_t>(rec.nFrames));
    // Written as a condition that must hold, so a NaN fails as well.
    for (float v : e) ASSERT_TRUE(v >= 0.0f && v <= 2.5f);
  }
  EXPECT_EQ(rec.loud.size(), static_cast<std::size_t>(rec.nFrames));
  // A flat array with 12 values for each frame.
  EXPECT_EQ(rec.timbre.size(), static_cast<std::size_t>(rec.nFrames) * 12);
  EXPECT_TRUE(rec.stereoSplit);
  ASSERT_FALSE(rec.beatTimes.empty());
  for (std::size_t i = 1; i < rec.beatTimes.size(); ++i) ASSERT_GT(rec.beatTimes[i], rec.beatTimes[i - 1]);
  // The first beat may lie slightly before the start of the audio, so a small negative time is
  // valid.
  EXPECT_GE(rec.beatTimes.front(), -0.046);
  // The beat grid has to reach the end of the song, to within about one beat.
  EXPECT_NEAR(rec.beatTimes.back(), rec.duration, rec.beatPeriod * 1.05);
}

// Passing the same samples as both channels must change nothing, to the last bit, and must not
// count as stereo.
TEST(AnalyzeSamples, OneChannelEqualsTwoEqualChannels) {
  const Series& x = song().left;
  AnalyzeOptions both;
  both.right = &x;
  const AnalysisRecord a = analyzeSamples(x), b = analyzeSamples(x, both);
  EXPECT_FALSE(a.stereoSplit);
  EXPECT_FALSE(b.stereoSplit);
  EXPECT_EQ(a.loud, b.loud);
  EXPECT_EQ(a.envs.series, b.envs.series);
}

// Both values count as "not given" and lead to detection, unlike the -5 and 1e9 that the next test
// expects to be refused.
TEST(AnalyzeSamples, ZeroOrNotANumberTempoMeansDetect) {
  AnalyzeOptions detect, zero, nan;
  detect.right = zero.right = nan.right = &song().right;
  zero.bpm = 0;
  nan.bpm = std::numeric_limits<double>::quiet_NaN();
  const std::string want = toJson(analyzeSamples(song().left, detect));
  EXPECT_EQ(toJson(analyzeSamples(song().left, zero)), want);
  EXPECT_EQ(toJson(analyzeSamples(song().left, nan)), want);
}

TEST(AnalyzeSamples, RefusesWhatItCannotAnalyse) {
  struct Case {
    Series left, right;
    std::string message;
  };
  // The first row is one sample below the limit: 89599 / 22050 = 4.063 s. The limit itself is
  // 4.064 s, so both print as 4.1 in the message.
  const Case cases[] = {
      {Series(350 * 256 - 1, 0.1f), {}, "The song is too short to map: 4.1 s (at least 4.1 s are needed)"},
      {Series(22050 * 10, 0.0f), {}, "The song is silent: there is nothing to map"},
      {Series(22050 * 10, 0.1f), Series(22050 * 9, 0.1f), "The two channels differ in length"},
      {Series(22050 * 11, 0.1f), {}, "The requested tempo must be above 30 and below 400 BPM"},
      {Series(22050 * 5, 0.1f), {}, "The requested tempo must be above 30 and below 400 BPM"},
  };
  for (const Case& c : cases) {
    AnalyzeOptions o;
    if (!c.right.empty()) o.right = &c.right;
    // The length picks the bad tempo: the 11 s row gets 1e9 and the 5 s row gets -5, so both ends
    // of the range are tried.
    if (c.message.find("tempo") != std::string::npos) o.bpm = c.left.size() > 22050 * 10 ? 1e9 : -5;
    try {
      analyzeSamples(c.left, o);
      ADD_FAILURE() << c.message;
    } catch (const AnalysisError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Just above the limit a short song is analysed.
  const fixtures::SynthSong shortSong = fixtures::synthesizeSong({.bpm = 120, .sections = {{2, true}}, .tail = 0.0});
  // Keeps the song close to the limit; with a longer one the next check would say little about it.
  ASSERT_LT(shortSong.duration, 5.0);
  EXPECT_NO_THROW(analyzeSamples(shortSong.left));
}

}  // namespace
}  // namespace nw::analysis

namespace nw::analysis {
namespace {

// The whole analysis against songs whose meter, downbeats and sections are known.
struct StructureCase {
  const char* name;
  fixtures::SongSpec spec;
};

void PrintTo(const StructureCase& c, std::ostream* os) { *os << c.name; }

class WholeAnalysis : public ::testing::TestWithParam<StructureCase> {};

TEST_P(WholeAnalysis, FindsMeterFirstDownbeatAndSectionBoundaries) {
  const fixtures::SynthSong song = fixtures::synthesizeSong(GetParam().spec);
  AnalyzeOptions o;
  o.right = &song.right;
  const AnalysisRecord rec = analyzeSamples(song.left, o);

  // Half a percent, which is 0.63 BPM at 126 BPM.
  EXPECT_NEAR(rec.bpm, song.bpm, 0.005 * song.bpm);
  EXPECT_EQ(rec.meter, song.meter);
  ASSERT_FALSE(rec.bars.empty());
  // The grid runs back through any silence before the music, so bars may start there; the
  // music's first downbeat must still open a bar.
  double nearestBar = 1e9;
  for (const Bar& b : rec.bars) nearestBar = std::min(nearestBar, std::fabs(b.start - song.downbeats.front()));
  EXPECT_LE(nearestBar, 0.02);
  if (GetParam().spec.leadSilence < 1) {
    EXPECT_NEAR(rec.bars.front().start, song.downbeats.front(), 0.02);
  }

  // Every true change between calm and loud has a detected boundary within one bar.
  const double bar = song.meter * 60.0 / song.bpm;
  for (std::size_t k = 1; k < song.sections.size(); ++k) {
    // Neighbours of equal loudness have no audible change to detect, so no boundary is demanded
    // between them.
    if (song.sections[k].loud == song.sections[k - 1].loud) continue;
    double nearest = 1e9;
    for (const Section& s : rec.sections) nearest = std::min(nearest, std::fabs(s.start - song.sections[k].start));
    EXPECT_LE(nearest, bar + 0.02) << "boundary at " << song.sections[k].start;
  }
  // The loud section is the most intense and holds the preview.
  const Section* top = &rec.sections.front();
  for (const Section& s : rec.sections)
    if (s.intensity > top->intensity) top = &s;
  // Each loud section is compared with the single top one, so a spec added to this suite may have
  // just one loud section; two that lie apart could not both match.
  for (const fixtures::SectionTruth& t : song.sections) {
    if (t.loud) {
      EXPECT_NEAR(top->start, t.start, bar + 0.02);
    }
  }
  // The preview must be exactly the detected start of that section, not merely near the true one.
  EXPECT_DOUBLE_EQ(rec.preview, top->start);
}

INSTANTIATE_TEST_SUITE_P(
    Songs, WholeAnalysis,
    ::testing::Values(StructureCase{"fixture", fixtures::SongSpec{}},
                      StructureCase{"three_four", fixtures::SongSpec{.bpm = 120, .meter = 3, .pickupBeats = 2}},
                      StructureCase{"lead_silence", fixtures::SongSpec{.bpm = 128, .leadSilence = 5.0}}),
    [](const ::testing::TestParamInfo<StructureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace nw::analysis
