// The natural movement: the swing model it shares with the flow checks, and what its maps do on
// the synthesised songs: sound parity, notes on the onsets, the note counts and the ladder of
// the classic maps, hands that carry on from where their swing ended and cut the way they move.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/analysis/analyze.h"
#include "core/generator/driver.h"
#include "core/generator/flow_checks.h"
#include "core/generator/presets.h"
#include "core/generator/rules.h"
#include "tests/fixtures/fixture_record.h"
#include "tests/fixtures/song.h"

namespace nw::generator {
namespace {

using enum CutDirection;

TEST(SwingModel, EveryCutAsksEachHandForOneSwing) {
  struct Row {
    CutDirection dir;
    Parity left, right;
  };
  const Row table[] = {
      {Up, Parity::Up, Parity::Up},
      {Down, Parity::Down, Parity::Down},
      {Left, Parity::Up, Parity::Down},  // the left hand opens outwards, the right crosses its body
      {Right, Parity::Down, Parity::Up},
      {UpLeft, Parity::Up, Parity::Up},
      {UpRight, Parity::Up, Parity::Up},
      {DownLeft, Parity::Down, Parity::Down},
      {DownRight, Parity::Down, Parity::Down},
      {Any, Parity::None, Parity::None},  // a dot takes whatever swing comes next
  };
  for (const Row& r : table) {
    EXPECT_EQ(swingParity(0, r.dir), r.left) << directionCode(r.dir);
    EXPECT_EQ(swingParity(1, r.dir), r.right) << directionCode(r.dir);
    // The mirror image of a cut asks the other hand for the same swing.
    EXPECT_EQ(swingParity(1, mirrorDirection(r.dir)), r.left) << directionCode(r.dir);
  }
}

TEST(SwingModel, BreaksAreTwoEqualSwingsWithoutTimeToReset) {
  struct Case {
    const char* name;
    int hand;
    CutDirection a, b;
    double elapsed;
    bool breaks;
  };
  const Case cases[] = {
      {"down, then up", 0, Down, Up, 0.5, false},
      {"down, then down", 0, Down, DownLeft, 0.5, true},
      {"down, then down after a rest", 0, Down, Down, 2.0, false},
      {"left hand: down, then left", 0, Down, Left, 0.5, false},
      {"left hand: down, then right", 0, Down, Right, 0.5, true},
      {"right hand: down, then left", 1, Down, Left, 0.5, true},
      {"right hand: up-left, then left", 1, UpLeft, Left, 0.5, false},
      {"a dot never breaks", 1, Down, Any, 0.1, false},
      {"after a dot anything goes", 1, Any, Down, 0.1, false},
      {"a time that is not a number", 0, Down, Down, NAN, false},
  };
  for (const Case& c : cases) EXPECT_EQ(breaksParity(c.hand, c.a, c.b, c.elapsed), c.breaks) << c.name;
}

TEST(SwingModel, TurnsAreMeasuredBetweenCuts) {
  EXPECT_EQ(turnDegrees(Down, Up), 180);
  EXPECT_EQ(turnDegrees(Down, UpLeft), 135);
  EXPECT_EQ(turnDegrees(Down, Right), 90);
  EXPECT_EQ(turnDegrees(DownRight, Right), 45);
  EXPECT_EQ(turnDegrees(Left, Left), 0);
  EXPECT_EQ(turnDegrees(Any, Up), -1);
}

const std::vector<std::string> kAll = {"Easy", "Normal", "Hard", "Expert", "ExpertPlus"};

struct Song {
  const char* name;
  analysis::AnalysisRecord record;
};

// The fixture and two songs of other tempos and figures, analysed once for the suite.
const std::vector<Song>& songs() {
  static const std::vector<Song> all = [] {
    std::vector<Song> s;
    s.push_back({"fixture", fixtures::sharedFixtureRecord()});
    for (const auto& [name, spec] : std::vector<std::pair<const char*, fixtures::SongSpec>>{
             {"slow-87", {.bpm = 87, .sections = {{8, false}, {8, true}, {4, false}}}},
             {"busy-100",
              {.bpm = 100, .sections = {{4, false}, {8, true}, {8, true}}, .offbeatHat = 0.25, .sixteenthHat = 0.2}}}) {
      const fixtures::SynthSong song = fixtures::synthesizeSong(spec);
      analysis::AnalyzeOptions o;
      o.right = &song.right;
      s.push_back({name, analysis::analyzeSamples(song.left, o)});
    }
    for (Song& x : s) prepareForGeneration(x.record);
    return s;
  }();
  return all;
}

std::vector<MapRecord> mapsOf(const analysis::AnalysisRecord& a, const char* movement, std::int64_t seed = 1,
                              double walls = 0.4) {
  return generateMaps(a, kAll, {.seed = seed, .walls = walls, .movement = movement});
}

TEST(NaturalMovement, NoMapBreaksParityByTheSwingModel) {
  for (const Song& song : songs()) {
    for (const char* movement : {"natural", "classic"}) {
      for (const MapRecord& m : mapsOf(song.record, movement)) {
        SCOPED_TRACE(std::string(song.name) + " " + movement + " " + m.name);
        EXPECT_EQ(m.movement, std::string(movement) == "natural" ? Movement::Natural : Movement::Classic);
        const Note* last[2] = {nullptr, nullptr};
        for (const Note& n : m.notes) {
          // A note's recorded swing is the one its cut asks for; a dot's is the one that follows.
          if (n.dir != Any) {
            EXPECT_EQ(swingParity(n.hand, n.dir), n.par) << "note at " << n.t;
          }
          // Notes of one hand at one instant (a stack, a window) are one swing.
          if (const Note* p = last[n.hand]; p && n.t - p->t <= 2 && n.t - p->t > 1e-4) {
            EXPECT_NE(n.par, p->par) << "hand " << n.hand << " swings the same way twice at " << n.t;
            EXPECT_FALSE(breaksParity(n.hand, p->dir, n.dir, n.t - p->t)) << n.t;
          }
          last[n.hand] = &n;
        }
      }
    }
  }
}

TEST(NaturalMovement, KeepsTheNotesOfTheClassicMapsAndTheLadder) {
  for (const Song& song : songs()) {
    const std::vector<MapRecord> natural = mapsOf(song.record, "natural");
    const std::vector<MapRecord> classic = mapsOf(song.record, "classic");
    for (std::size_t d = 0; d < kAll.size(); ++d) {
      SCOPED_TRACE(std::string(song.name) + " " + kAll[d]);
      // Instants, not notes: a stack or a double is one moment of the music; the natural map
      // leaves the song's last two seconds to the music and spreads its moments wider between
      // calm and busy sections.
      const auto swings = [&](const MapRecord& m) {
        std::set<double> at;
        for (const Note& x : m.notes)
          if (x.t <= song.record.duration - 2) at.insert(x.t);
        return static_cast<double>(at.size());
      };
      const double n = swings(natural[d]), c = swings(classic[d]);
      EXPECT_NEAR(n, c, 0.3 * c) << "the same music asks for about the same amount of moments";
      if (d > 0) {
        EXPECT_LE(natural[d - 1].notes.size(), natural[d].notes.size()) << "the ladder holds";
      }
      // Every note stands on the music's rhythm: the natural map changes how many notes a section
      // gets, never where they may fall.
      for (const Note& x : natural[d].notes) {
        ASSERT_GE(x.slot, 0);
        EXPECT_TRUE(natural[d].slots[x.slot].onset || natural[d].slots[x.slot].chain != 0) << x.t;
      }
    }
  }
}

TEST(NaturalMovement, SameSeedSameMapAndRerollChangesIt) {
  const analysis::AnalysisRecord& a = songs()[0].record;
  const std::vector<MapRecord> first = mapsOf(a, "natural", 5), again = mapsOf(a, "natural", 5);
  const std::vector<MapRecord> other = mapsOf(a, "natural", 6);
  for (std::size_t d = 0; d < kAll.size(); ++d) EXPECT_EQ(first[d], again[d]) << kAll[d];
  EXPECT_NE(first[4].notes, other[4].notes);
}

// The position repair may still move a note out of a clash or a jump after its placement, so
// these tests ask that nearly every note, not all, shows the behaviour.
TEST(NaturalMovement, HandsCarryOnFromWhereTheirSwingEnded) {
  int topDowns = 0, fromTop = 0, downs = 0, ups = 0, highUps = 0;
  for (const Song& song : songs()) {
    // Without walls, so that no note has stepped aside for one.
    for (const MapRecord& m : mapsOf(song.record, "natural", 1, 0)) {
      const Note* last[2] = {nullptr, nullptr};
      for (const Note& n : m.notes) {
        const Note* p = last[n.hand];
        last[n.hand] = &n;
        if (n.dir == Any || !p || n.t - p->t > 2) continue;
        if (n.par == Parity::Down) {
          ++downs;
          // A down swing starts on the top row where the hand's up swing ended high.
          if (n.row == 2) {
            ++topDowns;
            fromTop += p->row >= 1;
          }
        } else {
          ++ups;
          highUps += n.row > 0;
        }
      }
    }
  }
  EXPECT_GT(topDowns, 0) << "big hits start a down swing up where the up swing ended";
  EXPECT_GE(fromTop * 10, topDowns * 9) << "a down swing starts on the top row where the hand is up there: " << fromTop
                                        << " of " << topDowns;
  EXPECT_LT(topDowns * 5, downs) << "down swings end low: most of them sit on the bottom row";
  EXPECT_GT(highUps * 2, ups) << "up swings end high: most of them sit above the bottom row";
}

TEST(NaturalMovement, AHandThatTravelsCutsTheWayItMoves) {
  int moves[2] = {0, 0}, with[2] = {0, 0};  // natural, classic
  const auto lean = [](CutDirection d) {
    switch (d) {
      case Left:
      case UpLeft:
      case DownLeft:
        return -1;
      case Right:
      case UpRight:
      case DownRight:
        return 1;
      default:
        return 0;
    }
  };
  for (const Song& song : songs()) {
    for (int k = 0; k < 2; ++k) {
      for (const MapRecord& m : mapsOf(song.record, k == 0 ? "natural" : "classic", 1, 0)) {
        const Note* last[2] = {nullptr, nullptr};
        for (const Note& n : m.notes) {
          const Note* p = last[n.hand];
          // The second note of a stack or window belongs to the swing of the first.
          if (p && n.t - p->t < 1e-4) continue;
          last[n.hand] = &n;
          if (!p || n.dir == Any || p->dir == Any || n.t - p->t > 2 || n.col == p->col) continue;
          const BeatSlot& s = m.slots[n.slot];
          // Figures of their own: sweeps, doubles, replays, and a crossover and the way back from it.
          if (s.sweep || s.isDouble || s.replayed || s.cross || m.slots[p->slot].cross) continue;
          ++moves[k];
          with[k] += lean(n.dir) == (n.col > p->col ? 1 : -1);
        }
      }
    }
  }
  EXPECT_GT(moves[0], 20);
  EXPECT_GE(with[0] * 10, moves[0] * 9) << "natural: " << with[0] << " of " << moves[0];
  EXPECT_LT(with[1] * 2, moves[1]) << "the classic placement mostly chops straight while moving";
}

// A texture per section: calm sections get fewer notes and busy ones more than the classic
// placement gives them, so the busiest and calmest stretches differ as in human-made maps.
TEST(NaturalMovement, CalmAndBusySectionsDifferMoreThanClassic) {
  int wider = 0, songsWithContrast = 0;
  for (const Song& song : songs()) {
    const auto contrast = [&](const MapRecord& m) {
      double lo = 1e9, hi = 0;
      for (std::size_t si = 0; si < song.record.sections.size(); ++si) {
        const analysis::Section& sec = song.record.sections[si];
        if (sec.end - sec.start < 4) continue;
        int count = 0;
        for (const Note& n : m.notes) count += n.t >= sec.start && n.t < sec.end;
        const double nps = count / (sec.end - sec.start);
        lo = std::min(lo, nps);
        hi = std::max(hi, nps);
      }
      return lo > 0 ? hi / lo : 0;
    };
    const double natural = contrast(mapsOf(song.record, "natural")[3]);
    const double classic = contrast(mapsOf(song.record, "classic")[3]);
    if (classic <= 1.05) continue;
    ++songsWithContrast;
    wider += natural > classic;
  }
  ASSERT_GT(songsWithContrast, 0);
  EXPECT_EQ(wider, songsWithContrast);
}

// The ladder of two-hand moments: from Easy to Expert a harder difficulty never has a smaller
// share of its notes in doubles than the one below. Where the other hand's next swing is the one
// it would cut at a strong single note, that note comes forward to meet it, so a calm stretch
// gains a double without a note more. (An Expert+ whose busy stretches leave neither hand room
// can still fall short of its Expert.)
TEST(NaturalMovement, DoublesShareDoesNotFallUpToExpert) {
  for (const Song& song : songs()) {
    const std::vector<MapRecord> maps = mapsOf(song.record, "natural");
    const auto share = [](const MapRecord& m) {
      int d = 0;
      for (const Note& n : m.notes) d += n.isDouble;
      return m.notes.empty() ? 0.0 : static_cast<double>(d) / static_cast<double>(m.notes.size());
    };
    for (std::size_t d = 1; d + 1 < maps.size(); ++d)
      EXPECT_GE(share(maps[d]) + 1e-9, share(maps[d - 1])) << song.name << " " << kAll[d];
  }
}

// What a player notices beyond the single swing: hands that travel, multi-note swings read as one
// swing, the centre of the view, crossovers, and the song's last seconds left to the music; all
// of it without a flow issue.
TEST(NaturalMovement, HandsTravelAndFiguresReadAsOneSwing) {
  int moves = 0, stay = 0, angled = 0, notes = 0, inStacks = 0, centre = 0, crossed = 0;
  for (const Song& song : songs()) {
    for (const MapRecord& m : mapsOf(song.record, "natural")) {
      SCOPED_TRACE(std::string(song.name) + " " + m.name);
      EXPECT_TRUE(checkFlow(m.notes).empty());
      EXPECT_TRUE(checkWalls(m.notes, m.walls).empty());
      for (const Note& n : m.notes) EXPECT_LE(n.t, song.record.duration - 2) << "the outro stays free";
      for (const Wall& w : m.walls) EXPECT_LE(w.t + w.dur, song.record.duration - 2 + 1e-9);
      if (m.name != "Expert" && m.name != "ExpertPlus") continue;
      const Note* last[2] = {nullptr, nullptr};
      for (std::size_t i = 0; i < m.notes.size(); ++i) {
        const Note& n = m.notes[i];
        ++notes;
        centre += n.row == 1 && (n.col == 1 || n.col == 2);
        const Note* p = last[n.hand];
        last[n.hand] = &n;
        if (!p) continue;
        if (n.t - p->t < 1e-4) {
          // A stack, tower or window: one cut, the second cell in the line of the cut.
          inStacks += 2;
          EXPECT_EQ(n.dir, p->dir) << n.t;
          const int dc = n.col - p->col, dr = n.row - p->row;
          EXPECT_LE(std::abs(dc), 1);
          EXPECT_LE(std::abs(dr), 1);
          const int lean = cutLean(n.dir);
          const int rise = directionParity(n.dir) == Parity::Up ? 1 : (directionParity(n.dir) == Parity::Down ? -1 : 0);
          EXPECT_EQ(dc * rise, dr * lean) << "the two cells lie on the cut's line at " << n.t;
          continue;
        }
        ++moves;
        stay += n.col == p->col && n.row == p->row;
        angled += n.col != p->col && n.row != p->row;
        if (const Note* o = last[1 - n.hand]; o && n.t - o->t < 0.5)
          crossed += n.hand == 0 ? n.col > o->col : n.col < o->col;
      }
    }
  }
  EXPECT_LE(stay * 100, moves * 20) << stay << " of " << moves << " moves stay in their cell";
  EXPECT_GE(angled * 100, moves * 35) << angled << " of " << moves << " moves change row and column";
  EXPECT_GE(inStacks * 100, notes * 3) << inStacks << " of " << notes << " notes in multi-note swings";
  EXPECT_GT(centre, 0);
  EXPECT_LE(centre * 100, notes * 10);
  EXPECT_GT(crossed, 0) << "hands cross over now and then";
}

}  // namespace
}  // namespace nw::generator
