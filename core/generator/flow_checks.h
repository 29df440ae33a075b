// Checks of a finished map, generated or imported: where it would play badly. They only report.
#pragma once

#include <string>
#include <vector>

#include "core/generator/map_record.h"

namespace nw::generator {

struct FlowIssue {
  double t = 0;     // where the problem is, s
  std::string msg;  // one of the fixed issue texts
  bool operator==(const FlowIssue&) const = default;
};

// Jumps, hand clashes, doubles too close, parity resets, vision blocks, bad simultaneous notes.
std::vector<FlowIssue> checkFlow(const std::vector<Note>& notes);

// Notes against walls: notes inside walls, walls splitting the body or standing between notes.
std::vector<FlowIssue> checkWalls(const std::vector<Note>& notes, const std::vector<Wall>& walls);

// The "Flow" verdict of one map, shared by the page and the command line.
struct FlowBadge {
  std::vector<FlowIssue> issues;  // checkFlow (skipped for all-dot maps), then checkWalls
  std::string text;               // "3 issues", "any-dir" or "clean"
  bool bad = false;               // shown red (class "badge bad") when there are issues
  std::string tooltip;            // the first 8 issues, one per line: "msg @t.ts"
};

FlowBadge flowBadge(const std::vector<Note>& notes, const std::vector<Wall>& walls);

// "msg @12.3s"
std::string issueLine(const FlowIssue& issue);

}  // namespace nw::generator
