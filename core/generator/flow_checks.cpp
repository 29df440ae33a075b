// Flow checks. checkFlow makes four passes over the notes (reach, double spacing, parity and
// vision, simultaneous notes) and lists their issues pass by pass; checkWalls compares every
// note near a wall (from 0.3 s before it to 0.3 s after it) with the wall's columns and rows.
//
// The issues are counted, and only the first few are made (a tally). Whatever compares notes
// with other notes, or walls with notes, works on the notes' times sorted: notes close in time
// are neighbours there, and the notes near a wall are one run of it, counted per grid cell from
// running counts. A map costs O(n log n) plus the few issues kept, however many issues it has.
#include "core/generator/flow_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/generator/measures.h"
#include "core/generator/rules.h"

namespace nw::generator {

namespace {

constexpr std::array<std::string_view, kFlowIssueKinds> kIssueTexts = {
    "big jump",         "hand clash",       "doubles too close",
    "parity reset",     "vision block",     "too many simultaneous",
    "overlap",          "same-hand double", "crossed double",
    "note inside wall", "wall splits body", "wall between notes",
    "note in bomb",     "arc off its note"};

bool isDot(const Note& n) { return n.dir == CutDirection::Any; }

// The rules' time and distance limits, set so that well-made human maps pass and what players
// call a fault still fails:
// - one swing: same-hand notes of one direction this close are a stack, slider or burst;
constexpr double kOneSwing = 0.1;
// - a jump: the same hand travelling across its swings' lines two cells within the short window
//   or three within the window (two dots: three cells within the short window, the whole grid
//   within the window);
constexpr double kJumpWindow = 0.3;
constexpr double kShortJumpWindow = 0.2;
constexpr double kJumpAcross = 2;
constexpr double kJumpFar = 3;
// - a clash: a note on the other hand's side of that hand's note this soon after it, same row;
constexpr double kClashWindow = 0.15;
// - a parity reset: two swings the same way with less than this to bring the arm back (mappers
//   reset on purpose with more);
constexpr double kResetWindow = 0.45;
//   A swing the same way that turns further than this (left hand: a right cut, then down-left)
//   starts where the last one ended, so the wrist carries on without a reset;
constexpr int kResetTurn = 90;
// - doubles too close: two double hits this close leave the arms no time to come back;
constexpr double kDoubleWindow = 0.15;
// - a vision block: a note in a centre cell with another note coming this soon after it.
constexpr double kVisionWindow = 0.2;
// - a note in a bomb: in the bomb's cell this close to it in time (one moment of the grid's
//   finest steps);
constexpr double kBombMoment = 0.02;
// - an arc's end on a note: at the note's time to this much.
constexpr double kArcEnd = 1e-3;

// Whether a bomb lies strictly between two times, within a column of either column given.
bool bombBetween(const std::vector<Bomb>& bombs, double from, double until, int colA, int colB) {
  const auto lo = std::partition_point(bombs.begin(), bombs.end(), [&](const Bomb& b) { return b.t <= from; });
  for (auto it = lo; it != bombs.end() && it->t < until; ++it)
    if (std::abs(it->col - colA) <= 1 || std::abs(it->col - colB) <= 1) return true;
  return false;
}

// The notes in time order (stable), without those whose time is not a number (they are near
// nothing); `times` holds their times.
struct TimeOrder {
  std::vector<std::size_t> index;
  std::vector<double> times;
  bool identity = true;  // index[k] == k for every note
};

TimeOrder timeOrder(const std::vector<Note>& notes) {
  TimeOrder o;
  o.index.reserve(notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (!std::isnan(notes[i].t)) o.index.push_back(i);
  const auto earlier = [&](std::size_t a, std::size_t b) { return notes[a].t < notes[b].t; };
  if (!std::is_sorted(o.index.begin(), o.index.end(), earlier))
    std::stable_sort(o.index.begin(), o.index.end(), earlier);
  o.times.reserve(o.index.size());
  for (std::size_t k = 0; k < o.index.size(); ++k) {
    o.times.push_back(notes[o.index[k]].t);
    if (o.index[k] != k) o.identity = false;
  }
  if (o.index.size() != notes.size()) o.identity = false;
  return o;
}

// How many times lie less than eps from t (|m - t| < eps). The differences grow with m, so
// these are one run of the sorted times.
std::size_t timesWithin(const std::vector<double>& times, double t, double eps) {
  const auto lo = std::partition_point(times.begin(), times.end(), [&](double m) { return !(m - t > -eps); });
  const auto hi = std::partition_point(lo, times.end(), [&](double m) { return m - t < eps; });
  return static_cast<std::size_t>(hi - lo);
}

// Notes sharing a time key get one group id; a note whose key no other note has gets -1. Two
// notes with one finite key lie at most 1e-4 s apart, so only notes with a neighbour that close
// in time need their key written, and a run of equal times needs it once.
struct TimeGroups {
  std::vector<int> id;
  std::size_t count = 0;
};

TimeGroups timeGroups(const std::vector<Note>& notes, const TimeOrder& order) {
  constexpr double kNear = 1e-3;
  TimeGroups g;
  g.id.assign(notes.size(), -1);
  std::unordered_map<std::string, int> ids;
  const auto groupOf = [&](const std::string& key) {
    return ids.try_emplace(key, static_cast<int>(ids.size())).first->second;
  };
  const std::vector<double>& ts = order.times;
  std::optional<double> keyTime;
  std::string key;
  for (std::size_t k = 0; k < ts.size(); ++k) {
    // Infinite times share their key ("inf") while their differences are not numbers.
    const bool near =
        std::isinf(ts[k]) || (k > 0 && ts[k] - ts[k - 1] <= kNear) || (k + 1 < ts.size() && ts[k + 1] - ts[k] <= kNear);
    if (!near) continue;
    if (!keyTime || *keyTime != ts[k] || std::signbit(*keyTime) != std::signbit(ts[k])) {
      keyTime = ts[k];
      key = timeKey(ts[k]);
    }
    g.id[order.index[k]] = groupOf(key);
  }
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (std::isnan(notes[i].t)) g.id[i] = groupOf(timeKey(notes[i].t));
  g.count = ids.size();
  return g;
}

// The direction a cut moves the saber, in grid steps (columns rightwards, rows upwards); a dot or
// an unknown code moves it nowhere in particular.
std::pair<double, double> swingAxis(CutDirection d) {
  constexpr double k = 0.70710678118654752;
  switch (d) {
    case CutDirection::Up:
      return {0, 1};
    case CutDirection::Down:
      return {0, -1};
    case CutDirection::Left:
      return {-1, 0};
    case CutDirection::Right:
      return {1, 0};
    case CutDirection::UpLeft:
      return {-k, k};
    case CutDirection::UpRight:
      return {k, k};
    case CutDirection::DownLeft:
      return {-k, -k};
    case CutDirection::DownRight:
      return {k, -k};
    default:
      return {0, 0};
  }
}

// For each note, whether it belongs to the swing of its hand's previous note: a stack, a slider
// or a burst, cut with the same direction (or as dots) within kOneSwing. Such notes are one cut
// for the player: no jump, no parity of their own.
std::vector<bool> sameSwing(const std::vector<Note>& notes) {
  std::vector<bool> same(notes.size(), false);
  const Note* last[2] = {nullptr, nullptr};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    const int hand = n.hand == 1 ? 1 : 0;
    if (const Note* p = last[hand]; p && n.t >= p->t && n.t - p->t <= kOneSwing)
      same[i] = n.dir == p->dir || isDot(n) || isDot(*p);
    last[hand] = &n;
  }
  return same;
}

void reach(const std::vector<Note>& notes, const std::vector<bool>& same, FlowTally& out) {
  const Note* last[2] = {nullptr, nullptr};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    const int hand = n.hand == 1 ? 1 : 0;
    if (const Note* p = last[hand]; p && !same[i] && n.t > p->t && n.t - p->t < kJumpWindow) {
      // Travel along a swing's own line is what the arc of the swing covers, whether the line
      // is the last swing's (coming back) or the next one's (winding up for it); a jump is
      // travel across both. Dots let the hand swing whichever way it travels.
      const double dx = n.col - p->col, dy = n.row - p->row;
      double across = 0;
      bool axis = false;
      for (const CutDirection d : {p->dir, n.dir}) {
        const auto [ax, ay] = swingAxis(d);
        if (ax == 0 && ay == 0) continue;
        const double off = std::fabs(dx * ay - dy * ax);
        across = axis ? std::min(across, off) : off;
        axis = true;
      }
      const double dt = n.t - p->t;
      if (!axis) across = std::max(std::fabs(dx), std::fabs(dy)) - (kJumpFar - kJumpAcross);
      const bool far =
          across > kJumpFar - 1e-9 ? dt < kJumpWindow : across > kJumpAcross - 1e-9 && dt < kShortJumpWindow;
      if (far) out.add(FlowIssueKind::BigJump, n.t);
    }
    if (const Note* q = last[1 - hand]; q && n.t > q->t && n.t - q->t < kClashWindow && n.row == q->row) {
      const bool onTheOtherSide = hand == 0 ? n.col >= q->col : n.col <= q->col;
      // Crossed hands that swing apart (the left hand cutting rightwards from the right of the
      // right hand, which cuts leftwards or straight) never meet.
      const int ln = cutLean(n.dir), lq = cutLean(q->dir);
      const int away = n.col > q->col ? 1 : (n.col < q->col ? -1 : 0);
      const bool apart = away != 0 ? ln == away && lq != away : ln != 0 && lq == -ln;
      if (onTheOtherSide && !apart) out.add(FlowIssueKind::HandClash, n.t);
    }
    last[hand] = &n;
  }
}

void doubleSpacing(const std::vector<Note>& notes, const TimeOrder& order, const TimeGroups& groups,
                   const std::vector<bool>& same, FlowTally& out) {
  // Per time key: every note there carries on its hand's swing (two sliders side by side are
  // still the double before them).
  std::vector<char> carried(groups.count, 1);
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (const int id = groups.id[i]; id >= 0 && !same[i]) carried[static_cast<std::size_t>(id)] = 0;
  double lastDouble = -9.0;
  std::vector<bool> seen(groups.count);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (const int id = groups.id[i]; id >= 0) {
      if (seen[static_cast<std::size_t>(id)]) continue;
      seen[static_cast<std::size_t>(id)] = true;
    }
    const double t = notes[i].t;
    const int id = groups.id[i];
    const bool carriedOn = id >= 0 ? carried[static_cast<std::size_t>(id)] != 0 : bool(same[i]);
    if (timesWithin(order.times, t, 0.0001) == 2 && !carriedOn) {
      if (t - lastDouble < kDoubleWindow) out.add(FlowIssueKind::DoublesTooClose, t);
      lastDouble = t;
    }
  }
}

// For each position of the sorted notes, the time of the first note from there on in one of the
// two middle columns (infinity when none): what a note in the middle of the view could hide.
std::vector<double> nextMiddleNote(const std::vector<Note>& notes, const TimeOrder& order) {
  std::vector<double> next(order.times.size() + 1, std::numeric_limits<double>::infinity());
  for (std::size_t k = order.times.size(); k-- > 0;) {
    const int col = notes[order.index[k]].col;
    next[k] = col == 1 || col == 2 ? order.times[k] : next[k + 1];
  }
  return next;
}

// Whether a note in the middle of the view at t hides one coming right behind it: a later note
// (by more than an instant) within kVisionWindow in the two middle columns.
bool hidesNext(const std::vector<double>& nextMiddle, const TimeOrder& order, double t) {
  constexpr double kInstant = 1e-4;
  const std::vector<double>& ts = order.times;
  const auto k = std::partition_point(ts.begin(), ts.end(), [&](double m) { return !(m - t >= kInstant); });
  return nextMiddle[static_cast<std::size_t>(k - ts.begin())] - t <= kVisionWindow;
}

void parityAndVision(const std::vector<Note>& notes, const TimeOrder& order, const std::vector<bool>& same,
                     const std::vector<Bomb>& bombs, FlowTally& out) {
  const std::vector<double> nextMiddle = nextMiddleNote(notes, order);
  const Note* last[2] = {nullptr, nullptr};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const Note& n = notes[i];
    const int hand = n.hand == 1 ? 1 : 0;
    if (const Note* p = last[hand];
        p && !same[i] && n.t - p->t < kResetWindow && breaksParity(hand, p->dir, n.dir, n.t - p->t) &&
        turnDegrees(p->dir, n.dir) <= kResetTurn && !bombBetween(bombs, p->t, n.t, p->col, n.col))
      out.add(FlowIssueKind::ParityReset, n.t);
    // A note in the middle of the view hides only what comes right behind it.
    if (n.row == 1 && (n.col == 1 || n.col == 2) && hidesNext(nextMiddle, order, n.t))
      out.add(FlowIssueKind::VisionBlock, n.t);
    last[hand] = &n;
  }
}

// Groups of notes with one time key, in the order of their first notes.
void simultaneous(const std::vector<Note>& notes, const TimeGroups& groups, FlowTally& out) {
  struct Group {
    std::size_t size = 0, first = 0, second = 0;
    // Every hand's notes here are one swing (one direction, dots going with any).
    bool stacked = true;
    std::optional<CutDirection> dir[2];
  };
  std::vector<Group> g(groups.count);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (groups.id[i] < 0) continue;
    Group& gr = g[static_cast<std::size_t>(groups.id[i])];
    if (gr.size == 0) gr.first = i;
    if (gr.size == 1) gr.second = i;
    ++gr.size;
    const Note& n = notes[i];
    std::optional<CutDirection>& d = gr.dir[n.hand == 1 ? 1 : 0];
    if (!isDot(n)) {
      if (d && *d != n.dir) gr.stacked = false;
      d = n.dir;
    }
  }
  for (std::size_t i = 0; i < notes.size(); ++i) {
    if (groups.id[i] < 0) continue;
    const Group& gr = g[static_cast<std::size_t>(groups.id[i])];
    if (gr.first != i) continue;
    const double t = notes[i].t;
    if (gr.size > 2) {
      if (!gr.stacked) out.add(FlowIssueKind::TooManySimultaneous, t);
    } else if (gr.size == 2) {
      const Note& a = notes[gr.first];
      const Note& b = notes[gr.second];
      if (a.col == b.col && a.row == b.row) out.add(FlowIssueKind::Overlap, t);
      if (a.hand == b.hand) {
        // Two notes of one hand cut the same way are a stack: one swing takes both.
        if (!gr.stacked) out.add(FlowIssueKind::SameHandDouble, t);
      } else {
        const Note& left = a.hand == 0 ? a : b;
        const Note& right = a.hand == 0 ? b : a;
        if (left.col > right.col) out.add(FlowIssueKind::CrossedDouble, t);
      }
    }
  }
}

// The notes near a wall: positions [lo, hi) of the sorted times. Our own walls keep the
// clearance they were built with (wallPresentAt); a wall made elsewhere, which asks for no body
// move of ours, meets the notes inside its own span: mappers set notes right up to their walls.
std::pair<std::size_t, std::size_t> wallWindow(const std::vector<double>& ts, const Wall& w) {
  const double clearance = w.move == WallMove::None ? 0 : wallClearance;
  const double from = w.t - clearance;
  const double until = w.t + w.dur + clearance;
  const auto lo = std::partition_point(ts.begin(), ts.end(), [&](double t) { return !(t >= from); });
  const auto hi = std::partition_point(lo, ts.end(), [&](double t) { return t <= until; });
  return {static_cast<std::size_t>(lo - ts.begin()), static_cast<std::size_t>(hi - ts.begin())};
}

// Whether a wall stands at the player's chest: walls of the newer formats that stay below or
// above the middle row (a floor strip, a beam over the head) split nothing.
bool reachesBody(const Wall& w) { return !w.y || !w.h || (*w.y <= 1 && *w.y + *w.h > 1); }

// What a wall does to a note in one grid cell.
std::optional<FlowIssueKind> wallMeetsCell(const Wall& w, int col, int row) {
  if (w.type == 1) {
    if (row == 1 || row == 2) return FlowIssueKind::NoteInsideWall;
  } else if (col >= w.col && col <= w.col + w.width - 1) {
    // A wall of the newer formats stands from its base layer up its height: a note above or below
    // it in its columns is free.
    if (w.y && w.h && (row < *w.y || row >= *w.y + *w.h)) return std::nullopt;
    return FlowIssueKind::NoteInsideWall;
  } else if (reachesBody(w) && wallCovers(w, col, row)) {
    return FlowIssueKind::WallSplitsBody;
  }
  return std::nullopt;
}

// The sorted notes' grid cells, and for each cell how many of the first k sorted notes lie in it.
struct CellCounts {
  std::vector<std::pair<int, int>> cells;  // (col, row)
  std::vector<std::uint32_t> cellAt;       // per sorted position
  std::vector<std::vector<std::uint32_t>> before;

  explicit CellCounts(const std::vector<Note>& notes, const TimeOrder& order) {
    std::map<std::pair<int, int>, std::uint32_t> ids;
    cellAt.reserve(order.index.size());
    for (std::size_t i : order.index) {
      const auto [it, fresh] = ids.try_emplace({notes[i].col, notes[i].row}, static_cast<std::uint32_t>(cells.size()));
      if (fresh) cells.push_back(it->first);
      cellAt.push_back(it->second);
    }
    before.assign(cells.size(), std::vector<std::uint32_t>(cellAt.size() + 1, 0));
    for (std::size_t c = 0; c < cells.size(); ++c) {
      std::vector<std::uint32_t>& run = before[c];
      for (std::size_t k = 0; k < cellAt.size(); ++k) run[k + 1] = run[k] + (cellAt[k] == c ? 1 : 0);
    }
  }
  std::uint32_t in(std::size_t cell, std::pair<std::size_t, std::size_t> window) const {
    return before[cell][window.second] - before[cell][window.first];
  }
};

}  // namespace

std::string_view flowIssueText(FlowIssueKind kind) { return kIssueTexts[static_cast<std::size_t>(kind)]; }

std::size_t FlowTally::total() const { return std::accumulate(counts.begin(), counts.end(), std::size_t{0}); }

void FlowTally::add(FlowIssueKind kind, double t) {
  ++counts[static_cast<std::size_t>(kind)];
  if (!full()) examples.push_back({t, std::string(flowIssueText(kind))});
}

void tallyFlow(const std::vector<Note>& notes, FlowTally& tally, const std::vector<Bomb>& bombs) {
  const std::vector<bool> same = sameSwing(notes);
  reach(notes, same, tally);
  const TimeOrder order = timeOrder(notes);
  const TimeGroups groups = timeGroups(notes, order);
  doubleSpacing(notes, order, groups, same, tally);
  parityAndVision(notes, order, same, bombs, tally);
  simultaneous(notes, groups, tally);
}

void tallyWalls(const std::vector<Note>& notes, const std::vector<Wall>& walls, FlowTally& tally) {
  if (walls.empty() || notes.empty()) return;
  const TimeOrder order = timeOrder(notes);
  const CellCounts counts(notes, order);
  std::vector<std::optional<FlowIssueKind>> cellKind(counts.cells.size());

  for (const Wall& w : walls) {
    const auto window = wallWindow(order.times, w);
    if (window.first >= window.second) continue;
    std::array<std::size_t, kFlowIssueKinds> found{};
    for (std::size_t c = 0; c < counts.cells.size(); ++c) {
      cellKind[c] = wallMeetsCell(w, counts.cells[c].first, counts.cells[c].second);
      if (cellKind[c]) found[static_cast<std::size_t>(*cellKind[c])] += counts.in(c, window);
    }
    if (std::all_of(found.begin(), found.end(), [](std::size_t n) { return n == 0; })) continue;
    if (tally.full()) {
      for (std::size_t k = 0; k < kFlowIssueKinds; ++k) tally.counts[k] += found[k];
      continue;
    }
    // Examples still wanted: this wall's issues one by one, in note order.
    std::vector<std::size_t> hits;
    for (std::size_t k = window.first; k < window.second; ++k)
      if (cellKind[counts.cellAt[k]]) hits.push_back(order.index[k]);
    if (!order.identity) std::sort(hits.begin(), hits.end());
    for (std::size_t i : hits) {
      const Note& n = notes[i];
      tally.add(*wallMeetsCell(w, n.col, n.row), n.t);
    }
  }
  for (const Wall& w : walls) {
    if (w.type == 1 || !reachesBody(w)) continue;
    const auto window = wallWindow(order.times, w);
    if (window.first >= window.second) continue;
    bool leftOf = false, rightOf = false;
    for (std::size_t c = 0; c < counts.cells.size(); ++c) {
      if (counts.in(c, window) == 0) continue;
      const int col = counts.cells[c].first;
      if (col < w.col) leftOf = true;
      if (col > w.col + w.width - 1) rightOf = true;
    }
    if (leftOf && rightOf) tally.add(FlowIssueKind::WallBetweenNotes, w.t);
  }
}

void tallyVocabulary(const std::vector<Note>& notes, const std::vector<Bomb>& bombs, const std::vector<Arc>& arcs,
                     FlowTally& tally) {
  if (bombs.empty() && arcs.empty()) return;
  const TimeOrder order = timeOrder(notes);
  const std::vector<double>& ts = order.times;
  // The sorted positions of the notes from `from` to `until`, both included.
  const auto span = [&](double from, double until) {
    const auto lo = std::partition_point(ts.begin(), ts.end(), [&](double t) { return t < from; });
    const auto hi = std::partition_point(lo, ts.end(), [&](double t) { return t <= until; });
    return std::pair{static_cast<std::size_t>(lo - ts.begin()), static_cast<std::size_t>(hi - ts.begin())};
  };
  for (const Bomb& b : bombs) {
    const auto [lo, hi] = span(b.t - kBombMoment, b.t + kBombMoment);
    for (std::size_t k = lo; k < hi; ++k) {
      const Note& n = notes[order.index[k]];
      if (n.col == b.col && n.row == b.row) tally.add(FlowIssueKind::NoteInBomb, n.t);
    }
  }
  for (const Arc& a : arcs) {
    bool head = false, tailNote = false, tailOn = false;
    const auto [hlo, hhi] = span(a.t - kArcEnd, a.t + kArcEnd);
    for (std::size_t k = hlo; k < hhi; ++k) {
      const Note& n = notes[order.index[k]];
      if (n.hand == a.hand && n.col == a.col && n.row == a.row) head = true;
    }
    const auto [tlo, thi] = span(a.tailT - kArcEnd, a.tailT + kArcEnd);
    for (std::size_t k = tlo; k < thi; ++k) {
      const Note& n = notes[order.index[k]];
      if (n.hand != a.hand) continue;
      tailNote = true;
      if (n.col == a.tailCol && n.row == a.tailRow) tailOn = true;
    }
    if (!head || (tailNote && !tailOn)) tally.add(FlowIssueKind::ArcOffNote, a.t);
  }
}

std::vector<FlowIssue> checkFlow(const std::vector<Note>& notes, const std::vector<Bomb>& bombs) {
  FlowTally tally;
  tallyFlow(notes, tally, bombs);
  return std::move(tally.examples);
}

std::vector<FlowIssue> checkWalls(const std::vector<Note>& notes, const std::vector<Wall>& walls) {
  FlowTally tally;
  tallyWalls(notes, walls, tally);
  return std::move(tally.examples);
}

std::string issueLine(const FlowIssue& issue) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " @%.1fs", issue.t);
  return issue.msg + buf;
}

FlowBadge flowBadge(const std::vector<Note>& notes, const std::vector<Wall>& walls, const std::vector<Bomb>& bombs,
                    const std::vector<Arc>& arcs, std::size_t keep) {
  FlowBadge badge;
  badge.issues.keep = std::max(keep, kShownFlowIssues);
  bool allDots = true;
  for (const Note& n : notes)
    if (!isDot(n)) allDots = false;
  if (!allDots) tallyFlow(notes, badge.issues, bombs);
  tallyWalls(notes, walls, badge.issues);
  tallyVocabulary(notes, bombs, arcs, badge.issues);
  if (const std::size_t total = badge.issues.total(); total > 0) {
    badge.bad = true;
    badge.text = std::to_string(total) + " issues";
    for (std::size_t k = 0; k < std::min(kShownFlowIssues, badge.issues.examples.size()); ++k) {
      if (k) badge.tooltip += '\n';
      badge.tooltip += issueLine(badge.issues.examples[k]);
    }
  } else {
    // A difficulty without notes is not a clean one: it has nothing to play.
    badge.text = notes.empty() ? "empty" : allDots ? "any-dir" : "clean";
  }
  return badge;
}

}  // namespace nw::generator
