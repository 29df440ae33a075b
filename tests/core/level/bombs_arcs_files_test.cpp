// Bombs, arcs and chains in level files: written into format 2.6.0 (bombs among the notes, arcs
// as `_sliders`) and read from formats 2, 3 and 4.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/generator/map_stats.h"
#include "core/level/beat_timing.h"
#include "core/level/difficulty_file.h"
#include "core/level/json_text.h"
#include "core/level/map_import.h"
#include "core/level/zip.h"

namespace nw::level {
namespace {

using generator::Arc;
using generator::Bomb;
using generator::Chain;
using generator::CutDirection;

// An analysis with a steady tempo whose only beat, at 0 s, is also the downbeat. With 4 beats to
// the bar, beatsOf(0.5) gives 120 BPM and a 2 s bar.
analysis::AnalysisRecord beatsOf(double beat) {
  analysis::AnalysisRecord a;
  a.constantTempo = true;
  a.beatPeriod = beat;
  a.bpm = 60 / beat;
  a.meter = 4;
  a.beatTimes = {0.0};
  a.downPhase = 0;
  return a;
}

// Writes one map holding notes, bombs and an arc, and compares the exact text, so key order and
// number layout count as much as the values.
TEST(DifficultyFileVocabulary, BombsSortAmongNotesAndArcsAreSlidersWithEveryField) {
  generator::MapRecord m;
  m.notes = {{3.0, 2, 0, CutDirection::Down, 1}, {4.0, 1, 0, CutDirection::Up, 0}};
  // The first bomb shares its time with the first note but sits in column 0 against the note's
  // column 2, so it has to come out first. The two bombs have different kinds, yet both are
  // written alike: type 3 with cut direction 0.
  m.bombs = {{3.0, 0, 0, generator::BombKind::Blocker}, {3.5, 3, 2, generator::BombKind::Reset}};
  // Each pair of head and tail fields gets different values where it can, so swapping the two ends
  // in the writer would show up in the text.
  m.arcs = {Arc{.hand = 1,
                .t = 3.0,
                .col = 2,
                .row = 0,
                .dir = CutDirection::Down,
                .headMult = 1,
                .tailT = 4.0,
                .tailCol = 1,
                .tailRow = 2,
                .tailDir = CutDirection::Up,
                .tailMult = 0.5,
                .midAnchor = 2}};
  // 120 BPM from a downbeat at 0 s and a lead time of 2: no lead-in, 3 s is beat 6.
  const BeatTiming bt = beatTiming(beatsOf(0.5), 2);
  // Seconds become beats by doubling here, as the pad is 0: 3.5 s is beat 7 and the arc's tail at
  // 4 s is beat 8.
  const Json f = writeDifficultyFile(m, bt);
  EXPECT_EQ(compactJson(f["_notes"]),
            "[{\"_time\":6,\"_lineIndex\":0,\"_lineLayer\":0,\"_type\":3,\"_cutDirection\":0},"
            "{\"_time\":6,\"_lineIndex\":2,\"_lineLayer\":0,\"_type\":1,\"_cutDirection\":1},"
            "{\"_time\":7,\"_lineIndex\":3,\"_lineLayer\":2,\"_type\":3,\"_cutDirection\":0},"
            "{\"_time\":8,\"_lineIndex\":1,\"_lineLayer\":0,\"_type\":0,\"_cutDirection\":0}]");
  // The arc's hand becomes the colour type, and its directions use the same numbers as the notes':
  // Up is 0 and Down is 1.
  EXPECT_EQ(compactJson(f["_sliders"]),
            "[{\"_colorType\":1,\"_headTime\":6,\"_headLineIndex\":2,\"_headLineLayer\":0,"
            "\"_headControlPointLengthMultiplier\":1,\"_headCutDirection\":1,\"_tailTime\":8,\"_tailLineIndex\":1,"
            "\"_tailLineLayer\":2,\"_tailControlPointLengthMultiplier\":0.5,\"_tailCutDirection\":0,"
            "\"_sliderMidAnchorMode\":2}]");
}

// Packs name and text pairs into a zip in the given order, copying each text byte for byte.
Bytes zipOf(std::vector<std::pair<std::string, std::string>> files) {
  std::vector<ZipMember> members;
  for (auto& [name, text] : files) members.push_back({name, Bytes(text.begin(), text.end())});
  return writeZip(members);
}

// 60 BPM: a beat is a second.
const char* kInfo = R"({"version": "4.0.0",
  "song": {"title": "T", "subTitle": "", "author": "A"},
  "audio": {"songFilename": "song.ogg", "bpm": 60},
  "difficultyBeatmaps": [
    {"characteristic": "Standard", "difficulty": "Hard", "beatmapDataFilename": "v2.dat"},
    {"characteristic": "Standard", "difficulty": "Expert", "beatmapDataFilename": "v3.dat"},
    {"characteristic": "Standard", "difficulty": "ExpertPlus", "beatmapDataFilename": "v4.dat"}]})";

// Bombs have no list of their own in this format: they are `_notes` entries of type 3. The one
// here lies outside the grid's columns and earlier than the note before it.
const char* kV2 = R"({"_version": "2.6.0",
  "_notes": [{"_time": 2, "_lineIndex": 1, "_lineLayer": 0, "_type": 0, "_cutDirection": 1},
             {"_time": 1.5, "_lineIndex": 5, "_lineLayer": 0, "_type": 3, "_cutDirection": 0},
             {"_time": 4, "_lineIndex": 2, "_lineLayer": 2, "_type": 0, "_cutDirection": 0}],
  "_sliders": [{"_colorType": 0, "_headTime": 2, "_headLineIndex": 1, "_headLineLayer": 0,
                "_headControlPointLengthMultiplier": 1.5, "_headCutDirection": 1, "_tailTime": 4,
                "_tailLineIndex": 2, "_tailLineLayer": 2, "_tailControlPointLengthMultiplier": 1,
                "_tailCutDirection": 0, "_sliderMidAnchorMode": 1}]})";

// Each kind of object has its own list here. The bombs are out of time order and the first has no
// "y", which tests both the sorting and the default of 0.
const char* kV3 = R"({"version": "3.3.0",
  "colorNotes": [{"b": 1, "x": 3, "y": 1, "c": 1, "d": 1}],
  "bombNotes": [{"b": 3, "x": 2}, {"b": 2, "x": 0, "y": 2}],
  "sliders": [{"b": 1, "c": 1, "x": 3, "y": 1, "d": 1, "mu": 1, "tb": 2, "tx": 2, "ty": 0, "tc": 6, "tmu": 0.5, "m": 0}],
  "burstSliders": [{"b": 1, "c": 1, "x": 3, "y": 1, "d": 1, "tb": 1.25, "tx": 3, "ty": 0, "sc": 4, "s": 0.5}]})";

// Objects here hold a beat and indices into separate data lists, so position and direction must be
// looked up. An arc's "hi" and "ti" point into colorNotesData for its two ends and "ai" into
// arcsData; a chain uses "i" for its head and "ci" for chainsData.
const char* kV4 = R"({"version": "4.0.0",
  "colorNotes": [{"b": 1, "i": 0}, {"b": 3, "i": 1}],
  "colorNotesData": [{"x": 1, "y": 2, "c": 1, "d": 0}, {"x": 2, "c": 1, "d": 1}],
  "bombNotes": [{"b": 2, "i": 1}, {"b": 0.5}],
  "bombNotesData": [{"x": 3}, {"x": 1, "y": 1}],
  "arcs": [{"hb": 1, "tb": 3, "hi": 0, "ti": 1, "ai": 0}],
  "arcsData": [{"m": 0.75, "tm": 1.25, "a": 2}],
  "chains": [{"hb": 3, "tb": 3.5, "i": 1, "ci": 0}],
  "chainsData": [{"tx": 2, "ty": 0, "c": 3, "s": 0.8}]})";

// The maps come back in the order Info.dat lists them, which is what ties indices 0, 1 and 2 to
// formats 2, 3 and 4. At 60 BPM the imported times in seconds equal the beats in the files.
TEST(ImportVocabulary, BombsArcsAndChainsOfFormats2To4) {
  const ImportedLevel lv =
      importMapZip(zipOf({{"Info.dat", kInfo}, {"v2.dat", kV2}, {"v3.dat", kV3}, {"v4.dat", kV4}, {"song.ogg", "x"}}));
  // Fatal on failure, because the lines below index three maps; the size checks before each
  // arcs[0] and chains[0] serve the same purpose.
  ASSERT_EQ(lv.maps.size(), 3u);

  const generator::MapRecord& v2 = lv.maps[0];
  EXPECT_EQ(v2.notes.size(), 2u);                         // the bomb is not a note
  EXPECT_EQ(v2.bombs, (std::vector<Bomb>{{1.5, 3, 0}}));  // column 5 limited to the grid
  ASSERT_EQ(v2.arcs.size(), 1u);
  // Comparing the whole record also catches a field the importer forgets: the head's multiplier
  // 1.5 and the tail's 1 must not change places.
  EXPECT_EQ(v2.arcs[0], (Arc{.hand = 0,
                             .t = 2,
                             .col = 1,
                             .row = 0,
                             .dir = CutDirection::Down,
                             .headMult = 1.5,
                             .tailT = 4,
                             .tailCol = 2,
                             .tailRow = 2,
                             .tailDir = CutDirection::Up,
                             .tailMult = 1,
                             .midAnchor = 1}));
  EXPECT_TRUE(v2.chains.empty());

  const generator::MapRecord& v3 = lv.maps[1];
  // Sorted by time; a missing key is 0, as for notes.
  EXPECT_EQ(v3.bombs, (std::vector<Bomb>{{2, 0, 2}, {3, 2, 0}}));
  ASSERT_EQ(v3.arcs.size(), 1u);
  // Only the fields that are easy to misread are checked: the hand from "c", the tail direction 6
  // as DownLeft, and the tail multiplier from "tmu".
  EXPECT_EQ(v3.arcs[0].hand, 1);
  EXPECT_EQ(v3.arcs[0].tailDir, CutDirection::DownLeft);
  EXPECT_EQ(v3.arcs[0].tailMult, 0.5);
  ASSERT_EQ(v3.chains.size(), 1u);
  // "sc" gives the number of slices and "s" the squish; the chain's tail has a time and a cell but
  // no direction.
  EXPECT_EQ(v3.chains[0], (Chain{.hand = 1,
                                 .t = 1,
                                 .col = 3,
                                 .row = 1,
                                 .dir = CutDirection::Down,
                                 .tailT = 1.25,
                                 .tailCol = 3,
                                 .tailRow = 0,
                                 .slices = 4,
                                 .squish = 0.5}));

  const generator::MapRecord& v4 = lv.maps[2];
  EXPECT_EQ(v4.bombs, (std::vector<Bomb>{{0.5, 3, 0}, {2, 1, 1}}));  // no index: the first data
  ASSERT_EQ(v4.arcs.size(), 1u);
  // The head is colorNotesData[0], at column 1, row 2, facing Up, and the tail is entry 1, at
  // column 2 facing Down. That entry has no "y", so the tail's row is 0. The multipliers and the
  // anchor mode come from arcsData.
  EXPECT_EQ(v4.arcs[0], (Arc{.hand = 1,
                             .t = 1,
                             .col = 1,
                             .row = 2,
                             .dir = CutDirection::Up,
                             .headMult = 0.75,
                             .tailT = 3,
                             .tailCol = 2,
                             .tailRow = 0,
                             .tailDir = CutDirection::Down,
                             .tailMult = 1.25,
                             .midAnchor = 2}));
  ASSERT_EQ(v4.chains.size(), 1u);
  // The head comes from colorNotesData[1], the same entry as the arc's tail, and the tail cell,
  // slices and squish from chainsData[0].
  EXPECT_EQ(v4.chains[0], (Chain{.hand = 1,
                                 .t = 3,
                                 .col = 2,
                                 .row = 0,
                                 .dir = CutDirection::Down,
                                 .tailT = 3.5,
                                 .tailCol = 2,
                                 .tailRow = 0,
                                 .slices = 3,
                                 .squish = 0.8}));
  // The counts must agree with the imported lists, so the statistics see all three kinds of object
  // and not just notes.
  const generator::MapStats s = generator::importedMapStats(v4);
  EXPECT_EQ(s.bombs, 2);
  EXPECT_EQ(s.arcs, 1);
  EXPECT_EQ(s.chains, 1);
}

}  // namespace
}  // namespace nw::level
