// Bombs, arcs and the natural movement's walls: the switches and their defaults, where each is
// put (never in a note's way, on their notes, out of walls), the flow checks that know them, and
// the walls' shapes and amounts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/generator/arcs.h"
#include "core/generator/driver.h"
#include "core/generator/flow_checks.h"
#include "core/generator/options.h"
#include "core/generator/rules.h"
#include "tests/fixtures/fixture_record.h"
#include "tests/fixtures/song.h"

namespace nw::generator {
namespace {

using enum CutDirection;

// The order matters: generateMaps returns its maps in this order, so index d pairs a map with its
// name and back() is the ExpertPlus map.
const std::vector<std::string> kAll = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};

struct Song {
  const char* name;
  analysis::AnalysisRecord record;
};

// The fixture and two songs of other tempos, each with a calm part after a busy one.
const std::vector<Song>& songs() {
  // Built once on first use and shared by the tests, because synthesis and analysis are repeated
  // work. The tests get it const, so one cannot change the records under another.
  static const std::vector<Song> all = [] {
    std::vector<Song> s;
    s.push_back({"fixture", fixtures::sharedFixtureRecord()});
    for (const auto& [name, spec] : std::vector<std::pair<const char*, fixtures::SongSpec>>{
             {"slow-87", {.bpm = 87, .sections = {{8, false}, {8, true}, {4, false}}}},
             {"busy-128",
              {.bpm = 128, .sections = {{4, false}, {8, true}, {8, false}, {8, true}}, .offbeatHat = 0.25}}}) {
      const fixtures::SynthSong song = fixtures::synthesizeSong(spec);
      analysis::AnalyzeOptions o;
      o.right = &song.right;
      s.push_back({name, analysis::analyzeSamples(song.left, o)});
    }
    // Runs over all the records, the shared fixture's copy included, before any test generates
    // maps from them.
    for (Song& x : s) prepareForGeneration(x.record);
    return s;
  }();
  return all;
}

std::vector<MapRecord> natural(const analysis::AnalysisRecord& a, GenerationOptions o = {}) {
  o.movement = "natural";
  if (!o.walls) o.walls = 0.4;
  return generateMaps(a, kAll, o);
}

// An unset switch takes its default from the movement: on for natural, off for classic and for
// default options. An explicit value wins in both directions. From JSON the switches must be
// booleans, so the string "on" throws instead of being converted.
TEST(VocabularySwitches, FollowTheMovementUnlessSet) {
  EXPECT_FALSE(resolveOptions({}).bombs);
  EXPECT_FALSE(resolveOptions({.movement = "classic"}).arcs);
  EXPECT_TRUE(resolveOptions({.movement = "natural"}).bombs);
  EXPECT_TRUE(resolveOptions({.movement = "natural"}).arcs);
  EXPECT_FALSE(resolveOptions({.movement = "natural", .bombs = false}).bombs);
  EXPECT_TRUE(resolveOptions({.movement = "classic", .arcs = true}).arcs);
  const GenerationOptions g = optionsFromJson(nlohmann::json::parse(R"({"bombs": false, "arcs": true})"));
  EXPECT_EQ(g.bombs, false);
  EXPECT_EQ(g.arcs, true);
  EXPECT_THROW(optionsFromJson(nlohmann::json::parse(R"({"bombs": "on"})")), std::invalid_argument);
}

// Compares the same song with the switches on, off, and under classic movement. Notes and walls
// must be equal with and without bombs and arcs, so placing those may not move or drop anything
// already in the map.
TEST(VocabularySwitches, OffLeavesNotesAndWallsAsTheyWere) {
  const analysis::AnalysisRecord& a = songs()[0].record;
  const std::vector<MapRecord> on = natural(a);
  const std::vector<MapRecord> off = natural(a, {.bombs = false, .arcs = false});
  const std::vector<MapRecord> classic = generateMaps(a, kAll, {.walls = 0.4, .movement = "classic"});
  for (std::size_t d = 0; d < kAll.size(); ++d) {
    SCOPED_TRACE(kAll[d]);
    EXPECT_EQ(on[d].notes, off[d].notes);
    EXPECT_EQ(on[d].walls, off[d].walls);
    EXPECT_TRUE(off[d].bombs.empty());
    EXPECT_TRUE(off[d].arcs.empty());
    EXPECT_FALSE(off[d].bombsOn);
    // The flags report the switch, not the result: they are true for Easy and Normal as well,
    // where the tests below expect no bombs or arcs.
    EXPECT_TRUE(on[d].bombsOn && on[d].arcsOn);
    EXPECT_TRUE(classic[d].bombs.empty() && classic[d].arcs.empty());
    EXPECT_FALSE(classic[d].bombsOn || classic[d].arcsOn);
    EXPECT_EQ(on[d].stats.bombs, static_cast<int>(on[d].bombs.size()));
    EXPECT_EQ(on[d].stats.arcs, static_cast<int>(on[d].arcs.size()));
  }
}

// Checks each bomb against the notes and walls of its own map, then the mix of kinds and the
// density. Rank 5 is the lowest that may have bombs; ranks from 7 up are counted apart, because at
// least half of those maps must have some.
TEST(Bombs, FromHardUpOutOfEveryNotesWayAndSomeResetOrBlock) {
  int mapsWithBombs = 0, expertMaps = 0, patterns = 0;
  for (const Song& song : songs()) {
    const std::vector<MapRecord> maps = natural(song.record);
    for (const MapRecord& m : maps) {
      SCOPED_TRACE(std::string(song.name) + " " + m.name);
      if (m.diff.rank < 5) {
        EXPECT_TRUE(m.bombs.empty());
        continue;
      }
      if (m.diff.rank >= 7) {
        ++expertMaps;
        if (!m.bombs.empty()) ++mapsWithBombs;
      }
      int guiding = 0;
      std::vector<Bomb> pattern;
      for (const Bomb& b : m.bombs) {
        if (b.kind == BombKind::Pattern) pattern.push_back(b);
        // The two inner cells of the middle row stay free of bombs.
        EXPECT_FALSE(b.row == 1 && (b.col == 1 || b.col == 2)) << b.t;
        // The last two seconds of the song stay free of bombs.
        EXPECT_LE(b.t, song.record.duration - 2);
        guiding += b.kind == BombKind::Reset || b.kind == BombKind::Blocker ? 1 : 0;
        for (const Note& n : m.notes)
          if (std::fabs(n.t - b.t) <= 0.1) {
            // Within 0.1 s of a note, on either side, a bomb may not lie in the cells which that
            // note's cut sweeps, which depend on its direction as well as its cell.
            EXPECT_FALSE(noteSweeps(n.col, n.row, n.dir, b.col, b.row)) << b.t << " " << n.t;
          }
        for (const Wall& w : m.walls) EXPECT_FALSE(wallPresentAt(w, b.t) && wallCovers(w, b.col, b.row)) << b.t;
      }
      // Shares are tested from five bombs up, as one bomb more or less would swing them too far in
      // a smaller set. With 5 bombs at least 2 must be resets or blockers: 2 * 10 reaches 5 * 3, 1
      // * 10 does not.
      if (m.bombs.size() >= 5) {
        EXPECT_GE(guiding * 10, static_cast<int>(m.bombs.size()) * 3) << "resets and blockers";
        const double minutes = (song.record.actEnd - song.record.actStart) / 60;
        EXPECT_LE(m.bombs.size() / minutes, 30);
      }
      const FlowBadge badge = flowBadge(m);
      EXPECT_EQ(badge.issues.count(FlowIssueKind::NoteInBomb), 0u);
      // Patterns come whole: four bombs along the bottom row, one to a column, on half beats or
      // all at one moment.
      EXPECT_EQ(pattern.size() % 4, 0u);
      // Reads the pattern bombs in groups of four, in map order. The size check above does not end
      // the test when it fails, so k + 3 keeps an incomplete last group from being read past the
      // end.
      for (std::size_t k = 0; k + 3 < pattern.size(); k += 4) {
        std::vector<int> cols;
        for (std::size_t j = k; j < k + 4; ++j) {
          EXPECT_EQ(pattern[j].row, 0);
          cols.push_back(pattern[j].col);
        }
        // Sorted because a pattern may run across the columns in any order; what counts is that
        // each column appears once.
        std::sort(cols.begin(), cols.end());
        EXPECT_EQ(cols, (std::vector<int>{0, 1, 2, 3}));
        const double step = pattern[k + 1].t - pattern[k].t;
        EXPECT_TRUE(step < 1e-9 || std::fabs(step - song.record.beatPeriod / 2) < 1e-6) << step;
      }
      patterns += static_cast<int>(pattern.size() / 4);
    }
  }
  // At least half of the maps of rank 7 and up, over all songs, must have bombs.
  EXPECT_GE(mapsWithBombs * 2, expertMaps);
  // Each song falls back into a quieter part at least once: the patterns fire there.
  EXPECT_GE(patterns, static_cast<int>(songs().size()));
}

// Checks arcs from rank 5 up against the notes they join. The ceiling of 8 arcs per hundred notes
// holds for each map, while the floor of 2 holds for the sum over the songs, so a single map may
// have fewer.
TEST(Arcs, HardToExpertPlusOnTheirNotesAndNotForPunch) {
  int arcs = 0, notes = 0;
  for (const Song& song : songs()) {
    for (const MapRecord& m : natural(song.record)) {
      SCOPED_TRACE(std::string(song.name) + " " + m.name);
      if (m.diff.rank < 5) {
        EXPECT_TRUE(m.arcs.empty());
        continue;
      }
      arcs += static_cast<int>(m.arcs.size());
      notes += static_cast<int>(m.notes.size());
      EXPECT_LE(m.arcs.size() * 100, m.notes.size() * 8);
      const double P = song.record.beatPeriod;
      for (const Arc& x : m.arcs) {
        // Times are compared exactly, without a tolerance: an arc must carry the very time of its
        // note, besides the same hand, cell and direction.
        const auto on = [&](double t, int col, int row, CutDirection dir) {
          return std::any_of(m.notes.begin(), m.notes.end(), [&](const Note& n) {
            return n.t == t && n.hand == x.hand && n.col == col && n.row == row && n.dir == dir;
          });
        };
        EXPECT_TRUE(on(x.t, x.col, x.row, x.dir)) << x.t;
        EXPECT_TRUE(on(x.tailT, x.tailCol, x.tailRow, x.tailDir)) << x.t;
        // Head and tail lie at least one beat apart; the small tolerance absorbs rounding in the
        // note times.
        EXPECT_GE(x.tailT - x.t, P - 1e-6);
      }
      EXPECT_EQ(flowBadge(m).issues.count(FlowIssueKind::ArcOffNote), 0u);
    }
    GenerationOptions punch{.style = "punch"};
    for (const MapRecord& m : natural(song.record, punch)) EXPECT_TRUE(m.arcs.empty()) << m.name;
  }
  // Two to eight per hundred notes over the songs.
  EXPECT_GE(arcs * 100, notes * 2);
  EXPECT_LE(arcs * 100, notes * 8);
}

// Where an arc may glide: walls and the other hand's notes count only where they stand in its way.
TEST(Arcs, GlideOnlyWhereWallsAndTheOtherHandLeaveRoom) {
  analysis::AnalysisRecord a;
  a.beatPeriod = 0.5;
  a.duration = 60;
  DifficultyPreset expert;
  expert.rank = 7;
  // The left hand glides from (0, 0) at 10 s to (1, 0) at 11 s; twenty quick notes far off give
  // the map room for one arc and no other glide.
  std::vector<Note> base = {{10.0, 0, 0, Down, 0}, {11.0, 1, 0, Up, 0}};
  // These notes alternate hands, so one hand plays every 0.4 s, less than the 0.5 s beat an arc
  // must span. With the first two they make 22 notes, and at 8 arcs per hundred that leaves room
  // for one.
  for (int k = 0; k < 20; ++k) base.push_back({30.0 + 0.2 * k, k % 2 == 0 ? 1 : 2, 0, Down, k % 2});
  // The walls at 10.2 s last until 10.7 s, inside the glide from 10 to 11 s. The one before ends
  // at 9.2 s and the later one starts at 12 s, so those two share the lane but not the time.
  const Wall rightLane{.t = 10.2, .dur = 0.5, .col = 3, .width = 1, .type = 0, .move = WallMove::Side};
  const Wall leftLane{.t = 10.2, .dur = 0.5, .col = 0, .width = 1, .type = 0, .move = WallMove::Side};
  const Wall duck{.t = 10.2, .dur = 0.5, .col = 0, .width = 4, .type = 1, .move = WallMove::Duck};
  const Wall leftLaneBefore{.t = 9.0, .dur = 0.2, .col = 0, .width = 1, .type = 0, .move = WallMove::Side};
  const Wall leftLaneLater{.t = 12.0, .dur = 1, .col = 0, .width = 1, .type = 0, .move = WallMove::Side};
  struct Case {
    const char* name;
    std::vector<Wall> walls;
    std::vector<Note> meanwhile;
    int highRow;  // the glide's row, when not the bottom
    std::size_t arcs;
  };
  const Case cases[] = {
      {"nothing in the way", {}, {}, 0, 1},
      {"a wall in the other outer lane", {rightLane}, {}, 0, 1},
      {"a wall in the lane it starts from, while it glides", {leftLane}, {}, 0, 0},
      {"a wall in its lane gone before the head", {leftLaneBefore}, {}, 0, 1},
      {"a duck over a glide along the floor", {duck}, {}, 0, 1},
      {"a duck over a glide along the top row", {duck}, {}, 2, 0},
      {"a wall in its lane after the tail", {leftLaneLater}, {}, 0, 1},
      {"the other hand plays on its own side", {}, {{10.5, 3, 1, Down, 1}}, 0, 1},
      {"the other hand plays across the glide", {}, {{10.5, 0, 2, Down, 1}}, 0, 0},
      {"a double's partner beside the head", {}, {{10.0, 2, 0, Down, 1}}, 0, 1},
      {"a double's partner across the tail", {}, {{11.0, 0, 2, Up, 1}}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Note> notes = base;
    // Moves both ends of the glide to the case's row. This has to come before the sort, while
    // indexes 0 and 1 are still known to be the head and the tail.
    notes[0].row = notes[1].row = c.highRow;
    notes.insert(notes.end(), c.meanwhile.begin(), c.meanwhile.end());
    // The other hand's notes were appended behind those at 30 s, so time order must be restored.
    // The stable sort keeps the gliding hand's note ahead of a partner at the same moment.
    std::stable_sort(notes.begin(), notes.end(), [](const Note& x, const Note& y) { return x.t < y.t; });
    const std::vector<Arc> arcs = buildArcs(a, notes, c.walls, {}, {}, expert);
    ASSERT_EQ(arcs.size(), c.arcs);
    if (!arcs.empty()) {
      EXPECT_EQ(arcs[0].t, 10.0);
      EXPECT_EQ(arcs[0].tailT, 11.0);
    }
  }
}

// Counts walls in two sets: density, length and side share come from the ExpertPlus maps, the mix
// of side lanes and leans from all maps of rank 5 and up. No map may have a note inside a wall,
// and ranks below 3 get no walls.
TEST(NaturalWalls, SideLanesShortWallsAndNoNoteInside) {
  std::vector<double> lengths;
  int side = 0, total = 0, many = 0;
  // The kinds from Hard up.
  int mixSide = 0, lean = 0, mixTotal = 0;
  const auto sideLane = [](const Wall& w) { return w.type == 0 && w.width == 1 && (w.col == 0 || w.col == 3); };
  double minutes = 0;
  for (const Song& song : songs()) {
    const std::vector<MapRecord> maps = natural(song.record);
    const MapRecord& top = maps.back();
    minutes += (song.record.actEnd - song.record.actStart) / 60;
    for (const Wall& w : top.walls) {
      ++total;
      lengths.push_back(w.dur);
      if (sideLane(w)) ++side;
    }
    // A larger amount means more walls, not fewer.
    many += static_cast<int>(natural(song.record, {.walls = 1.0}).back().walls.size());
    for (const MapRecord& m : maps) {
      SCOPED_TRACE(std::string(song.name) + " " + m.name);
      if (m.diff.rank >= 5)
        for (const Wall& w : m.walls) {
          ++mixTotal;
          mixSide += sideLane(w) ? 1 : 0;
          lean += leanDirection(w) != 0 ? 1 : 0;
        }
      // The check may report other wall issues as well, so the count picks this one by its text.
      const std::vector<FlowIssue> issues = checkWalls(m.notes, m.walls);
      EXPECT_EQ(
          std::count_if(issues.begin(), issues.end(), [](const FlowIssue& i) { return i.msg == "note inside wall"; }),
          0);
      if (m.diff.rank < 3) {
        EXPECT_TRUE(m.walls.empty());
      }
    }
    // No squats: no overhead wall; no amount: no wall.
    for (const MapRecord& m : natural(song.record, {.squats = false}))
      for (const Wall& w : m.walls) EXPECT_EQ(w.type, 0) << m.name;
    for (const MapRecord& m : natural(song.record, {.walls = 0.0})) EXPECT_TRUE(m.walls.empty()) << m.name;
  }
  // Ends the test when there are no walls. Each counted wall also adds a length, so past this line
  // the median has an element to read.
  ASSERT_GT(total, 0);
  EXPECT_GE(total / minutes, 0.5);
  EXPECT_LE(total / minutes, 3);
  // At least one wall in four on ExpertPlus stands in a single outer lane.
  EXPECT_GE(side * 4, total);
  // A mix as mappers make it: side lanes a good share but not all, leans among the rest.
  EXPECT_GE(mixSide * 4, mixTotal);
  // With the line before, this keeps the side lanes between a quarter and three quarters of the
  // walls: of 40 walls, 10 to 30.
  EXPECT_LE(mixSide * 4, mixTotal * 3);
  EXPECT_GT(lean, 0);
  EXPECT_GT(many, total);
  std::sort(lengths.begin(), lengths.end());
  // For an even count this takes the upper of the two middle lengths, for example the third of
  // four.
  const double median = lengths[lengths.size() / 2];
  EXPECT_GE(median, 0.1);
  EXPECT_LE(median, 1.5);
}

// Flow checks that know bombs and arcs.
TEST(VocabularyChecks, ResetsBombsInTheWayAndArcsOffTheirNotes) {
  // One hand cuts down twice in the same cell, 0.3 s apart, with no up swing between. That gives
  // the single parity reset which a bomb near the cell, between the two notes, is expected to
  // excuse.
  const std::vector<Note> downDown = {{1.0, 1, 0, Down, 0}, {1.3, 1, 0, Down, 0}};
  const auto count = [](const FlowTally& t, FlowIssueKind k) { return t.count(k); };
  struct Case {
    const char* name;
    std::vector<Bomb> bombs;
    std::vector<Arc> arcs;
    FlowIssueKind kind;
    std::size_t expected;
  };
  const Arc onNotes{.hand = 0, .t = 1.0, .col = 1, .row = 0, .dir = Down, .tailT = 1.3, .tailCol = 1, .tailRow = 0};
  Arc offHead = onNotes;
  offHead.col = 2;
  Arc offTail = onNotes;
  offTail.tailRow = 2;
  // No note stands at 1.2 s, so there is nothing for the tail to miss and no issue is expected.
  // The tail moved to row 2 differs: the hand has a note at 1.3 s, but in another cell.
  Arc inTheAir = onNotes;
  inTheAir.tailT = 1.2;
  const Case cases[] = {
      {"two down swings: a parity reset", {}, {}, FlowIssueKind::ParityReset, 1},
      {"a bomb between them: a reset", {{1.15, 2, 0}}, {}, FlowIssueKind::ParityReset, 0},
      {"a bomb far to the side does not count", {{1.15, 3, 2}}, {}, FlowIssueKind::ParityReset, 1},
      {"a bomb after them does not count", {{1.4, 1, 0}}, {}, FlowIssueKind::ParityReset, 1},
      {"a note in a bomb's cell at its moment", {{1.3, 1, 0}}, {}, FlowIssueKind::NoteInBomb, 1},
      {"a bomb beside a note", {{1.3, 0, 0}}, {}, FlowIssueKind::NoteInBomb, 0},
      {"an arc on its notes", {}, {onNotes}, FlowIssueKind::ArcOffNote, 0},
      {"an arc whose head misses", {}, {offHead}, FlowIssueKind::ArcOffNote, 1},
      {"an arc whose tail misses its note", {}, {offTail}, FlowIssueKind::ArcOffNote, 1},
      {"an arc whose tail ends where no note is", {}, {inTheAir}, FlowIssueKind::ArcOffNote, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FlowBadge badge = flowBadge(downDown, {}, c.bombs, c.arcs);
    // Compares the case's own kind alone, because the two down swings can raise a parity reset in
    // cases that are about something else.
    EXPECT_EQ(count(badge.issues, c.kind), c.expected);
  }
  EXPECT_EQ(flowIssueText(FlowIssueKind::NoteInBomb), "note in bomb");
  EXPECT_EQ(flowIssueText(FlowIssueKind::ArcOffNote), "arc off its note");
}

}  // namespace
}  // namespace nw::generator
