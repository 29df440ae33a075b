// A song with a live tempo written as a level: its tempo map puts every heard beat on a whole
// beat of the file, so the notes sit on the file's beat grid; the game's tempo events and the
// editors' tempo changes say the same; imported back, every note comes at the same time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/level/difficulty_file.h"
#include "core/level/map_import.h"
#include "core/level/package.h"
#include "core/level/tempo_map.h"
#include "tests/fixtures/song.h"

namespace nw::level {
namespace {

bool onGrid48(double beat) { return std::fabs(beat * 48 - std::round(beat * 48)) < 1e-6; }

TEST(LiveTempoLevel, NotesSitOnTheFilesBeatsAndImportBackAtTheirTimes) {
  const fixtures::SynthSong song = fixtures::synthesizeSong({.bpm = 116, .bpmEnd = 132});
  analysis::AnalyzeOptions o;
  o.right = &song.right;
  analysis::AnalysisRecord a = analysis::analyzeSamples(song.left, o);
  ASSERT_FALSE(a.constantTempo) << "the drifting song should be heard with a live tempo";
  generator::prepareForGeneration(a);
  generator::GenerationOptions options;
  options.walls = 0.6;
  std::vector<generator::MapRecord> maps = generator::generateMaps(a, {"Normal", "ExpertPlus"}, options);
  maps[1].walls.push_back({12.3, 0.05, 3, 1, 0, generator::WallMove::Lean, {}, {}});  // raised to a quarter beat

  double first = 99;
  for (const auto& m : maps)
    for (const auto& n : m.notes) first = std::min(first, n.t);
  const double leadTime = first - 0.05;
  const BeatTiming bt = beatTiming(a, leadTime);
  EXPECT_GE(leadTime + bt.pad, kMinLeadSeconds - 1e-12);
  ASSERT_FALSE(bt.tempoMap.empty());
  EXPECT_EQ(bt.tempoMap.front().beat, 0);

  // Every heard beat of the music is a whole beat of the file.
  for (double t : a.beatTimes)
    if (t + bt.pad > 1 && t < a.duration) {
      const double beat = bt.toBeat(t);
      EXPECT_EQ(beat, std::round(beat)) << "the beat at " << t << " s";
    }

  // The game's tempo events lead the events; the editors' tempo changes say the same.
  const Json file = writeDifficultyFile(maps[1], bt);
  const Json& events = file["_events"];
  const Json& changes = file["_customData"]["_BPMChanges"];
  ASSERT_EQ(changes.size(), bt.tempoMap.size());
  for (std::size_t i = 0; i < bt.tempoMap.size(); ++i) {
    EXPECT_EQ(events[i]["_type"].get<int>(), kTempoEventType);
    EXPECT_EQ(events[i]["_time"].get<double>(), bt.tempoMap[i].beat);
    EXPECT_EQ(events[i]["_floatValue"].get<double>(), bt.tempoMap[i].bpm);
    EXPECT_EQ(changes[i]["_time"].get<double>(), bt.tempoMap[i].beat);
    EXPECT_EQ(changes[i]["_BPM"].get<double>(), bt.tempoMap[i].bpm);
    EXPECT_EQ(changes[i]["_beatsPerBar"].get<int>(), a.meter);
  }
  EXPECT_EQ(events.size(), bt.tempoMap.size() + maps[1].events.size());
  for (const Json& n : file["_notes"]) EXPECT_TRUE(onGrid48(n["_time"].get<double>())) << n["_time"].get<double>();

  std::vector<DifficultySet> sets = {{"Standard", {}, ""}};
  for (const auto& m : maps) sets[0].maps.push_back({m.name, m});
  const LevelPackage pkg = buildLevelPackage({"Live", "", "Band", "", ""}, a, sets, {'O', 'g', 'g', 'S'}, {}, bt);
  const ImportedLevel lv = importMapZip(pkg.zip);
  ASSERT_EQ(lv.maps.size(), maps.size());
  for (std::size_t k = 0; k < maps.size(); ++k) {
    SCOPED_TRACE(maps[k].name);
    std::vector<generator::Note> notes = maps[k].notes;
    std::stable_sort(notes.begin(), notes.end(), [&](const generator::Note& x, const generator::Note& y) {
      const double bx = bt.toBeat(x.t), by = bt.toBeat(y.t);
      return bx != by ? bx < by : x.col < y.col;
    });
    const generator::MapRecord& got = lv.maps[k];
    ASSERT_EQ(got.notes.size(), notes.size());
    ASSERT_FALSE(notes.empty());
    for (std::size_t i = 0; i < notes.size(); ++i) {
      EXPECT_NEAR(got.notes[i].t, notes[i].t + bt.pad, 0.001) << i;
      EXPECT_EQ(got.notes[i].col, notes[i].col) << i;
      EXPECT_EQ(got.notes[i].hand, notes[i].hand) << i;
    }
    ASSERT_EQ(got.walls.size(), maps[k].walls.size());
    for (std::size_t i = 0; i < got.walls.size(); ++i) {
      const generator::Wall& w = maps[k].walls[i];
      EXPECT_NEAR(got.walls[i].t, w.t + bt.pad, 0.001) << i;
      // A wall shorter than a quarter beat is written a quarter beat long.
      if (bt.spanBeats(w.t, w.dur) >= kMinWallBeats) {
        EXPECT_NEAR(got.walls[i].dur, w.dur, 0.001) << i;
      } else {
        EXPECT_GT(got.walls[i].dur, w.dur) << i;
      }
    }
    // The lights stay lights: no tempo event comes back as one.
    ASSERT_EQ(got.events.size(), maps[k].events.size());
  }
}

}  // namespace
}  // namespace nw::level
