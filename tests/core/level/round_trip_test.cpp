// Generated maps written as a level package and imported back: the same notes (through the
// written tempo), walls and events.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/generator/flow_checks.h"
#include "core/generator/map_stats.h"
#include "core/level/difficulty_file.h"
#include "core/level/map_import.h"
#include "core/level/package.h"
#include "tests/fixtures/song.h"

namespace nw::level {
namespace {

// Walks the sets in order and, within a set, the names of kDifficultyNames in order, and expects
// the import to list its maps in that same sequence. `bt` must be the timing the package was
// written with, since the expected times are worked out from its beats.
void expectSameLevel(const std::vector<DifficultySet>& sets, const BeatTiming& bt, const ImportedLevel& lv) {
  // Rounds the tempo to three decimals: 128.0004 gives floor(128000.4 + 0.5) / 1000 = 128. The
  // comparison below is exact, so this rounding has to agree with the writer's.
  const double writtenBpm = std::floor(bt.bpm * 1000 + 0.5) / 1000;
  EXPECT_EQ(lv.bpm, writtenBpm);
  // Beats turn into seconds at the written tempo, not at bt.bpm, since the import reports the
  // rounded one. Beat 8 at 120 BPM is 4 s.
  const auto seconds = [&](double beats) { return beats * 60 / writtenBpm; };
  // Runs on across the sets without a reset, since lv.maps is one flat list. A difficulty the set
  // lacks does not move it.
  std::size_t k = 0;
  for (const DifficultySet& set : sets) {
    for (const char* name : kDifficultyNames) {
      const auto it = std::find_if(set.maps.begin(), set.maps.end(), [&](const auto& p) { return p.first == name; });
      if (it == set.maps.end()) continue;
      const generator::MapRecord& src = it->second;
      ASSERT_LT(k, lv.maps.size());
      const generator::MapRecord& got = lv.maps[k++];
      SCOPED_TRACE(set.characteristic + " " + name);
      // Each difficulty is labelled with its own name, which the import does not repeat.
      EXPECT_EQ(got.name, set.characteristic + " " + (std::string(name) == "ExpertPlus" ? "Expert+" : name));
      EXPECT_EQ(got.njs, generator::presetFor(name).njs);

      // Notes in the file's order: by beat, then column, stable.
      std::vector<generator::Note> notes = src.notes;
      // Sorting compares beats rather than seconds, so notes whose times convert to the same beat
      // are ordered by column even if their seconds differ slightly.
      std::stable_sort(notes.begin(), notes.end(), [&](const generator::Note& a, const generator::Note& b) {
        const double ba = bt.toBeat(a.t), bb = bt.toBeat(b.t);
        return ba != bb ? ba < bb : a.col < b.col;
      });
      ASSERT_EQ(got.notes.size(), notes.size());
      ASSERT_FALSE(notes.empty());
      // The page's rate for the map is the one `check` reads from the zip, to its two decimals.
      EXPECT_NEAR(generator::importedMapStats(got.notes).nps, src.stats.nps, 0.005);
      for (std::size_t i = 0; i < notes.size(); ++i) {
        // This check takes the beat as bt converts it; the looser one below ties the result to the
        // source time, so an error in toBeat itself would still show. At 120 BPM a 1/48 beat is
        // about 0.0104 s, just under the 0.011 allowed.
        EXPECT_DOUBLE_EQ(got.notes[i].t, seconds(bt.toBeat(notes[i].t))) << i;
        EXPECT_NEAR(got.notes[i].t, notes[i].t + bt.pad, 0.011) << i;  // within a 1/48 beat of the padded time
        EXPECT_EQ(got.notes[i].col, notes[i].col) << i;
        EXPECT_EQ(got.notes[i].row, notes[i].row) << i;
        EXPECT_EQ(got.notes[i].dir, notes[i].dir) << i;
        EXPECT_EQ(got.notes[i].hand, notes[i].hand) << i;
        EXPECT_EQ(got.notes[i].isDouble, notes[i].isDouble) << i;
      }
      ASSERT_EQ(got.walls.size(), src.walls.size());
      for (std::size_t i = 0; i < src.walls.size(); ++i) {
        EXPECT_DOUBLE_EQ(got.walls[i].t, seconds(bt.toBeat(src.walls[i].t))) << i;
        // A wall shorter than a quarter beat is expected back at a quarter beat. At 120 BPM, 0.05
        // s is 0.1 beat, which is raised to 0.25 beat, or 0.125 s.
        EXPECT_DOUBLE_EQ(got.walls[i].dur, seconds(std::max(0.25, bt.durBeats(src.walls[i].dur)))) << i;
        EXPECT_EQ(got.walls[i].col, src.walls[i].col);
        EXPECT_EQ(got.walls[i].width, src.walls[i].width);
        EXPECT_EQ(got.walls[i].type, src.walls[i].type);
      }
      ASSERT_EQ(got.events.size(), src.events.size());
      for (std::size_t i = 0; i < src.events.size(); ++i) {
        EXPECT_DOUBLE_EQ(got.events[i].t, seconds(bt.toBeat(src.events[i].t))) << i;
        EXPECT_EQ(got.events[i].type, src.events[i].type) << i;
        EXPECT_EQ(got.events[i].value, src.events[i].value) << i;
      }
    }
  }
  // Catches maps the import holds beyond those in the sets, which the loop would not visit.
  EXPECT_EQ(k, lv.maps.size());
}

TEST(LevelRoundTrip, GeneratedMapsImportBackUnchanged) {
  const fixtures::SynthSong song = fixtures::fixtureSong();
  analysis::AnalyzeOptions o;
  o.right = &song.right;
  analysis::AnalysisRecord a = analysis::analyzeSamples(song.left, o);
  const std::vector<std::string> names = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};
  generator::GenerationOptions flow;
  flow.walls = 0.6;
  // Not const, because walls are added below; that has to happen before the maps are copied into
  // the sets.
  auto maps = generator::generateMaps(a, names, flow);
  // Walls of every kind, whatever the generator made: an overhead one, a short one raised to a
  // quarter beat, a wide one.
  maps[3].walls.push_back({10.0, 2.0, 0, 4, 1, generator::WallMove::Duck, {}, {}});
  maps[3].walls.push_back({12.3, 0.05, 3, 1, 0, generator::WallMove::Lean, {}, {}});
  maps[4].walls.push_back({14.1, 1.3, 1, 2, 0, generator::WallMove::Rest, {}, {}});
  generator::GenerationOptions punch = flow;
  punch.style = "punch";
  const auto punchMaps = generator::generateMaps(a, {"Hard", "Expert"}, punch);

  double first = 99;
  for (const auto& m : maps)
    for (const auto& n : m.notes) first = std::min(first, n.t);
  // The same timing goes to the package builder and to expectSameLevel, so both sides turn seconds
  // into beats alike.
  const BeatTiming bt = beatTiming(a, first - 0.05);
  std::vector<DifficultySet> sets = {{"Standard", {}, ""}, {"NoArrows", {}, ""}};
  // Written in reverse order: the info file lists them in the fixed order all the same.
  for (auto it = maps.rbegin(); it != maps.rend(); ++it) sets[0].maps.push_back({it->name, *it});
  for (const auto& m : punchMaps) sets[1].maps.push_back({m.name, m});

  // Just the first bytes look like Ogg and JPEG: the test asks that both come back byte for byte,
  // not that they can be decoded.
  const Bytes ogg = {'O', 'g', 'g', 'S', 1, 2, 3}, cover = {0xFF, 0xD8, 0xFF};
  const LevelPackage pkg = buildLevelPackage({"Round", "", "Trip", "", ""}, a, sets, ogg, cover, bt);
  const ImportedLevel lv = importMapZip(pkg.zip);
  EXPECT_EQ(lv.meta.title, "Round");
  EXPECT_EQ(lv.meta.artist, "Trip");
  // The mapper was passed in blank, so this is the name filled in on the way.
  EXPECT_EQ(lv.meta.mapper, "Notewright");
  EXPECT_EQ(lv.audio, ogg);
  EXPECT_EQ(lv.cover, cover);
  ASSERT_EQ(lv.maps.size(), 7u);
  expectSameLevel(sets, bt, lv);
}

// A level with bombs, arcs and the natural movement's walls reads back with the same counts, in
// the same cells and on the written beats, and checks as clean as it was made.
TEST(LevelRoundTrip, BombsArcsAndSideWallsImportBack) {
  const fixtures::SynthSong song = fixtures::fixtureSong();
  analysis::AnalyzeOptions o;
  o.right = &song.right;
  analysis::AnalysisRecord a = analysis::analyzeSamples(song.left, o);
  const std::vector<std::string> names = {"Hard", "Expert", "ExpertPlus"};
  const auto maps = generator::generateMaps(a, names, {.walls = 0.4, .movement = "natural"});
  std::size_t bombs = 0, arcs = 0, sideWalls = 0;
  double first = 99;
  for (const auto& m : maps) {
    bombs += m.bombs.size();
    arcs += m.arcs.size();
    for (const auto& w : m.walls)
      sideWalls += w.move == generator::WallMove::Side || w.move == generator::WallMove::Pulse;
    for (const auto& n : m.notes) first = std::min(first, n.t);
  }
  // Had the generator made no bombs or arcs, the loops below would pass with nothing compared.
  ASSERT_GT(bombs, 0u);
  ASSERT_GT(arcs, 0u);
  ASSERT_GT(sideWalls, 0u);
  const BeatTiming bt = beatTiming(a, first - 0.05);
  std::vector<DifficultySet> sets = {{"Standard", {}, ""}};
  // The names were asked for in the order the import is expected to list them, so maps[d] and
  // lv.maps[d] can be paired by index.
  for (const auto& m : maps) sets[0].maps.push_back({m.name, m});
  const LevelPackage pkg = buildLevelPackage({"Round", "", "Trip", "", ""}, a, sets, {'O', 'g', 'g', 'S'}, {}, bt);
  const ImportedLevel lv = importMapZip(pkg.zip);
  ASSERT_EQ(lv.maps.size(), maps.size());
  const double writtenBpm = std::floor(bt.bpm * 1000 + 0.5) / 1000;
  // Unlike its namesake in expectSameLevel, this takes a source time, not a beat.
  const auto seconds = [&](double t) { return bt.toBeat(t) * 60 / writtenBpm; };
  for (std::size_t d = 0; d < maps.size(); ++d) {
    const generator::MapRecord& src = maps[d];
    const generator::MapRecord& got = lv.maps[d];
    SCOPED_TRACE(src.name);
    // Notes and walls are compared by count alone here; expectSameLevel checks them field by field
    // in the test above.
    EXPECT_EQ(got.notes.size(), src.notes.size());
    EXPECT_EQ(got.walls.size(), src.walls.size());
    ASSERT_EQ(got.bombs.size(), src.bombs.size());
    for (std::size_t i = 0; i < src.bombs.size(); ++i) {
      EXPECT_DOUBLE_EQ(got.bombs[i].t, seconds(src.bombs[i].t)) << i;
      EXPECT_EQ(got.bombs[i].col, src.bombs[i].col) << i;
      EXPECT_EQ(got.bombs[i].row, src.bombs[i].row) << i;
    }
    ASSERT_EQ(got.arcs.size(), src.arcs.size());
    for (std::size_t i = 0; i < src.arcs.size(); ++i) {
      generator::Arc want = src.arcs[i];
      want.t = seconds(want.t);
      want.tailT = seconds(want.tailT);
      EXPECT_EQ(got.arcs[i], want) << i;
    }
    EXPECT_EQ(generator::importedMapStats(got).bombs, src.stats.bombs);
    EXPECT_EQ(generator::importedMapStats(got).arcs, src.stats.arcs);
    // The badge is worked out for the source and for the import, so a map that already had other
    // issues when made still passes as long as the text is the same.
    const generator::FlowBadge made = generator::flowBadge(src), read = generator::flowBadge(got);
    EXPECT_EQ(read.issues.count(generator::FlowIssueKind::NoteInBomb), 0u);
    EXPECT_EQ(read.issues.count(generator::FlowIssueKind::ArcOffNote), 0u);
    EXPECT_EQ(read.issues.count(generator::FlowIssueKind::NoteInsideWall), 0u);
    EXPECT_EQ(read.text, made.text) << read.tooltip;
  }
}

}  // namespace
}  // namespace nw::level
