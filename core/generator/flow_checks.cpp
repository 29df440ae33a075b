// Flow checks. checkFlow makes four passes over the notes (reach, double spacing, parity and
// vision, simultaneous notes) and lists their issues pass by pass; checkWalls compares every
// note near a wall (from 0.3 s before it to 0.3 s after it) with the wall's columns and rows.
#include "core/generator/flow_checks.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "core/generator/rules.h"

namespace nw::generator {

namespace {

// Notes count as simultaneous when their times agree to four decimals.
std::string timeKey(double t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", t);
  return buf;
}

bool isDot(const Note& n) { return n.dir == 8; }
bool downFamily(int dir) { return dir == 1 || dir == 6 || dir == 7; }
bool upFamily(int dir) { return dir == 0 || dir == 4 || dir == 5; }

void reach(const std::vector<Note>& notes, std::vector<FlowIssue>& out) {
  const Note* last[2] = {nullptr, nullptr};
  for (const Note& n : notes) {
    const int hand = n.hand == 1 ? 1 : 0;
    if (const Note* p = last[hand]; p && n.t > p->t && n.t - p->t < 0.35) {
      const bool farColumns = std::abs(n.col - p->col) >= 2;
      const bool farRows = std::abs(n.row - p->row) >= 2 && !rowMoveFollowsSwing(p->row, n.row, noteParity(n), n.t - p->t);
      if (farColumns || farRows) out.push_back({n.t, "big jump"});
    }
    if (const Note* q = last[1 - hand]; q && n.t > q->t && n.t - q->t < 0.3 && n.row == q->row) {
      const bool onTheOtherSide = hand == 0 ? n.col >= q->col : n.col <= q->col;
      if (onTheOtherSide) out.push_back({n.t, "hand clash"});
    }
    last[hand] = &n;
  }
}

void doubleSpacing(const std::vector<Note>& notes, std::vector<FlowIssue>& out) {
  double lastDouble = -9.0;
  std::set<std::string> seen;
  for (const Note& n : notes) {
    const std::string key = timeKey(n.t);
    if (!seen.insert(key).second) continue;
    int count = 0;
    for (const Note& m : notes)
      if (std::fabs(m.t - n.t) < 0.0001) ++count;
    if (count == 2) {
      if (n.t - lastDouble < 0.35) out.push_back({n.t, "doubles too close"});
      lastDouble = n.t;
    }
  }
}

void parityAndVision(const std::vector<Note>& notes, std::vector<FlowIssue>& out) {
  const Note* last[2] = {nullptr, nullptr};
  for (const Note& n : notes) {
    const int hand = n.hand == 1 ? 1 : 0;
    if (const Note* p = last[hand]; p && !isDot(n) && !isDot(*p) && n.t - p->t < 2.0 &&
                                    ((downFamily(n.dir) && downFamily(p->dir)) || (upFamily(n.dir) && upFamily(p->dir))))
      out.push_back({n.t, "parity reset"});
    if (n.row == 1 && (n.col == 1 || n.col == 2)) out.push_back({n.t, "vision block"});
    last[hand] = &n;
  }
}

void simultaneous(const std::vector<Note>& notes, std::vector<FlowIssue>& out) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<const Note*>> groups;
  for (const Note& n : notes) {
    const std::string key = timeKey(n.t);
    auto [it, fresh] = groups.try_emplace(key);
    if (fresh) order.push_back(key);
    it->second.push_back(&n);
  }
  for (const std::string& key : order) {
    const std::vector<const Note*>& g = groups[key];
    const double t = g.front()->t;
    if (g.size() > 2) {
      out.push_back({t, "too many simultaneous"});
    } else if (g.size() == 2) {
      const Note& a = *g[0];
      const Note& b = *g[1];
      if (a.col == b.col && a.row == b.row) out.push_back({t, "overlap"});
      if (a.hand == b.hand) {
        out.push_back({t, "same-hand double"});
      } else {
        const Note& left = a.hand == 0 ? a : b;
        const Note& right = a.hand == 0 ? b : a;
        if (left.col > right.col) out.push_back({t, "crossed double"});
      }
    }
  }
}

}  // namespace

std::vector<FlowIssue> checkFlow(const std::vector<Note>& notes) {
  std::vector<FlowIssue> out;
  reach(notes, out);
  doubleSpacing(notes, out);
  parityAndVision(notes, out);
  simultaneous(notes, out);
  return out;
}

std::vector<FlowIssue> checkWalls(const std::vector<Note>& notes, const std::vector<Wall>& walls) {
  std::vector<FlowIssue> out;
  for (const Wall& w : walls) {
    for (const Note& n : notes) {
      if (!wallPresentAt(w, n.t)) continue;
      if (w.type == 1) {
        if (n.row == 1 || n.row == 2) out.push_back({n.t, "note inside wall"});
      } else if (n.col >= w.col && n.col <= w.col + w.width - 1) {
        out.push_back({n.t, "note inside wall"});
      } else if (wallCovers(w, n.col, n.row)) {
        out.push_back({n.t, "wall splits body"});
      }
    }
  }
  for (const Wall& w : walls) {
    if (w.type == 1) continue;
    bool leftOf = false, rightOf = false;
    for (const Note& n : notes) {
      if (!wallPresentAt(w, n.t)) continue;
      if (n.col < w.col) leftOf = true;
      if (n.col > w.col + w.width - 1) rightOf = true;
    }
    if (leftOf && rightOf) out.push_back({w.t, "wall between notes"});
  }
  return out;
}

std::string issueLine(const FlowIssue& issue) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " @%.1fs", issue.t);
  return issue.msg + buf;
}

FlowBadge flowBadge(const std::vector<Note>& notes, const std::vector<Wall>& walls) {
  FlowBadge badge;
  bool allDots = true;
  for (const Note& n : notes)
    if (!isDot(n)) allDots = false;
  if (!allDots) badge.issues = checkFlow(notes);
  for (FlowIssue& i : checkWalls(notes, walls)) badge.issues.push_back(std::move(i));
  if (!badge.issues.empty()) {
    badge.bad = true;
    badge.text = std::to_string(badge.issues.size()) + " issues";
    for (std::size_t k = 0; k < badge.issues.size() && k < 8; ++k) {
      if (k) badge.tooltip += '\n';
      badge.tooltip += issueLine(badge.issues[k]);
    }
  } else {
    badge.text = allDots ? "any-dir" : "clean";
  }
  return badge;
}

}  // namespace nw::generator
