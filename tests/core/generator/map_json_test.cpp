// Map records written as JSON and read back for the level package: everything the level files
// take comes back exactly, and a malformed map is refused with the field's name.
#include "core/generator/map_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/level/beat_timing.h"
#include "core/level/difficulty_file.h"
#include "core/level/json_text.h"

namespace nw::generator {
namespace {

MapRecord sampleMap() {
  MapRecord m;
  m.name = "ExpertPlus";
  m.njs = 18;
  // Gives the first note's slot index 0 something to point at; the other notes have -1.
  m.slots.push_back(BeatSlot{});
  // Times that need all 17 digits, both hands, a double, any-direction notes.
  m.notes = {{1.0 / 3.0, 1, 0, CutDirection::Down, 0, Parity::Down, 0, false},
             {2.123456789012345, 2, 2, CutDirection::Any, 1, Parity::None, -1, true},
             {2.123456789012345, 1, 1, CutDirection::Up, 0, Parity::Up, -1, true},
             {std::nextafter(5.0, 6.0), 3, 1, CutDirection::DownRight, 1, Parity::None, -1, false}};
  Wall lean;
  lean.t = 3.05;
  lean.dur = 0.1;
  lean.col = 0;
  lean.width = 2;
  lean.type = 0;
  lean.move = WallMove::Lean;
  // The copies differ from lean only in their move, so a mix-up of the moves cannot hide behind
  // other differences.
  Wall duck = lean;
  duck.move = WallMove::Duck;
  Wall rest = lean;
  rest.move = WallMove::Rest;
  // Stands for a wall from a file: it has no move and sets its own type, y and h.
  Wall imported = lean;
  imported.move = WallMove::None;
  imported.type = 1;
  imported.y = 2;
  imported.h = 3;
  m.walls = {lean, duck, rest, imported};
  m.events = {{0.5, 4, 3}, {7.25, 12, 0}};
  return m;
}

TEST(MapJson, ReadsBackWhatTheLevelFilesTake) {
  const MapRecord m = sampleMap();
  json::Writer w;
  writeJson(w, m);
  const MapRecord back = mapFromJson(nlohmann::json::parse(w.take()));
  EXPECT_EQ(back.name, m.name);
  EXPECT_EQ(back.njs, m.njs);
  ASSERT_EQ(back.notes.size(), m.notes.size());
  for (std::size_t i = 0; i < m.notes.size(); ++i) {
    // std::nextafter(5.0, 6.0) differs from 5 in the last bit only, so a writer that rounds to
    // fewer digits would fail here. par and slot are not compared.
    EXPECT_EQ(back.notes[i].t, m.notes[i].t) << i;  // bit for bit
    EXPECT_EQ(back.notes[i].col, m.notes[i].col) << i;
    EXPECT_EQ(back.notes[i].row, m.notes[i].row) << i;
    EXPECT_EQ(back.notes[i].dir, m.notes[i].dir) << i;
    EXPECT_EQ(back.notes[i].hand, m.notes[i].hand) << i;
    EXPECT_EQ(back.notes[i].isDouble, m.notes[i].isDouble) << i;
  }
  EXPECT_EQ(back.walls, m.walls);
  EXPECT_EQ(back.events, m.events);

  analysis::AnalysisRecord a;
  a.constantTempo = true;
  a.beatPeriod = 0.5;
  a.bpm = 120;
  a.meter = 4;
  a.beatTimes = {0.25, 0.75};
  const level::BeatTiming bt = level::beatTiming(a, 0.28);
  // Comparing the finished difficulty files also catches a lost value that the file uses but the
  // checks above do not name.
  EXPECT_EQ(level::compactJson(level::writeDifficultyFile(back, bt)),
            level::compactJson(level::writeDifficultyFile(m, bt)));
}

TEST(MapJson, CodesAreWrittenAsTheGameAndThePageReadThem) {
  json::Writer w;
  writeJson(w, sampleMap());
  const nlohmann::json j = nlohmann::json::parse(w.take());
  std::vector<int> dirs;
  for (const auto& n : j["notes"]) dirs.push_back(n["dir"].get<int>());
  // In the order of the sample notes: Down, Any, Up, DownRight.
  EXPECT_EQ(dirs, (std::vector<int>{1, 8, 0, 7}));
  std::vector<std::string> moves;
  // A wall without a move has no "move" key at all; "(none)" is only this test's mark for that.
  for (const auto& x : j["walls"]) moves.push_back(x.contains("move") ? x["move"].get<std::string>() : "(none)");
  EXPECT_EQ(moves, (std::vector<std::string>{"lean", "duck", "rest", "(none)"}));

  // Codes outside the table (imported files) and moves that name nothing.
  const MapRecord odd = mapFromJson(nlohmann::json::parse(
      R"({"name":"Hard","notes":[{"t":1,"col":0,"row":0,"dir":9,"hand":0}],"walls":[)"
      R"({"t":1,"dur":1,"col":0,"width":1,"type":0,"move":"jump"},{"t":2,"dur":1,"col":0,"width":1,"type":0,"move":3}],)"
      R"("events":[]})"));
  // A direction code outside the table is kept as it is, while an unknown move, whether a text or
  // a number, becomes None instead of an error. The input also leaves out njs, y and h, so those
  // are optional.
  EXPECT_EQ(directionCode(odd.notes[0].dir), 9);
  EXPECT_EQ(odd.walls[0].move, WallMove::None);
  EXPECT_EQ(odd.walls[1].move, WallMove::None);
}

TEST(MapJson, RefusesMalformedMaps) {
  // Each input has one thing wrong, and the message must name that field. For the bare 7 in notes
  // it names t, the field being looked up when the entry turns out not to be an object.
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"notes":[],"walls":[],"events":[]})", "map: missing name"},
      {R"({"name":"Hard","walls":[],"events":[]})", "map: missing notes"},
      {R"({"name":"Hard","notes":{},"walls":[],"events":[]})", "map: notes is not a list"},
      {R"({"name":"Hard","notes":[{"t":"1","col":0,"row":0,"dir":1,"hand":0}],"walls":[],"events":[]})",
       "map: t is not a number"},
      {R"({"name":"Hard","notes":[{"t":1,"col":0.5,"row":0,"dir":1,"hand":0}],"walls":[],"events":[]})",
       "map: col is not a whole number"},
      {R"({"name":"Hard","notes":[7],"walls":[],"events":[]})", "map: the entry for t is not an object"},
      {R"({"name":"Hard","notes":[],"walls":[{"t":1,"col":0,"width":1,"type":0}],"events":[]})", "map: missing dur"},
      {R"({"name":3,"notes":[],"walls":[],"events":[]})", "map: name is not a text"},
  };
  for (const auto& c : cases) {
    try {
      mapFromJson(nlohmann::json::parse(c.json));
      // Reached only when nothing was thrown, that is, when a malformed map was accepted.
      ADD_FAILURE() << c.json;
    } catch (const std::invalid_argument& e) {
      // Only std::invalid_argument is caught. A JSON syntax error is another type, so a typo in a
      // case cannot pass for a refusal. EXPECT_STREQ compares the texts, where EXPECT_EQ would
      // compare the pointers.
      EXPECT_STREQ(e.what(), c.message) << c.json;
    }
  }
}

}  // namespace
}  // namespace nw::generator
