// Checks of a finished map, generated or imported: where it would play badly. They only report.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/generator/map_record.h"

namespace nw::generator {

struct FlowIssue {
  double t = 0;     // where the problem is, s
  std::string msg;  // one of the fixed issue texts
  bool operator==(const FlowIssue&) const = default;
};

enum class FlowIssueKind : std::uint8_t {
  BigJump,
  HandClash,
  DoublesTooClose,
  ParityReset,
  VisionBlock,
  TooManySimultaneous,
  Overlap,
  SameHandDouble,
  CrossedDouble,
  NoteInsideWall,
  WallSplitsBody,
  WallBetweenNotes,
  NoteInBomb,
  ArcOffNote,
};
inline constexpr std::size_t kFlowIssueKinds = 14;

// The issue text of a kind ("big jump", ...).
std::string_view flowIssueText(FlowIssueKind kind);

// Issues counted per kind, with the first `keep` of them kept whole, in the order the checks
// report them. A map made elsewhere can hold millions of issues (every note against every
// wall); only the few that are shown are ever made.
struct FlowTally {
  std::size_t keep = std::numeric_limits<std::size_t>::max();
  std::array<std::size_t, kFlowIssueKinds> counts{};
  std::vector<FlowIssue> examples;

  std::size_t total() const;
  std::size_t count(FlowIssueKind kind) const { return counts[static_cast<std::size_t>(kind)]; }
  bool full() const { return examples.size() >= keep; }
  void add(FlowIssueKind kind, double t);
};

// The issues shown with a badge, and the most a list of them holds (a map made elsewhere can hold
// millions; a list that long helps nobody, and its count says how many there are).
inline constexpr std::size_t kShownFlowIssues = 8;
inline constexpr std::size_t kListedFlowIssues = 2000;

// Jumps, hand clashes, doubles too close, parity resets, vision blocks, bad simultaneous notes.
// The notes in time order, as maps hold them. Two swings of one hand the same way with a bomb
// between them, within a column of either, are a reset the bomb asks for, not a parity break
// (`bombs` in time order).
void tallyFlow(const std::vector<Note>& notes, FlowTally& tally, const std::vector<Bomb>& bombs = {});

// Notes against bombs and arcs: a note in a bomb's cell at the bomb's moment; an arc whose head
// is not on a note of its colour in its cell at its time, or whose tail ends at the time of a note
// of its colour without being in that note's cell (a tail with no note there ends in the air,
// which the game allows).
void tallyVocabulary(const std::vector<Note>& notes, const std::vector<Bomb>& bombs, const std::vector<Arc>& arcs,
                     FlowTally& tally);

// Notes against walls: notes inside walls, walls splitting the body or standing between notes.
void tallyWalls(const std::vector<Note>& notes, const std::vector<Wall>& walls, FlowTally& tally);

// Every issue, in order (for maps whose issues are few, such as generated ones).
std::vector<FlowIssue> checkFlow(const std::vector<Note>& notes, const std::vector<Bomb>& bombs = {});
std::vector<FlowIssue> checkWalls(const std::vector<Note>& notes, const std::vector<Wall>& walls);

// The "Flow" verdict of one map, shared by the page and the command line.
struct FlowBadge {
  FlowTally issues;     // checkFlow (skipped for all-dot maps), checkWalls, then bombs and arcs; the first `keep` kept
  std::string text;     // "3 issues", "empty" (no notes), "any-dir" or "clean"
  bool bad = false;     // shown red (class "badge bad") when there are issues
  std::string tooltip;  // the first 8 issues, one per line: "msg @t.ts"
};

FlowBadge flowBadge(const std::vector<Note>& notes, const std::vector<Wall>& walls, const std::vector<Bomb>& bombs = {},
                    const std::vector<Arc>& arcs = {}, std::size_t keep = kShownFlowIssues);
inline FlowBadge flowBadge(const MapRecord& m) { return flowBadge(m.notes, m.walls, m.bombs, m.arcs); }

// "msg @12.3s"
std::string issueLine(const FlowIssue& issue);

}  // namespace nw::generator
