/*
 * Checks the flow and wall rules in two ways: short hand-written maps with their expected issues,
 * and random maps compared with a slow reference. Small builders make the notes and walls, and the
 * case tables pass them straight to the checks. The reference works out the same issues pair by
 * pair and appends them pass by pass, because results are compared as ordered vectors. The random
 * test also feeds the tally flow first and walls second, since the examples it keeps depend on
 * that order. The badge test then covers the text, tooltip and kept examples built from those
 * counts.
 */
#include "core/generator/flow_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

#include "core/generator/rules.h"

namespace nw::generator {

// Found by GoogleTest through the record's namespace, so failures read "msg @t.ts".
void PrintTo(const FlowIssue& i, std::ostream* os) { *os << issueLine(i); }

namespace {

// Arguments run time, column, row, hand (0 left, 1 right), direction code. The default code 8 is a
// dot, so a case without a direction gives the swing no line and no parity of its own.
Note N(double t, int col, int row, int hand, int dir = 8) {
  Note n;
  n.t = t;
  n.col = col;
  n.row = row;
  n.hand = hand;
  n.dir = cutDirection(dir);
  return n;
}

// Type 1 is an overhead wall and 0 an upright one. Move, y and h stay at their defaults, so the
// wall is judged as one made elsewhere, by its bare time span and with no height.
Wall W(double t, double dur, int col, int width, int type) {
  Wall w;
  w.t = t;
  w.dur = dur;
  w.col = col;
  w.width = width;
  w.type = type;
  return w;
}

// One of our own duck walls.
Wall duck(double t, double dur) {
  // Columns 0 to 3 under type 1 cover the whole width. The move set next is what gives the wall
  // its clearance; the same wall without it ignores a note 0.1 s before its start.
  Wall w = W(t, dur, 0, 4, 1);
  w.move = WallMove::Duck;
  return w;
}

// A wall of the newer formats, standing from layer y with height h.
Wall wallAt(double t, double dur, int col, int width, int y, int h) {
  // Both y and h have to be set for the height to count: with either one absent the wall is
  // treated as full height.
  Wall w = W(t, dur, col, width, 0);
  w.y = y;
  w.h = h;
  return w;
}

// The expected issues must match completely and in the order reported, so a case also fails on an
// issue it did not list.
struct FlowCase {
  const char* name;
  std::vector<Note> notes;
  std::vector<FlowIssue> want;
};

TEST(CheckFlow, Cases) {
  // Jump distance is measured across the swing line. From column 0 to 2 with vertical cuts it is 2
  // cells, a jump under 0.2 s, so 0.15 s is reported and 0.25 s is not. Three cells are a jump
  // under 0.3 s, so the whole grid in 0.25 s is reported and in 0.35 s is not.
  const FlowCase cases[] = {
      // Jumps: travel across the swings' lines; travel along them is what the swing covers.
      {"two columns across straight swings quickly", {N(1, 0, 0, 0, 1), N(1.15, 2, 0, 0, 0)}, {{1.15, "big jump"}}},
      {"two columns across straight swings in 0.25 s", {N(1, 0, 0, 0, 1), N(1.25, 2, 0, 0, 0)}, {}},
      {"the whole grid across in 0.25 s", {N(1, 0, 0, 0, 1), N(1.25, 3, 0, 0, 0)}, {{1.25, "big jump"}}},
      {"the whole grid across slowly", {N(1, 0, 0, 0, 1), N(1.35, 3, 0, 0, 0)}, {}},
      {"down-right, then back up-left two columns over", {N(1, 2, 0, 0, 7), N(1.15, 0, 2, 0, 4)}, {}},
      {"up, then down-left from the top two columns over", {N(1, 2, 2, 0, 0), N(1.15, 0, 0, 0, 6)}, {}},
      {"up-cut climbs two rows quickly", {N(1, 0, 0, 0, 1), N(1.15, 0, 2, 0, 0)}, {}},
      {"two dots two columns apart quickly", {N(1, 0, 0, 0), N(1.15, 2, 0, 0)}, {}},
      {"two dots across the grid quickly", {N(1, 0, 0, 0), N(1.15, 3, 0, 0)}, {{1.15, "big jump"}}},
      {"a slider is one swing", {N(1, 0, 2, 0, 1), N(1.05, 0, 1, 0, 1), N(1.1, 0, 0, 0, 1)}, {}},
      // Clashes: the other hand's side, same row, right after it.
      {"left note on the right hand's column", {N(1, 1, 0, 1, 1), N(1.1, 1, 0, 0, 1)}, {{1.1, "hand clash"}}},
      {"left note beyond the right hand", {N(1, 1, 0, 1, 1), N(1.1, 2, 0, 0, 1)}, {{1.1, "hand clash"}}},
      {"left note beyond the right hand later", {N(1, 1, 0, 1, 1), N(1.2, 2, 0, 0, 1)}, {}},
      {"left note in another row", {N(1, 1, 0, 1, 1), N(1.1, 2, 2, 0, 1)}, {}},
      {"crossed hands swinging apart", {N(1, 1, 0, 1, 6), N(1.1, 2, 0, 0, 7)}, {}},
      {"crossed hands swinging together", {N(1, 1, 0, 1, 7), N(1.1, 2, 0, 0, 6)}, {{1.1, "hand clash"}}},
      {"doubles 0.1 s apart",
       {N(1, 0, 0, 0, 1), N(1, 3, 0, 1, 1), N(1.1, 0, 2, 0, 0), N(1.1, 3, 2, 1, 0)},
       {{1.1, "doubles too close"}}},
      {"doubles 0.2 s apart", {N(1, 0, 0, 0, 1), N(1, 3, 0, 1, 1), N(1.2, 0, 2, 0, 0), N(1.2, 3, 2, 1, 0)}, {}},
      {"two sliders side by side are one double",
       {N(1, 0, 1, 0, 1), N(1, 3, 1, 1, 1), N(1.05, 0, 0, 0, 1), N(1.05, 3, 0, 1, 1)},
       {}},
      {"a triple is not a double",
       {N(1, 0, 0, 0, 6), N(1, 3, 0, 1, 8), N(1, 1, 0, 0, 1), N(1.1, 0, 0, 0, 8), N(1.1, 3, 0, 1, 8)},
       {{1, "parity reset"}, {1, "too many simultaneous"}}},
      {"a stack and a note are one swing each", {N(1, 0, 0, 0, 1), N(1, 0, 1, 0, 1), N(1, 3, 0, 1, 1)}, {}},
      // Parity: the same swing twice without time to bring the arm back.
      {"two down cuts 0.4 s apart", {N(1, 0, 0, 0, 1), N(1.4, 0, 0, 0, 1)}, {{1.4, "parity reset"}}},
      {"two down cuts 0.5 s apart", {N(1, 0, 0, 0, 1), N(1.5, 0, 0, 0, 6)}, {}},
      {"a dot between two down cuts", {N(1, 0, 0, 0, 1), N(1.2, 0, 0, 0, 8), N(1.4, 0, 0, 0, 1)}, {}},
      {"left hand cuts right after a down cut", {N(1, 0, 0, 0, 1), N(1.4, 1, 0, 0, 3)}, {{1.4, "parity reset"}}},
      {"left hand cuts left after a down cut", {N(1, 1, 0, 0, 1), N(1.4, 0, 0, 0, 2)}, {}},
      {"right hand cuts left after a down cut", {N(1, 3, 0, 1, 1), N(1.4, 2, 0, 1, 2)}, {{1.4, "parity reset"}}},
      {"right hand cuts left after a down-right cut: the wrist carries on", {N(1, 3, 0, 1, 7), N(1.4, 2, 0, 1, 2)}, {}},
      {"left hand cuts right, then down-left from there", {N(1, 1, 1, 0, 3), N(1.4, 2, 0, 0, 6)}, {}},
      {"right hand cuts right, then left", {N(1, 2, 0, 1, 3), N(1.4, 3, 0, 1, 2)}, {}},
      // Vision: a centre note hides what comes right behind it.
      {"row 1 column 2, then a note behind it", {N(1, 2, 1, 1, 1), N(1.1, 1, 0, 0, 1)}, {{1, "vision block"}}},
      {"row 1 column 2 alone", {N(1, 2, 1, 1, 1)}, {}},
      {"row 1 column 2, then a note on the side", {N(1, 2, 1, 1, 1), N(1.1, 0, 0, 0, 1)}, {}},
      {"row 1 column 0", {N(1, 0, 1, 0, 1), N(1.1, 1, 0, 1, 1)}, {}},
      {"two left notes at once cut two ways", {N(1, 0, 0, 0, 1), N(1, 1, 2, 0, 0)}, {{1, "same-hand double"}}},
      {"a stack of one hand", {N(1, 0, 0, 0, 1), N(1, 0, 1, 0, 1)}, {}},
      {"overlap of both hands", {N(1, 0, 0, 0, 1), N(1, 0, 0, 1, 1)}, {{1, "overlap"}}},
      {"crossed hands", {N(1, 3, 0, 0, 1), N(1, 0, 0, 1, 1)}, {{1, "crossed double"}}},
  };
  for (const FlowCase& c : cases) EXPECT_EQ(checkFlow(c.notes), c.want) << c.name;
}

TEST(CheckFlow, IssuesComeOutPassByPass) {
  // A vision block (pass 3) at 1 s is listed after a big jump (pass 1) at 1.15 s.
  const std::vector<Note> notes = {N(1, 1, 1, 0, 1), N(1.1, 2, 2, 1, 0), N(1.15, 3, 0, 0, 0)};
  // The left hand goes from column 1 to 3 with vertical cuts, 2 cells in 0.15 s, which is the
  // jump. The right note at 1.1 s in column 2 is what the centre note hides. Sorting the result by
  // time would swap the two.
  EXPECT_EQ(checkFlow(notes), (std::vector<FlowIssue>{{1.15, "big jump"}, {1, "vision block"}}));
}

TEST(CheckWalls, Cases) {
  struct Case {
    const char* name;
    std::vector<Note> notes;
    std::vector<Wall> walls;
    std::vector<FlowIssue> want;
  };
  // Issues about a note carry the note's time, while a wall between notes carries the wall's start
  // and follows all note issues. That is why the case with notes on both sides expects 2 before 1.
  const Case cases[] = {
      {"overhead over row 0", {N(2, 0, 0, 0)}, {W(1, 2, 0, 4, 1)}, {}},
      {"overhead over row 1", {N(2, 0, 1, 0)}, {W(1, 2, 0, 4, 1)}, {{2, "note inside wall"}}},
      {"upright over its own column", {N(2, 1, 0, 0)}, {W(1, 2, 1, 2, 0)}, {{2, "note inside wall"}}},
      {"one-column inner wall beside a note", {N(2, 0, 0, 0)}, {W(1, 2, 1, 1, 0)}, {{2, "wall splits body"}}},
      {"notes on both sides",
       {N(2, 0, 0, 0), N(2, 2, 0, 1)},
       {W(1, 2, 1, 1, 0)},
       {{2, "wall splits body"}, {1, "wall between notes"}}},
      {"0.3 s before our duck is near", {N(0.7, 0, 1, 0)}, {duck(1, 1)}, {{0.7, "note inside wall"}}},
      {"0.31 s before our duck is not", {N(0.69, 0, 1, 0)}, {duck(1, 1)}, {}},
      {"0.1 s before a wall made elsewhere is not", {N(0.9, 0, 1, 0)}, {W(1, 1, 0, 4, 1)}, {}},
      {"a floor strip beside a note splits nothing", {N(2, 0, 0, 0)}, {wallAt(1, 2, 1, 1, 0, 1)}, {}},
      {"no walls", {N(1, 1, 1, 0)}, {}, {}},
      {"a raised wall over a floor note", {N(2, 1, 0, 0)}, {wallAt(1, 2, 1, 2, 2, 3)}, {}},
      {"a raised wall over a top-row note", {N(2, 1, 2, 0)}, {wallAt(1, 2, 1, 2, 2, 3)}, {{2, "note inside wall"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(checkWalls(c.notes, c.walls), c.want) << c.name;
}

// The checks as written out: every note against every other and every wall, every issue made.
// The slow reference the counted checks must agree with.
std::vector<FlowIssue> referenceFlow(const std::vector<Note>& notes) {
  // Four passes append here: jumps and clashes, doubles, parity and vision, then notes at one
  // time. Merging passes would change the order and break the comparison.
  std::vector<FlowIssue> out;
  // Times count as one moment when they print alike to four decimals. The buffer holds the longest
  // finite double, which has 309 digits before the point. Negative zero prints its sign, so it
  // gets a different key from zero although the two compare equal.
  const auto key = [](double t) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.4f", t);
    return std::string(buf);
  };
  const auto dot = [](const Note& n) { return n.dir == CutDirection::Any; };
  // Notes that carry on their hand's previous swing: same direction (or a dot) within 0.1 s.
  std::vector<bool> same(notes.size());
  {
    const Note* last[2] = {nullptr, nullptr};
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const Note& n = notes[i];
      // Any hand value other than 1 shares the left hand's history. The random maps draw hand 2 as
      // well, so this mapping is exercised.
      const int hand = n.hand == 1 ? 1 : 0;
      const Note* p = last[hand];
      // Each note is compared with its direct predecessor, so down cuts at 1, 1.05 and 1.1 s form
      // one swing however long the chain gets. The order test rejects notes that step back in
      // time, and two infinite times differ by NaN, which fails the 0.1 s limit.
      same[i] = p && n.t >= p->t && n.t - p->t <= 0.1 && (n.dir == p->dir || dot(n) || dot(*p));
      last[hand] = &n;
    }
  }
  // Unit vectors with y growing by row. The diagonals are scaled by the root of one half so that
  // the cross product below is a distance in cells. Dots and unknown codes return zero, meaning no
  // line.
  const auto axis = [](CutDirection d) -> std::pair<double, double> {
    const double k = std::sqrt(0.5);
    switch (directionCode(d)) {
      case 0:
        return {0, 1};
      case 1:
        return {0, -1};
      case 2:
        return {-1, 0};
      case 3:
        return {1, 0};
      case 4:
        return {-k, k};
      case 5:
        return {k, k};
      case 6:
        return {-k, -k};
      case 7:
        return {k, -k};
      default:
        return {0, 0};
    }
  };
  const Note* last[2] = {nullptr, nullptr};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    const int hand = n.hand == 1 ? 1 : 0;
    if (const Note* p = last[hand]; p && !same[i] && n.t > p->t && n.t - p->t < 0.3) {
      const double dx = n.col - p->col, dy = n.row - p->row;
      std::vector<double> offs;
      // Both the swing being left and the one being entered may cover the travel, and the smaller
      // distance counts. Up from column 2, row 2, then down-left at column 0, row 0 is 2 cells off
      // the first line but 0 off the second, so it is no jump.
      for (CutDirection d : {p->dir, n.dir}) {
        const auto [ax, ay] = axis(d);
        if (ax != 0 || ay != 0) offs.push_back(std::fabs(dx * ay - dy * ax));
      }
      // Without a swing line (two dots) the hand swings the way it travels: a cell more is free.
      const double across =
          offs.empty() ? std::max(std::fabs(dx), std::fabs(dy)) - 1 : *std::min_element(offs.begin(), offs.end());
      const double dt = n.t - p->t;
      // Two dots three columns apart have 3 - 1 = 2 cells across and are a jump at 0.15 s; two
      // columns apart leave 1 and pass. The small slack lets a distance of exactly 2 or 3 reach
      // its limit.
      if ((across > 3 - 1e-9 && dt < 0.3) || (across > 2 - 1e-9 && dt < 0.2)) out.push_back({n.t, "big jump"});
    }
    if (const Note* q = last[1 - hand];
        q && n.t > q->t && n.t - q->t < 0.15 && n.row == q->row && (hand == 0 ? n.col >= q->col : n.col <= q->col)) {
      // Crossed sabers swinging apart do not meet.
      const auto lean = [&](CutDirection d) {
        // Only the sideways part of the cut matters here: 1 for right, -1 for left, 0 for vertical
        // cuts and dots.
        const double ax = axis(d).first;
        return ax > 0 ? 1 : (ax < 0 ? -1 : 0);
      };
      const int ln = lean(n.dir), lq = lean(q->dir);
      const int away = n.col > q->col ? 1 : (n.col < q->col ? -1 : 0);
      // With the left note in column 2 after a right note in column 1, away is 1. Left cutting
      // down-right and right cutting down-left gives leans 1 and -1, so they part; exchanged, they
      // meet. In one shared column the two leans must be opposite and neither may be vertical.
      const bool apart = away != 0 ? ln == away && lq != away : ln != 0 && lq == -ln;
      if (!apart) out.push_back({n.t, "hand clash"});
    }
    last[hand] = &n;
  }
  // Far enough back that a first double at time 0 or later is not too close to anything.
  double lastDouble = -9.0;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    if (!seen.insert(key(n.t)).second) continue;
    int count = 0;
    bool carried = true;
    for (std::size_t k = 0; k < notes.size(); ++k) {
      // The count uses a tolerance while the key uses rounding, and the two can disagree. Notes at
      // 1 and 1.00006 s have separate keys but each counts two notes, so the second moment is
      // another double right after the first.
      count += std::fabs(notes[k].t - n.t) < 0.0001;
      if (key(notes[k].t) == key(n.t)) carried = carried && same[k];
    }
    // Two sliders side by side stay one double: at the second pair every note carries on its
    // swing, so the pair is neither reported nor remembered. One fresh note among them is enough
    // to make it a new double.
    if (count == 2 && !carried) {
      if (n.t - lastDouble < 0.15) out.push_back({n.t, "doubles too close"});
      lastDouble = n.t;
    }
  }
  // The passes above left the final notes of the map here. Without the reset the first note of
  // each hand would be compared with them.
  last[0] = last[1] = nullptr;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    const int hand = n.hand == 1 ? 1 : 0;
    const Note* p = last[hand];
    // There is no lower bound on the gap, so two notes of one hand at the same time can also break
    // parity, as in the triple case with down-left and down at 1 s. Turns above 90 degrees are let
    // through even when parity breaks.
    if (p && !same[i] && n.t - p->t < 0.45 && breaksParity(hand, p->dir, n.dir, n.t - p->t) &&
        turnDegrees(p->dir, n.dir) <= 90)
      out.push_back({n.t, "parity reset"});
    if (n.row == 1 && (n.col == 1 || n.col == 2)) {
      bool hides = false;
      // A note of either hand in any row of the two centre columns counts. The lower bound leaves
      // out notes at the same moment, which hide nothing behind them.
      for (const Note& m : notes)
        hides = hides || (m.t - n.t >= 0.0001 && m.t - n.t <= 0.2 && (m.col == 1 || m.col == 2));
      if (hides) out.push_back({n.t, "vision block"});
    }
    last[hand] = &n;
  }
  // Keeps the moments in order of first appearance. Walking the map instead would sort the keys as
  // text, with 10.0000 ahead of 2.0000.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const Note*>> groups;
  for (const Note& n : notes) {
    auto [it, fresh] = groups.try_emplace(key(n.t));
    if (fresh) order.push_back(it->first);
    it->second.push_back(&n);
  }
  for (const std::string& k : order) {
    const std::vector<const Note*>& g = groups[k];
    // Each hand's notes here one swing: one direction, dots going with any.
    bool stacked = true;
    for (const Note* a : g)
      for (const Note* b : g)
        if ((a->hand == 1) == (b->hand == 1) && !dot(*a) && !dot(*b) && a->dir != b->dir) stacked = false;
    // A stack plus a note of the other hand is three notes but one swing per hand, so a crowd is
    // reported only when some hand has to cut two ways.
    if (g.size() > 2 && !stacked) out.push_back({g[0]->t, "too many simultaneous"});
    if (g.size() != 2) continue;
    const Note& a = *g[0];
    const Note& b = *g[1];
    if (a.col == b.col && a.row == b.row) out.push_back({a.t, "overlap"});
    // Raw hand values are compared here, unlike the grouping above, so a pair with hands 0 and 2
    // goes on to the crossed test. An overlap does not end the checks: one pair can yield two
    // issues.
    if (a.hand == b.hand) {
      if (!stacked) out.push_back({a.t, "same-hand double"});
    } else if ((a.hand == 0 ? a : b).col > (a.hand == 0 ? b : a).col) {
      out.push_back({a.t, "crossed double"});
    }
  }
  return out;
}

// Walls form the outer loop and notes the inner one, so issues follow wall order first, whatever
// their times.
std::vector<FlowIssue> referenceWalls(const std::vector<Note>& notes, const std::vector<Wall>& walls) {
  std::vector<FlowIssue> out;
  // Our walls keep their clearance; walls made elsewhere (no move) meet notes inside their span.
  const auto near = [](const Wall& w, double t) {
    // Both ends are inclusive. A wall with negative duration and no move has an empty span and
    // meets no note.
    return w.move != WallMove::None ? wallPresentAt(w, t) : t >= w.t && t <= w.t + w.dur;
  };
  // A wall reaches the body when it starts at layer 1 or lower and ends above 1. A floor strip
  // with y 0 and h 1 ends at 1 and a raised wall at y 2 starts too high, so neither splits
  // anything.
  const auto body = [](const Wall& w) { return !w.y || !w.h || (*w.y <= 1 && *w.y + *w.h > 1); };
  for (const Wall& w : walls)
    for (const Note& n : notes) {
      if (!near(w, n.t)) continue;
      // Upright walls of the newer formats stand from their base layer up their height.
      const bool rows = w.type == 1 || !w.y || !w.h || (n.row >= *w.y && n.row < *w.y + *w.h);
      if (w.type == 1 ? n.row == 1 || n.row == 2 : n.col >= w.col && n.col <= w.col + w.width - 1) {
        // Once the column matches, a height that misses the note ends the matter: the split test
        // is not tried. A wall from layer 2 with height 3 therefore gives no issue for a note in
        // row 0 below it.
        if (rows) out.push_back({n.t, "note inside wall"});
      } else if (w.type != 1 && body(w) && wallCovers(w, n.col, n.row)) {
        out.push_back({n.t, "wall splits body"});
      }
    }
  for (const Wall& w : walls) {
    if (w.type == 1 || !body(w)) continue;
    bool leftOf = false, rightOf = false;
    for (const Note& n : notes)
      if (near(w, n.t)) {
        leftOf = leftOf || n.col < w.col;
        rightOf = rightOf || n.col > w.col + w.width - 1;
      }
    if (leftOf && rightOf) out.push_back({w.t, "wall between notes"});
  }
  return out;
}

// Random maps that hit every rule: times on a coarse grid (doubles, triples, equal times) with
// some a few microseconds off, notes off the grid and out of time order, walls of every kind.
struct RandomMap {
  std::vector<Note> notes;
  std::vector<Wall> walls;
};
RandomMap randomMap(unsigned seed, bool sorted) {
  // The seed alone decides the draws, so the seed printed by a failed check brings the same map
  // back in that build.
  std::mt19937 rng(seed);
  RandomMap m;
  const double inf = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 1500; ++i) {
    // 1500 notes share 2400 steps from 0 to 119.95 s, which makes equal times common. The shifts
    // of up to 60 microseconds then fall on either side of the four-decimal rounding.
    double t = (rng() % 2400) * 0.05;
    if (rng() % 10 == 0) t += (static_cast<int>(rng() % 5) - 2) * 0.00003;
    if (rng() % 400 == 0) t = rng() % 2 ? inf : -inf;
    if (rng() % 500 == 0) t = -0.0;
    m.notes.push_back(N(t, static_cast<int>(rng() % 6) - 1, static_cast<int>(rng() % 4) - (rng() % 9 == 0),
                        static_cast<int>(rng() % 3), static_cast<int>(rng() % 10)));
  }
  // Stability matters: among equal times the order decides which note is a hand's previous one and
  // which comes first in its group.
  if (sorted) std::stable_sort(m.notes.begin(), m.notes.end(), [](const Note& a, const Note& b) { return a.t < b.t; });
  for (int i = 0; i < 150; ++i) {
    Wall w = W((rng() % 2400) * 0.05, (rng() % 40) * 0.1 - 0.5, static_cast<int>(rng() % 5) - 1,
               static_cast<int>(rng() % 4), static_cast<int>(rng() % 3));
    if (rng() % 4 == 0) w.move = WallMove::Lean;
    if (rng() % 5 == 0) {  // a wall of the newer formats, standing from a layer up its height
      w.y = static_cast<int>(rng() % 3);
      w.h = static_cast<int>(rng() % 4);
    }
    m.walls.push_back(w);
  }
  return m;
}

TEST(FlowChecks, AgreeWithEveryPairCompared) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    // Seeds 3 and 6 stay unsorted, so the checks must also agree on notes that go back in time.
    const RandomMap m = randomMap(seed, seed % 3 != 0);
    const std::vector<FlowIssue> flow = referenceFlow(m.notes);
    const std::vector<FlowIssue> walls = referenceWalls(m.notes, m.walls);
    ASSERT_GT(walls.size(), 100u) << seed;  // the maps exercise the checks
    EXPECT_EQ(checkFlow(m.notes), flow) << seed;
    EXPECT_EQ(checkWalls(m.notes, m.walls), walls) << seed;

    // A tally keeping a few counts them all and keeps the first.
    for (const std::size_t keep : {std::size_t{0}, std::size_t{3}, kShownFlowIssues}) {
      FlowTally tally;
      tally.keep = keep;
      tallyFlow(m.notes, tally);
      tallyWalls(m.notes, m.walls, tally);
      std::vector<FlowIssue> all = flow;
      all.insert(all.end(), walls.begin(), walls.end());
      EXPECT_EQ(tally.total(), all.size()) << seed;
      // Taking the smaller size matters because resize would otherwise pad a short list with
      // default issues.
      all.resize(std::min(all.size(), keep));
      EXPECT_EQ(tally.examples, all) << seed;
      std::size_t walled = 0;
      for (const FlowIssue& i : walls) walled += i.msg == "note inside wall";
      EXPECT_EQ(tally.count(FlowIssueKind::NoteInsideWall), walled) << seed;
    }
  }
}

TEST(FlowBadge, CountsCleanAndAnyDirection) {
  const std::vector<Note> dots = {N(1, 1, 1, 0), N(1.1, 3, 0, 0)};  // would be a vision block and a jump
  const FlowBadge anyDir = flowBadge(dots, {});
  EXPECT_EQ(anyDir.issues.total(), 0u);
  EXPECT_FALSE(anyDir.bad);
  EXPECT_EQ(anyDir.text, "any-dir");
  // No notes is nothing to play, not a clean map, even with walls.
  EXPECT_EQ(flowBadge({}, {}).text, "empty");
  EXPECT_EQ(flowBadge({}, {W(1, 0.5, 0, 1, 0)}).text, "empty");
  EXPECT_FALSE(flowBadge({}, {}).bad);
  EXPECT_EQ(flowBadge({N(1, 0, 0, 0, 1)}, {}).text, "clean");

  std::vector<Note> many;
  // The pairs start 3 s apart, far beyond every time limit, so each adds one vision block and
  // nothing else.
  for (int i = 0; i < 10; ++i) {  // ten vision blocks: a centre note with a note right behind it
    many.push_back(N(1 + 3 * i, 2, 1, 1, 1 - i % 2));
    many.push_back(N(1.1 + 3 * i, 1, 0, 0, 1 - i % 2));
  }
  // The overhead wall lasts from 1 to 1.5 s and meets the row 1 note at 1 s, but not the row 0
  // note at 1.1 s. That one issue on top of the ten vision blocks makes 11.
  const FlowBadge bad = flowBadge(many, {W(1, 0.5, 0, 4, 1)});
  EXPECT_TRUE(bad.bad);
  EXPECT_EQ(bad.text, "11 issues");
  EXPECT_EQ(bad.issues.count(FlowIssueKind::VisionBlock), 10u);
  EXPECT_EQ(bad.issues.count(FlowIssueKind::NoteInsideWall), 1u);
  EXPECT_EQ(bad.issues.examples.size(), 8u);  // only those shown are kept
  EXPECT_EQ(bad.tooltip,
            "vision block @1.0s\nvision block @4.0s\nvision block @7.0s\nvision block @10.0s\n"
            "vision block @13.0s\nvision block @16.0s\nvision block @19.0s\nvision block @22.0s");
  EXPECT_EQ(flowBadge({N(1, 2, 1, 1, 1), N(1.1, 1, 0, 0, 1)}, {}).text, "1 issues");

  // The list behind the badge keeps every issue up to its bound; the tooltip still shows eight.
  const FlowBadge listed = flowBadge(many, {W(1, 0.5, 0, 4, 1)}, {}, {}, kListedFlowIssues);
  EXPECT_EQ(listed.issues.examples.size(), 11u);
  EXPECT_EQ(listed.tooltip, bad.tooltip);
  // Asking for 3 examples still keeps 8, because the tooltip needs that many.
  EXPECT_EQ(flowBadge(many, {}, {}, {}, 3).issues.examples.size(), 8u);
}

}  // namespace
}  // namespace nw::generator
