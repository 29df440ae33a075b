/*
 * Checks how a generated map becomes the files of a level, from the timing up to the finished zip.
 * An analysis record and a lead time go into beatTiming, whose pad and beat conversions the
 * difficulty and info writers then use. The package test joins these steps and reads the zip back
 * to compare it with the writers' own output. Most expectations are exact text or exact doubles,
 * so a change in rounding, key order or defaults fails here.
 */
#include <gtest/gtest.h>

#include "core/level/beat_timing.h"
#include "core/level/difficulty_file.h"
#include "core/level/json_text.h"
#include "core/level/package.h"

namespace nw::level {
namespace {

using generator::MapRecord;

// Builds a steady analysis in which downPhase is the index in beats of a downbeat. The bpm is
// derived from the beat length so the two agree.
analysis::AnalysisRecord constantTempo(double beat, int meter, std::vector<double> beats, int downPhase) {
  analysis::AnalysisRecord a;
  a.constantTempo = true;
  a.beatPeriod = beat;
  a.bpm = 60 / beat;
  a.meter = meter;
  a.beatTimes = std::move(beats);
  a.downPhase = downPhase;
  return a;
}

// Has no beat times at all: with a varying tempo, the pad and the beats follow from the lead time
// and the bpm alone.
analysis::AnalysisRecord varyingTempo(double bpm) {
  analysis::AnalysisRecord a;
  a.constantTempo = false;
  a.bpm = bpm;
  a.beatPeriod = 60 / bpm;
  return a;
}

// Returns the keys in iteration order, which lets the tests check the order in which a writer
// inserted them.
std::vector<std::string> keysOf(const Json& o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
  return k;
}

TEST(BeatRounding, HalvesGoUp) {
  struct Case {
    double x, snap48, round4;
  };
  // 9.52 beats are 456.96 steps of 1/48 and snap to 457. The negative rows tell rounding half up
  // from rounding half away from zero: -0.5 steps must give 0, not -1.
  const Case cases[] = {
      {9.52, 457.0 / 48, 9.52},
      {1.0 / 96, 1.0 / 48, 0.0104},  // exactly half a 1/48 step: upward
      {-1.0 / 96, 0, -0.0104},       // -0.5 steps round up to 0
      {24.533333333333335, 1178.0 / 48, 24.5333},
      {0.00005, 0, 0.0001},
      {-0.00005, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(snapBeats48(c.x), c.snap48) << c.x;
    EXPECT_DOUBLE_EQ(roundBeats4(c.x), c.round4) << c.x;
  }
}

TEST(BeatTiming, ConstantTempoPadsToAWholeBarAndSnaps) {
  struct Case {
    double firstDownbeat, leadTime, pad;
  };
  // The bar lasts 4 * 0.5 = 2 s, and the pad first moves the downbeat to a bar line. In the last
  // row 4.5 s lies 0.5 s into a bar, giving 1.5; with the lead of -0.05 that makes only 1.45 s, so
  // another bar brings it to 3.5.
  const Case cases[] = {
      {0.25, 2.95, 1.75},                   // the bar's remainder suffices
      {0.0, 0.5, 2.0},                      // grows by whole bars until lead + pad >= 1.8
      {0.0, 2.0, 0.0},    {1.9, 0.0, 2.1},  // 0.1 is not enough: one bar more
      {4.5, -0.05, 3.5},
  };
  for (const Case& c : cases) {
    // The downbeat is the middle beat of three, so code that ignored downPhase and took the first
    // beat would get a different pad.
    const auto a = constantTempo(0.5, 4, {c.firstDownbeat - 0.5, c.firstDownbeat, c.firstDownbeat + 0.5}, 1);
    const BeatTiming bt = beatTiming(a, c.leadTime);
    EXPECT_NEAR(bt.pad, c.pad, 1e-12) << c.firstDownbeat << " " << c.leadTime;
    EXPECT_GE(c.leadTime + bt.pad, 1.8 - 1e-12);
    EXPECT_EQ(bt.bpm, 120);
  }
  // With a pad of 1.75, 3.0 s becomes 4.75 / 0.5 = 9.5 beats. A duration gets no pad: 0.1 s is 0.2
  // beats, or 9.6 steps, and snaps to 10.
  const BeatTiming bt = beatTiming(constantTempo(0.5, 4, {0.25}, 0), 2.95);
  EXPECT_EQ(bt.toBeat(3.0), 9.5);
  EXPECT_EQ(bt.toBeat(3.01), 457.0 / 48);
  EXPECT_EQ(bt.toBeat(3.01), 9.520833333333334);
  EXPECT_EQ(bt.durBeats(0.1), 10.0 / 48);
}

TEST(BeatTiming, DownPhaseOutsideTheBeatsFallsBackToTheFirstBeat) {
  // Index 7 is past the three beats. The first beat, 0.25, leaves 1.75 s to the next bar line,
  // while the second would have left 1.25.
  const auto a = constantTempo(0.5, 4, {0.25, 0.75, 1.25}, 7);
  EXPECT_EQ(beatTiming(a, 2.95).pad, 1.75);
  EXPECT_EQ(beatTiming(constantTempo(0.5, 4, {}, 0)).pad, 0);         // no beats: the start is the downbeat
  EXPECT_EQ(beatTiming(constantTempo(0.5, 4, {0.25}, 0)).pad, 1.75);  // leadTime 2 when not given
}

TEST(BeatTiming, VaryingTempoPadsToTheMinimumLead) {
  struct Case {
    double leadTime, pad;
  };
  // Without a steady bar to fill, the pad is just what the lead lacks to 1.8 s, and never
  // negative: 0.3 needs 1.5, and 2.5 needs nothing.
  for (const Case c : {Case{0.3, 1.5}, Case{2.5, 0}, Case{1.8, 0}, Case{-0.05, 1.85}}) {
    EXPECT_NEAR(beatTiming(varyingTempo(128), c.leadTime).pad, c.pad, 1e-12) << c.leadTime;
  }
  // Beats are rounded to four decimals here, not snapped: (10 + 1.5) * 128 / 60 is 24.5333, while
  // the nearest 1/48 would be 24.5417.
  const BeatTiming bt = beatTiming(varyingTempo(128), 0.3);
  EXPECT_EQ(bt.toBeat(10), 24.5333);
  EXPECT_EQ(bt.durBeats(1), 2.1333);
  // A record with no beat length is timed as varying rather than looping on a zero bar.
  auto broken = constantTempo(0, 4, {0.1}, 0);
  // The helper divides 60 by the beat length, which is 0 here, so the bpm has to be replaced by a
  // usable one.
  broken.bpm = 100;
  EXPECT_EQ(beatTiming(broken, 0.3).pad, 1.5);
}

TEST(DifficultyFile, KeysOrderSortingAndWallFloor) {
  MapRecord m;
  using generator::CutDirection;
  // The notes are given out of order in both time and column. The last one has hand 7, which must
  // still be written as type 1, and the direction Any is written as 8.
  m.notes = {{3.01, 2, 1, CutDirection::UpRight, 0},
             {3.0, 2, 0, CutDirection::Down, 1},
             {3.0, 1, 0, CutDirection::Up, 0},
             {3.0, 1, 2, CutDirection::Any, 7}};
  // The first wall lasts 0.1 s, which snaps to 10/48 of a beat, about 0.208, and is raised to the
  // floor of 0.25. The second lasts 2 s, or 4 beats; its last two values, 1 and 3, do not appear
  // in the written obstacle.
  m.walls = {{3.0, 0.1, 0, 2, 1, generator::WallMove::Duck, {}, {}},
             {4.0, 2.0, 3, 1, 0, generator::WallMove::Lean, 1, 3}};
  // Events keep the order they are given in, unlike notes: beat 13.5 is written before 7.5. Each
  // gets a `_floatValue` of 1, which the map does not supply.
  m.events = {{5.0, 4, 3}, {2.0, 1, 0}};
  const BeatTiming bt = beatTiming(constantTempo(0.5, 4, {0.25}, 0), 2.95);
  const Json f = writeDifficultyFile(m, bt);

  EXPECT_EQ(keysOf(f), (std::vector<std::string>{"_version", "_notes", "_obstacles", "_events", "_waypoints",
                                                 "_sliders", "_specialEventsKeywordFilters"}));
  EXPECT_EQ(keysOf(f["_notes"][0]),
            (std::vector<std::string>{"_time", "_lineIndex", "_lineLayer", "_type", "_cutDirection"}));
  EXPECT_EQ(keysOf(f["_obstacles"][0]),
            (std::vector<std::string>{"_time", "_lineIndex", "_type", "_duration", "_width"}));
  EXPECT_EQ(keysOf(f["_events"][0]), (std::vector<std::string>{"_time", "_type", "_value", "_floatValue"}));
  // Same beat: column 1 before column 2, and the two in column 1 keep their order.
  EXPECT_EQ(compactJson(f["_notes"]),
            "[{\"_time\":9.5,\"_lineIndex\":1,\"_lineLayer\":0,\"_type\":0,\"_cutDirection\":0},"
            "{\"_time\":9.5,\"_lineIndex\":1,\"_lineLayer\":2,\"_type\":1,\"_cutDirection\":8},"
            "{\"_time\":9.5,\"_lineIndex\":2,\"_lineLayer\":0,\"_type\":1,\"_cutDirection\":1},"
            "{\"_time\":9.520833333333334,\"_lineIndex\":2,\"_lineLayer\":1,\"_type\":0,\"_cutDirection\":5}]");
  EXPECT_EQ(compactJson(f["_obstacles"]),
            "[{\"_time\":9.5,\"_lineIndex\":0,\"_type\":1,\"_duration\":0.25,\"_width\":2},"
            "{\"_time\":11.5,\"_lineIndex\":3,\"_type\":0,\"_duration\":4,\"_width\":1}]");
  EXPECT_EQ(compactJson(f["_events"]),
            "[{\"_time\":13.5,\"_type\":4,\"_value\":3,\"_floatValue\":1},"
            "{\"_time\":7.5,\"_type\":1,\"_value\":0,\"_floatValue\":1}]");
  // An empty map still gets every top-level key, with empty lists in place of missing ones.
  EXPECT_EQ(compactJson(writeDifficultyFile(MapRecord{}, bt)),
            "{\"_version\":\"2.6.0\",\"_notes\":[],\"_obstacles\":[],\"_events\":[],\"_waypoints\":[],\"_sliders\":[],"
            "\"_specialEventsKeywordFilters\":{\"_keywords\":[]}}");
}

TEST(JsonText, IndentedLayout) {
  // Covers the layout's special cases: 1.0 loses its decimal point, empty arrays and objects stay
  // on one line, and a quote inside a string is escaped.
  Json v = Json::object();
  v["a"] = 1.0;
  v["b"] = Json::array();
  v["c"] = Json::object();
  v["d"] = Json{1, 0.25, "x\"y"};
  v["e"] = Json{{"f", true}};
  EXPECT_EQ(indentedJson(v),
            "{\n  \"a\": 1,\n  \"b\": [],\n  \"c\": {},\n  \"d\": [\n    1,\n    0.25,\n    \"x\\\"y\"\n  ],\n"
            "  \"e\": {\n    \"f\": true\n  }\n}");
  EXPECT_EQ(compactJson(v), "{\"a\":1,\"b\":[],\"c\":{},\"d\":[1,0.25,\"x\\\"y\"],\"e\":{\"f\":true}}");
}

// The smallest map the writers need: a name, which selects the difficulty, and a single note.
MapRecord namedMap(const std::string& name) {
  MapRecord m;
  m.name = name;
  m.notes = {{3.0, 1, 0, generator::CutDirection::Down, 0}};
  return m;
}

TEST(InfoFile, EveryKeyWithDefaultsAndRounding) {
  // A bpm with five decimals shows the rounding to three, 127.988.
  analysis::AnalysisRecord a = constantTempo(60 / 127.98765, 4, {0.25}, 0);
  BeatTiming bt = beatTiming(a, 2.95);
  // Replaces the computed pad with a round one, so the preview start is easy to follow: 41.234 +
  // 1.75 = 42.984, written as 42.98.
  bt.pad = 1.75;
  // Listed hardest first to show that the info file orders difficulties by rank. A plain table of
  // maps becomes a single "Standard" set.
  const MapTable maps = {{"ExpertPlus", namedMap("ExpertPlus")}, {"Easy", namedMap("Easy")}};
  const Json info = writeInfoFile(SongDetails{}, 41.234, maps, bt);
  EXPECT_EQ(indentedJson(info),
            R"({
  "_version": "2.1.0",
  "_songName": "Untitled",
  "_songSubName": "",
  "_songAuthorName": "Unknown Artist",
  "_levelAuthorName": "Notewright",
  "_beatsPerMinute": 127.988,
  "_shuffle": 0,
  "_shufflePeriod": 0.5,
  "_previewStartTime": 42.98,
  "_previewDuration": 12,
  "_songFilename": "song.egg",
  "_coverImageFilename": "cover.jpg",
  "_environmentName": "BigMirrorEnvironment",
  "_allDirectionsEnvironmentName": "GlassDesertEnvironment",
  "_songTimeOffset": 0,
  "_customData": {
    "_editors": {
      "_lastEditedBy": "Notewright",
      "Notewright": {
        "version": "1.9.0"
      }
    }
  },
  "_difficultyBeatmapSets": [
    {
      "_beatmapCharacteristicName": "Standard",
      "_difficultyBeatmaps": [
        {
          "_difficulty": "Easy",
          "_difficultyRank": 1,
          "_beatmapFilename": "EasyStandard.dat",
          "_noteJumpMovementSpeed": 10,
          "_noteJumpStartBeatOffset": 0,
          "_customData": {
            "_difficultyLabel": "Easy"
          }
        },
        {
          "_difficulty": "ExpertPlus",
          "_difficultyRank": 9,
          "_beatmapFilename": "ExpertPlusStandard.dat",
          "_noteJumpMovementSpeed": 18,
          "_noteJumpStartBeatOffset": 0,
          "_customData": {
            "_difficultyLabel": "Expert+"
          }
        }
      ]
    }
  ]
})");
}

TEST(InfoFile, SetsPrefixesRanksAndGivenTexts) {
  const BeatTiming bt = beatTiming(varyingTempo(100), 3);
  MapTable all;
  for (const char* n : kDifficultyNames) all.push_back({n, namedMap(n)});
  // Each set has a characteristic, its maps and a prefix for the labels. The last has no maps and
  // must still be written, with an empty list.
  const std::vector<DifficultySet> sets = {
      {"Standard", all, ""}, {"NoArrows", {{"Hard", namedMap("Hard")}}, "Punch"}, {"OneSaber", {}, ""}};
  const Json info = writeInfoFile({"Song", "Sub", "Artist", "Me", "NiceEnvironment"}, 10, sets, bt);
  EXPECT_EQ(info["_songName"], "Song");
  EXPECT_EQ(info["_songSubName"], "Sub");
  EXPECT_EQ(info["_songAuthorName"], "Artist");
  EXPECT_EQ(info["_levelAuthorName"], "Me");
  EXPECT_EQ(info["_environmentName"], "NiceEnvironment");
  const Json& standard = info["_difficultyBeatmapSets"][0]["_difficultyBeatmaps"];
  ASSERT_EQ(standard.size(), 5u);
  struct Row {
    const char* name;
    int rank;
    double njs;
    const char* label;
  };
  // Rank, jump speed and label all depend on the difficulty's name: ranks go up by two, Easy and
  // Normal share a speed of 10, and only ExpertPlus has a label that differs from its name.
  const Row rows[] = {{"Easy", 1, 10, "Easy"},
                      {"Normal", 3, 10, "Normal"},
                      {"Hard", 5, 12, "Hard"},
                      {"Expert", 7, 16, "Expert"},
                      {"ExpertPlus", 9, 18, "Expert+"}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(standard[i]["_difficulty"], rows[i].name);
    EXPECT_EQ(standard[i]["_difficultyRank"], rows[i].rank);
    EXPECT_EQ(standard[i]["_noteJumpMovementSpeed"], rows[i].njs);
    EXPECT_EQ(standard[i]["_customData"]["_difficultyLabel"], rows[i].label);
  }
  const Json& punch = info["_difficultyBeatmapSets"][1];
  EXPECT_EQ(punch["_beatmapCharacteristicName"], "NoArrows");
  // The file name joins difficulty and characteristic, so Hard in two sets gives two different
  // files. The prefix goes into the label only.
  EXPECT_EQ(punch["_difficultyBeatmaps"][0]["_beatmapFilename"], "HardNoArrows.dat");
  EXPECT_EQ(punch["_difficultyBeatmaps"][0]["_customData"]["_difficultyLabel"], "Punch Hard");
  EXPECT_EQ(compactJson(info["_difficultyBeatmapSets"][2]),
            "{\"_beatmapCharacteristicName\":\"OneSaber\",\"_difficultyBeatmaps\":[]}");
}

// Values set on the song or on a map take the place of the presets, one map at a time, so Hard
// must not pick up what was set for Expert.
TEST(InfoFile, WhatTheMapperSetForTheGame) {
  analysis::AnalysisRecord a = constantTempo(0.5, 4, {0.25}, 0);
  BeatTiming bt = beatTiming(a, 2.95);
  bt.pad = 1.5;
  generator::MapRecord expert = namedMap("Expert");
  expert.njs = 17.5;
  expert.njsOffset = -0.25;
  SongDetails song;
  song.environment = "OriginsEnvironment";
  // The chosen start replaces the 41.234 passed below: 30.004 + 1.5 = 31.504, which rounds to
  // 31.5.
  song.previewStart = 30.004;
  song.previewLength = 8;
  const Json info = writeInfoFile(song, 41.234, MapTable{{"Hard", namedMap("Hard")}, {"Expert", expert}}, bt);
  EXPECT_EQ(info["_previewStartTime"], 31.5);  // from the song's 30 s, with the lead-in
  EXPECT_EQ(info["_previewDuration"], 8);
  EXPECT_EQ(info["_environmentName"], "OriginsEnvironment");
  const Json& maps = info["_difficultyBeatmapSets"][0]["_difficultyBeatmaps"];
  EXPECT_EQ(maps[0]["_noteJumpMovementSpeed"], 12);  // Hard kept its preset's
  EXPECT_EQ(maps[0]["_noteJumpStartBeatOffset"], 0);
  EXPECT_EQ(maps[1]["_noteJumpMovementSpeed"], 17.5);
  EXPECT_EQ(maps[1]["_noteJumpStartBeatOffset"], -0.25);
  EXPECT_TRUE(isEnvironmentName("OriginsEnvironment"));
  EXPECT_FALSE(isEnvironmentName("Origins"));
}

TEST(LevelPackage, MembersInOrder) {
  const auto a = constantTempo(0.5, 4, {0.25}, 0);
  const BeatTiming bt = beatTiming(a, 2.95);
  // ExpertPlus precedes Easy on purpose: the zip keeps the order given here, although the info
  // file sorts by rank. Easy appears in two sets to show that the names stay distinct.
  const std::vector<DifficultySet> sets = {
      {"Standard", {{"ExpertPlus", namedMap("ExpertPlus")}, {"Easy", namedMap("Easy")}}, ""},
      {"NoArrows", {{"Easy", namedMap("Easy")}}, ""}};
  // A few bytes are enough, as the test only asks that the audio and cover come back unchanged.
  const Bytes ogg = {'O', 'g', 'g', 'S'}, cover = {0xFF, 0xD8};
  const LevelPackage pkg =
      buildLevelPackage({"T", "", "A", "M", ""}, a, sets, ogg, cover, bt, dosStamp(2025, 1, 2, 3, 4, 5));
  const ZipTable t = readZip(pkg.zip);
  std::vector<std::string> names;
  for (const auto& [k, e] : t.entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Info.dat", "ExpertPlusStandard.dat", "EasyStandard.dat",
                                             "EasyNoArrows.dat", "song.egg", "cover.jpg"}));
  // Lookups use lower-case names although the members are stored with capitals. The info file is
  // stored indented and the difficulty files compact.
  const Bytes infoBytes = readMember(*t.find("info.dat"));
  EXPECT_EQ(std::string(infoBytes.begin(), infoBytes.end()), indentedJson(pkg.info));
  // Writing the same map again with the same timing must give identical bytes, so the package may
  // not alter a map or its timing on the way into the zip.
  const Bytes easy = readMember(*t.find("easystandard.dat"));
  EXPECT_EQ(std::string(easy.begin(), easy.end()), compactJson(writeDifficultyFile(namedMap("Easy"), bt)));
  EXPECT_EQ(readMember(*t.find("song.egg")), ogg);
  EXPECT_EQ(readMember(*t.find("cover.jpg")), cover);
}

}  // namespace
}  // namespace nw::level
