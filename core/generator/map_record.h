// The records the generator hands out: notes, walls, lighting events, the map summary and the
// Map record of one difficulty, plus the Beat slot every generated note stands on.
// Times are seconds of song time; the play grid is 4 columns (0 far left) by 3 rows (0 bottom);
// hand 0 is the left (red) saber, 1 the right (blue) one.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/presets.h"

namespace nw::generator {

using analysis::kLayerCount;
using analysis::Layer;
using analysis::LeadGroup;
using analysis::SectionLevel;

// How the saber placement moves the hands: "classic" chops down and up on the swing rows of the
// two-bar groups; "natural" carries each hand on from where its last swing ended, with sideways
// cuts, turns and dots (natural_placement.h). Punch and boxing always place the classic way.
enum class Movement { Classic, Natural };
const char* movementName(Movement m);

// The swing a note asks of its hand.
enum class Parity { None, Up, Down };

// The game's cut direction codes; the numbers are what the level files store. Imported files may
// hold codes outside 0..8: they pass through unchanged and have no parity.
enum class CutDirection : int { Up, Down, Left, Right, UpLeft, UpRight, DownLeft, DownRight, Any };

constexpr int directionCode(CutDirection dir) { return static_cast<int>(dir); }
constexpr CutDirection cutDirection(int code) { return static_cast<CutDirection>(code); }

// The swing a cut implies: up for the three upward cuts, down for the three downward ones.
constexpr Parity directionParity(CutDirection dir) {
  switch (dir) {
    case CutDirection::Up:
    case CutDirection::UpLeft:
    case CutDirection::UpRight:
      return Parity::Up;
    case CutDirection::Down:
    case CutDirection::DownLeft:
    case CutDirection::DownRight:
      return Parity::Down;
    default:
      return Parity::None;
  }
}

// The cut reflected left-right, and up-down; codes outside the table stay as they are.
constexpr CutDirection mirrorDirection(CutDirection dir) {
  using enum CutDirection;
  constexpr CutDirection table[] = {Up, Down, Right, Left, UpRight, UpLeft, DownRight, DownLeft, Any};
  const int code = directionCode(dir);
  return code >= 0 && code <= directionCode(Any) ? table[code] : dir;
}
constexpr CutDirection flipDirection(CutDirection dir) {
  using enum CutDirection;
  constexpr CutDirection table[] = {Down, Up, Left, Right, DownLeft, DownRight, UpLeft, UpRight, Any};
  const int code = directionCode(dir);
  return code >= 0 && code <= directionCode(Any) ? table[code] : dir;
}

// A slot's place in a sweep of alternating gap notes or laid over a chain.
struct SweepInfo {
  int id = 0;
  int i = 0;    // position in the sweep, from 0
  int dir = 1;  // +1 or -1
  int len = 0;  // notes in the sweep
  bool chain = false;
  bool operator==(const SweepInfo&) const = default;
};

// One candidate instant on the beat grid and what the passes found out about it.
struct BeatSlot {
  double t = 0;
  int beat = 0;       // index into beatTimes of the beat the slot lies in
  double frac = 0;    // 0, 0.25, 1/3, 0.5, 2/3 or 0.75 of the beat
  char kind = 'b';    // 'b' beat, 'e' half beat, 's' quarter beat, 't' third of a beat
  double metric = 0;  // metric weight of the position
  int barBeat = 0;    // beat within the bar, 0 = downbeat

  int sec = -1;  // index into the record's sections
  bool onset = false;
  Layer lead = Layer::Kick;
  double raw = 0;  // strongest gated onset strength
  double hit = 0;  // peak of the hit envelope near t
  double S = 0;    // own score
  double U = 0;    // score used for selection, blended over alike bars
  int bar = -1;    // index into the difficulty's Bar groups

  int chain = 0;  // chain id from 1; 0 = not in a chain
  Layer chainLayer = Layer::Kick;
  int chainLand = 0;  // chain id whose landing beat this is; 0 = none
  std::optional<SweepInfo> sweep{};
  bool isDouble = false;  // `double`: one note per hand at the same time
  bool impact = false;
  bool cross = false;
  bool replayed = false;
  bool operator==(const BeatSlot&) const = default;
};

struct Note {
  double t = 0;
  int col = 0;
  int row = 0;
  CutDirection dir = CutDirection::Any;
  int hand = 0;
  Parity par = Parity::None;
  int slot = -1;  // index into the Map record's slots; -1 for notes without a slot
  bool isDouble = false;
  bool operator==(const Note&) const = default;
};

// The body move a generated wall asks for; imported walls ask for none. "side" stands in an outer
// lane while the notes play beside it; "pulse" is a short side wall on a hit.
enum class WallMove { None, Lean, Duck, Rest, Side, Pulse };

struct Wall {
  double t = 0;
  double dur = 0;
  int col = 0;
  int width = 1;
  int type = 0;  // 0 upright from the floor, 1 overhead across the whole width
  WallMove move = WallMove::None;
  std::optional<int> y{}, h{};
  bool operator==(const Wall&) const = default;
};

// Why the generator put a bomb where it is; imported bombs have no reason.
enum class BombKind { None, Reset, Blocker, Pattern };

// A bomb: the player keeps both sabers out of its cell.
struct Bomb {
  double t = 0;
  int col = 0;
  int row = 0;
  BombKind kind = BombKind::None;
  bool operator==(const Bomb&) const = default;
};

// An arc: a ribbon the hand follows from a head note to a tail note of its colour. The head and
// tail carry the cell and cut of the notes they sit on; the multipliers stretch the ribbon's
// curve out of each end, and `midAnchor` bends its middle (0 straight, 1 clockwise, 2 counter).
struct Arc {
  int hand = 0;
  double t = 0;
  int col = 0;
  int row = 0;
  CutDirection dir = CutDirection::Any;
  double headMult = 1;
  double tailT = 0;
  int tailCol = 0;
  int tailRow = 0;
  CutDirection tailDir = CutDirection::Any;
  double tailMult = 1;
  int midAnchor = 0;
  bool operator==(const Arc&) const = default;
};

// A chain: a head note followed by `slices` - 1 small links up to the tail cell, squeezed
// towards the head by `squish` (1 spreads them over the whole way). Only read from levels.
struct Chain {
  int hand = 0;
  double t = 0;
  int col = 0;
  int row = 0;
  CutDirection dir = CutDirection::Any;
  double tailT = 0;
  int tailCol = 0;
  int tailRow = 0;
  int slices = 1;
  double squish = 1;
  bool operator==(const Chain&) const = default;
};

struct Event {
  double t = 0;
  int type = 0;
  int value = 0;
  bool operator==(const Event&) const = default;
};

struct MapStats {
  int notes = 0;
  double nps = 0;
  double peakNps = 0;
  std::array<int, kLayerCount> leads{};  // notes led per layer, keyed by kLayerNames
  double doubles = 0;
  int bombs = 0;
  int arcs = 0;
  int chains = 0;
  bool operator==(const MapStats&) const = default;
};

struct MapRecord {
  std::string name{};
  DifficultyPreset diff{};
  std::vector<Note> notes{};
  std::vector<Wall> walls{};
  std::vector<Event> events{};
  std::vector<Bomb> bombs{};    // in time order
  std::vector<Arc> arcs{};      // in order of their heads
  std::vector<Chain> chains{};  // in order of their heads; only imported maps have any
  MapStats stats{};
  double njs = 0;
  // How far ahead of its beat a note appears, in beats added to the game's own choice for `njs`.
  double njsOffset = 0;
  // Which saber placement made the notes (classic also for punch, boxing and imported maps).
  Movement movement = Movement::Classic;
  // Whether the generator was asked for bombs and arcs (a map may still have none of them).
  bool bombsOn = false;
  bool arcsOn = false;
  std::vector<BeatSlot> slots{};  // the slots the notes point to (by index)
  bool operator==(const MapRecord&) const = default;
};

}  // namespace nw::generator
