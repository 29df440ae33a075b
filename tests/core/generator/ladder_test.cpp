// The difficulty ladder on every synthesised song: Easy never has more notes than Normal, nor any
// difficulty more than the next one up, at every density; and a difficulty's map does not depend
// on which others are asked for with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "tests/fixtures/song.h"

namespace nw::generator {
namespace {

const std::vector<std::string> kAll = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};

// The songs of the downbeat tests and of the density tests, and the fixture's layout at other
// tempos, mono and stereo (mono_116 at density 1.5 and wide_96 at 0.6 broke the ladder before
// it was enforced).
std::vector<fixtures::NamedSong> ladderSongs() {
  std::vector<fixtures::NamedSong> songs = fixtures::downbeatSongs();
  const std::vector<fixtures::SectionSpec> layout = {{4, false}, {8, true}, {8, false}, {8, true}, {4, false}};
  songs.push_back({"wide_116", {.bpm = 116, .sections = layout}});
  songs.push_back({"mono_116", {.bpm = 116, .sections = layout, .stereo = false}});
  songs.push_back({"wide_104", {.bpm = 104, .sections = layout}});
  songs.push_back({"wide_96", {.bpm = 96, .sections = layout}});
  songs.push_back({"busy_100",
                   {.bpm = 100,
                    .sections = {{4, false}, {8, true}, {4, false}, {8, true}},
                    .offbeatHat = 0.25,
                    .sixteenthHat = 0.2}});
  return songs;
}

class Ladder : public ::testing::TestWithParam<fixtures::NamedSong> {};

TEST_P(Ladder, EveryDifficultyHasAtLeastTheNotesOfTheOneBelow) {
  const fixtures::SynthSong song = fixtures::synthesizeSong(GetParam().spec);
  analysis::AnalyzeOptions o;
  o.right = &song.right;
  analysis::AnalysisRecord record = analysis::analyzeSamples(song.left, o);
  prepareForGeneration(record);
  struct Setting {
    double density;
    double walls;
  };
  for (const Setting s : {Setting{0.6, 0.4}, Setting{1, 0}, Setting{1, 0.4}, Setting{1.5, 0.4}}) {
    const std::vector<MapRecord> maps = generateMaps(record, kAll, {.walls = s.walls, .density = s.density});
    std::string counts;
    for (const MapRecord& m : maps) counts += " " + std::to_string(m.notes.size());
    for (std::size_t d = 1; d < maps.size(); ++d)
      EXPECT_LE(maps[d - 1].notes.size(), maps[d].notes.size())
          << kAll[d - 1] << " against " << kAll[d] << " at density " << s.density << ", walls " << s.walls << ":"
          << counts;
  }
}

INSTANTIATE_TEST_SUITE_P(Songs, Ladder, ::testing::ValuesIn(ladderSongs()),
                         [](const ::testing::TestParamInfo<fixtures::NamedSong>& info) { return info.param.name; });

// The ladder makes every difficulty after the ones below it, the same way whatever is asked.
TEST(LadderAlone, ADifficultyIsTheSameAloneAndWithOthers) {
  const fixtures::SynthSong song = fixtures::synthesizeSong({.bpm = 116, .stereo = false});
  analysis::AnalysisRecord record = analysis::analyzeSamples(song.left);
  prepareForGeneration(record);
  for (double density : {0.6, 1.5}) {
    const GenerationOptions options{.walls = 0.4, .density = density};
    const std::vector<MapRecord> all = generateMaps(record, kAll, options);
    for (std::size_t d = 0; d < kAll.size(); ++d) {
      EXPECT_EQ(generateDifficulty(record, kAll[d], options), all[d]) << kAll[d] << " at density " << density;
    }
    const std::vector<MapRecord> two = generateMaps(record, {"ExpertPlus", "Normal"}, options);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], all[4]);
    EXPECT_EQ(two[1], all[1]);
  }
}

}  // namespace
}  // namespace nw::generator
