// The controls that set how many notes a map gets, end to end on synthesised songs: the density
// setting moves the note count by roughly its own factor wherever the music or the beat grid
// has room for it, and every difficulty has at least as many notes as the one below it.
#include <gtest/gtest.h>

#include <map>

#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "tests/fixtures/song.h"

namespace nw::generator {
namespace {

const std::vector<std::string> kAll = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};
const std::vector<double> kDensities = {0.6, 1, 1.5, 4};

struct SongCase {
  const char* name;
  fixtures::SongSpec spec;
};

void PrintTo(const SongCase& c, std::ostream* os) { *os << c.name; }

// Notes per difficulty and density; density 4 stands for as many notes as the music holds.
using Counts = std::map<std::string, std::map<double, std::size_t>>;

Counts countNotes(const fixtures::SongSpec& spec) {
  const fixtures::SynthSong song = fixtures::synthesizeSong(spec);
  analysis::AnalyzeOptions o;
  o.right = &song.right;
  const analysis::AnalysisRecord record = analysis::analyzeSamples(song.left, o);
  Counts counts;
  for (double density : kDensities) {
    analysis::AnalysisRecord a = record;
    for (const MapRecord& m : generateMaps(a, kAll, {.density = density})) counts[m.name][density] = m.notes.size();
  }
  return counts;
}

class DensityControls : public ::testing::TestWithParam<SongCase> {};

TEST_P(DensityControls, DensityMovesTheNotesAndTheLadderHolds) {
  const Counts n = countNotes(GetParam().spec);
  for (double density : {0.6, 1.0, 1.5}) {
    for (std::size_t d = 1; d < kAll.size(); ++d)
      EXPECT_LE(n.at(kAll[d - 1]).at(density), n.at(kAll[d]).at(density))
          << kAll[d - 1] << " against " << kAll[d] << " at density " << density;
  }
  int checked = 0;
  for (const std::string& name : kAll) {
    const auto& c = n.at(name);
    const double one = static_cast<double>(c.at(1)), most = static_cast<double>(c.at(4));
    SCOPED_TRACE(name + ": " + std::to_string(c.at(0.6)) + " / " + std::to_string(c.at(1)) + " / " +
                 std::to_string(c.at(1.5)) + " / " + std::to_string(c.at(4)) + " notes at density 0.6 / 1 / 1.5 / 4");
    // Fewer asked for gives fewer, also where density 1 already used every onset.
    EXPECT_LE(static_cast<double>(c.at(0.6)), 0.75 * one);
    ++checked;
    // The music holds half as many notes again: more asked for must give more.
    if (1.5 * one <= most) {
      EXPECT_GE(static_cast<double>(c.at(1.5)), 1.3 * one);
      ++checked;
    }
  }
  EXPECT_GE(checked, static_cast<int>(kAll.size()) + 1) << "the song leaves room to test the density setting";
}

INSTANTIATE_TEST_SUITE_P(
    Songs, DensityControls,
    ::testing::Values(SongCase{"fixture", {}},
                      SongCase{"busy_100",
                               {.bpm = 100,
                                .sections = {{4, false}, {8, true}, {4, false}, {8, true}},
                                .offbeatHat = 0.25,
                                .sixteenthHat = 0.2}},
                      SongCase{"calm_loud_calm_loud", {.sections = {{8, false}, {8, true}, {8, false}, {8, true}}}},
                      SongCase{"mono_without_offbeats",
                               {.sections = {{4, false}, {8, true}, {8, true}}, .stereo = false, .offbeatHat = 0}}),
    [](const ::testing::TestParamInfo<SongCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nw::generator
