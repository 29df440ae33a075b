// Reading one difficulty file of a level made anywhere (formats 2, 3 and 4) into notes, walls
// and events in seconds.
//
// The file is read as a stream: only the lists the formats define (notes, walls, events and the
// data lists of format 4, tempo changes) are kept, each element as a small record, so the memory a file costs
// follows its notes, walls and events and not the size of its JSON tree. Every record kept is
// taken from an object budget shared by the whole import.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/generator/map_record.h"
#include "core/level/tempo_map.h"

namespace nw::level {

// What a difficulty file (or a format-4 lightshow file) holds, ready for the Map record: notes on
// the grid and sorted by time (stable) with two-hand pairs marked as doubles, walls in the file's
// order, events sorted (which records are events: map_import.h).
struct DifficultyContent {
  std::vector<generator::Note> notes;
  std::vector<generator::Wall> walls;
  std::vector<generator::Event> events;
  std::vector<generator::Bomb> bombs;    // sorted by time
  std::vector<generator::Arc> arcs;      // sorted by head
  std::vector<generator::Chain> chains;  // sorted by head
  std::size_t objects() const {
    return notes.size() + walls.size() + events.size() + bombs.size() + arcs.size() + chains.size();
  }
};

// Parses `text` (the member's decoded text; `memberName` names it in errors). Times follow the
// file's own tempo changes where it has them (format 3), else `tempo`, the level's.
// `objectBudget` is what the import may still keep; every record kept is taken from it.
// Throws ImportError for invalid JSON, nesting deeper than kMaxJsonDepth, or an exhausted budget.
DifficultyContent readDifficultyText(std::string_view text, const std::string& memberName, const TempoMap& tempo,
                                     std::size_t& objectBudget);

}  // namespace nw::level
