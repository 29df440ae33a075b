#include <gtest/gtest.h>

#include "core/generator/flow_checks.h"

namespace nw::generator {

// Found by GoogleTest through the record's namespace, so failures read "msg @t.ts".
void PrintTo(const FlowIssue& i, std::ostream* os) { *os << issueLine(i); }

namespace {

Note N(double t, int col, int row, int hand, int dir = 8) {
  Note n;
  n.t = t;
  n.col = col;
  n.row = row;
  n.hand = hand;
  n.dir = dir;
  return n;
}

Wall W(double t, double dur, int col, int width, int type) {
  Wall w;
  w.t = t;
  w.dur = dur;
  w.col = col;
  w.width = width;
  w.type = type;
  return w;
}

struct FlowCase {
  const char* name;
  std::vector<Note> notes;
  std::vector<FlowIssue> want;
};

TEST(CheckFlow, Cases) {
  const FlowCase cases[] = {
      {"far columns quickly", {N(1, 0, 0, 0, 1), N(1.2, 2, 0, 0, 0)}, {{1.2, "big jump"}}},
      {"far columns slowly", {N(1, 0, 0, 0, 1), N(1.4, 2, 0, 0, 0)}, {}},
      {"up-cut climbs two rows in 0.3 s", {N(1, 0, 0, 0, 1), N(1.3, 0, 2, 0, 0)}, {}},
      {"up-cut climbs two rows in 0.2 s", {N(1, 0, 0, 0, 1), N(1.2, 0, 2, 0, 0)}, {{1.2, "big jump"}}},
      {"down-cut climbs two rows", {N(1, 0, 0, 0, 0), N(1.3, 0, 2, 0, 1)}, {{1.3, "big jump"}}},
      {"left note on the right hand's column", {N(1, 1, 0, 1, 1), N(1.2, 1, 0, 0, 1)}, {{1.2, "hand clash"}}},
      {"left note beyond the right hand", {N(1, 1, 0, 1, 1), N(1.2, 2, 0, 0, 1)}, {{1.2, "hand clash"}}},
      {"left note in another row", {N(1, 1, 0, 1, 1), N(1.2, 2, 2, 0, 1)}, {}},
      {"doubles 0.3 s apart",
       {N(1, 0, 0, 0, 1), N(1, 3, 0, 1, 1), N(1.3, 0, 0, 0, 0), N(1.3, 3, 0, 1, 0)},
       {{1.3, "doubles too close"}}},
      {"a triple is not a double",
       {N(1, 0, 0, 0, 8), N(1, 3, 0, 1, 8), N(1, 1, 0, 0, 8), N(1.3, 0, 0, 0, 8), N(1.3, 3, 0, 1, 8)},
       {{1, "too many simultaneous"}}},
      {"two down cuts 1.9 s apart", {N(1, 0, 0, 0, 1), N(2.9, 0, 0, 0, 1)}, {{2.9, "parity reset"}}},
      {"two down cuts 2 s apart", {N(1, 0, 0, 0, 1), N(3, 0, 0, 0, 6)}, {}},
      {"a dot between two down cuts", {N(1, 0, 0, 0, 1), N(1.5, 0, 0, 0, 8), N(2, 0, 0, 0, 1)}, {}},
      {"row 1 column 2", {N(1, 2, 1, 1, 1)}, {{1, "vision block"}}},
      {"row 1 column 0", {N(1, 0, 1, 0, 1)}, {}},
      {"two left notes at once", {N(1, 0, 0, 0, 8), N(1, 1, 2, 0, 8)}, {{1, "same-hand double"}}},
      {"overlap of both hands", {N(1, 0, 0, 0, 1), N(1, 0, 0, 1, 1)}, {{1, "overlap"}}},
      {"crossed hands", {N(1, 3, 0, 0, 1), N(1, 0, 0, 1, 1)}, {{1, "crossed double"}}},
  };
  for (const FlowCase& c : cases) EXPECT_EQ(checkFlow(c.notes), c.want) << c.name;
}

TEST(CheckFlow, IssuesComeOutPassByPass) {
  // A vision block (pass 3) at 1 s is listed after a big jump (pass 1) at 1.2 s.
  const std::vector<Note> notes = {N(1, 1, 1, 0, 1), N(1.2, 3, 0, 0, 0)};
  EXPECT_EQ(checkFlow(notes), (std::vector<FlowIssue>{{1.2, "big jump"}, {1, "vision block"}}));
}

TEST(CheckWalls, Cases) {
  struct Case {
    const char* name;
    std::vector<Note> notes;
    std::vector<Wall> walls;
    std::vector<FlowIssue> want;
  };
  const Case cases[] = {
      {"overhead over row 0", {N(2, 0, 0, 0)}, {W(1, 2, 0, 4, 1)}, {}},
      {"overhead over row 1", {N(2, 0, 1, 0)}, {W(1, 2, 0, 4, 1)}, {{2, "note inside wall"}}},
      {"upright over its own column", {N(2, 1, 0, 0)}, {W(1, 2, 1, 2, 0)}, {{2, "note inside wall"}}},
      {"one-column inner wall beside a note", {N(2, 0, 0, 0)}, {W(1, 2, 1, 1, 0)}, {{2, "wall splits body"}}},
      {"notes on both sides",
       {N(2, 0, 0, 0), N(2, 2, 0, 1)},
       {W(1, 2, 1, 1, 0)},
       {{2, "wall splits body"}, {1, "wall between notes"}}},
      {"0.3 s before the wall is near", {N(0.7, 0, 1, 0)}, {W(1, 1, 0, 4, 1)}, {{0.7, "note inside wall"}}},
      {"0.31 s before the wall is not", {N(0.69, 0, 1, 0)}, {W(1, 1, 0, 4, 1)}, {}},
      {"no walls", {N(1, 1, 1, 0)}, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(checkWalls(c.notes, c.walls), c.want) << c.name;
}

TEST(FlowBadge, CountsCleanAndAnyDirection) {
  const std::vector<Note> dots = {N(1, 1, 1, 0), N(1.1, 3, 0, 0)};  // would be a vision block and a jump
  const FlowBadge anyDir = flowBadge(dots, {});
  EXPECT_TRUE(anyDir.issues.empty());
  EXPECT_FALSE(anyDir.bad);
  EXPECT_EQ(anyDir.text, "any-dir");
  EXPECT_EQ(flowBadge({}, {}).text, "any-dir");
  EXPECT_EQ(flowBadge({N(1, 0, 0, 0, 1)}, {}).text, "clean");

  std::vector<Note> many;
  for (int i = 0; i < 10; ++i) many.push_back(N(1 + 3 * i, 2, 1, 1, 1));  // ten vision blocks
  const FlowBadge bad = flowBadge(many, {W(1, 0.5, 0, 4, 1)});
  EXPECT_TRUE(bad.bad);
  EXPECT_EQ(bad.text, "11 issues");
  EXPECT_EQ(bad.issues.back(), (FlowIssue{1, "note inside wall"}));
  EXPECT_EQ(bad.tooltip, "vision block @1.0s\nvision block @4.0s\nvision block @7.0s\nvision block @10.0s\n"
                         "vision block @13.0s\nvision block @16.0s\nvision block @19.0s\nvision block @22.0s");
  EXPECT_EQ(flowBadge({N(1, 2, 1, 1, 1)}, {}).text, "1 issues");
}

}  // namespace
}  // namespace nw::generator
