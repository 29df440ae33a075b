#include "core/generator/arcs.h"

#include <algorithm>
#include <cmath>

#include "core/generator/measures.h"
#include "core/generator/rules.h"
#include "core/signal/frames.h"

namespace nw::generator {

namespace {

// One arc for this many notes at most: mappers use a few per hundred notes.
constexpr double kNotesPerArc = 20;
// The glide: from one beat to four between head and tail.
constexpr double kMinBeats = 1;
constexpr double kMaxBeats = 4;
// Preferred glides: ones with nothing of the other hand during them come this many beats ahead.
constexpr double kMeanwhilePenalty = 2;
// Nothing in the song's last seconds.
constexpr double kOutro = 2;

bool sustained(Layer l) { return l == Layer::Vocals || l == Layer::Melody || l == Layer::Bass; }

// Whether a note played while `hand` glides through column `col` (fractional between cells)
// keeps out of the glide's way: a note of the other hand on its own side of it.
bool apart(const Note& other, int hand, double col) {
  if (other.hand == hand) return false;
  return hand == 0 ? col < other.col : col > other.col;
}

// Whether the hand, gliding straight from the head's cell to the tail's, passes through a cell
// the wall takes while the wall is there. Walls beside the glide, or overhead while the hand
// stays low, leave it free.
bool glideMeetsWall(const Note& head, const Note& tail, const Wall& w) {
  if (w.t > tail.t + wallClearance || w.t + w.dur < head.t - wallClearance) return false;
  constexpr int kSteps = 16;
  for (int k = 0; k <= kSteps; ++k) {
    const double f = static_cast<double>(k) / kSteps;
    const double t = head.t + (tail.t - head.t) * f;
    if (!wallPresentAt(w, t)) continue;
    const auto cell = [f](int a, int b) { return static_cast<int>(signal::roundHalfUp(a + (b - a) * f)); };
    if (wallCovers(w, cell(head.col, tail.col), cell(head.row, tail.row))) return true;
  }
  return false;
}

struct Candidate {
  std::size_t head = 0, tail = 0;
  double score = 0;
};

}  // namespace

std::vector<Arc> buildArcs(const analysis::AnalysisRecord& a, const std::vector<Note>& notes,
                           const std::vector<Wall>& walls, const std::vector<Bomb>& bombs,
                           const std::vector<BeatSlot>& slots, const DifficultyPreset& preset) {
  constexpr int kFirstRank = 5;  // Hard
  if (preset.rank < kFirstRank || notes.empty()) return {};
  const double P = beatPeriodOf(a);
  const double until = a.duration - kOutro;

  std::vector<Candidate> candidates;
  std::size_t last[2] = {notes.size(), notes.size()};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const int hand = notes[i].hand == 1 ? 1 : 0;
    const std::size_t h = last[hand];
    last[hand] = i;
    if (h == notes.size()) continue;
    const Note& head = notes[h];
    const Note& tail = notes[i];
    const double gap = tail.t - head.t;
    if (gap < kMinBeats * P - 1e-6 || gap > kMaxBeats * P + 1e-6 || tail.t > until) continue;
    // Both ends are single notes of the hand (no stack of it at either end). The other hand may
    // play meanwhile, a double's partner included, as long as it keeps to its own side of the
    // glide.
    bool clear = true;
    int meanwhile = 0;
    for (std::size_t k = h; k-- > 0 && head.t - notes[k].t < 1e-4;)
      clear = clear && apart(notes[k], head.hand, head.col);
    for (std::size_t k = i + 1; k < notes.size() && notes[k].t - tail.t < 1e-4; ++k)
      clear = clear && apart(notes[k], tail.hand, tail.col);
    for (std::size_t k = h + 1; k < i && clear; ++k) {
      const double f = (notes[k].t - head.t) / gap;
      clear = apart(notes[k], head.hand, head.col + (tail.col - head.col) * f);
      ++meanwhile;
    }
    if (!clear) continue;
    for (const Wall& w : walls)
      if (glideMeetsWall(head, tail, w)) clear = false;
    const int c0 = std::min(head.col, tail.col), c1 = std::max(head.col, tail.col);
    const int r0 = std::min(head.row, tail.row), r1 = std::max(head.row, tail.row);
    for (const Bomb& b : bombs)
      if (b.t >= head.t && b.t <= tail.t && b.col >= c0 && b.col <= c1 && b.row >= r0 && b.row <= r1) clear = false;
    if (!clear) continue;
    // A glide the other hand leaves alone reads best.
    double score = gap / P - (meanwhile > 0 ? kMeanwhilePenalty : 0);
    if (head.slot >= 0 && sustained(slots[head.slot].lead)) score += kMaxBeats;
    candidates.push_back({h, i, score});
  }

  const auto wanted = static_cast<std::size_t>(std::floor(static_cast<double>(notes.size()) / kNotesPerArc));
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& x, const Candidate& y) { return x.score > y.score; });
  // A note ends at most one arc and starts at most one.
  std::vector<char> heads(notes.size(), 0), tails(notes.size(), 0);
  std::vector<Candidate> chosen;
  for (const Candidate& c : candidates) {
    if (chosen.size() >= wanted) break;
    if (heads[c.head] || tails[c.tail]) continue;
    heads[c.head] = tails[c.tail] = 1;
    chosen.push_back(c);
  }
  std::sort(chosen.begin(), chosen.end(), [](const Candidate& x, const Candidate& y) { return x.head < y.head; });

  std::vector<Arc> arcs;
  arcs.reserve(chosen.size());
  for (const Candidate& c : chosen) {
    const Note& h = notes[c.head];
    const Note& t = notes[c.tail];
    arcs.push_back(Arc{.hand = h.hand,
                       .t = h.t,
                       .col = h.col,
                       .row = h.row,
                       .dir = h.dir,
                       .headMult = 1,
                       .tailT = t.t,
                       .tailCol = t.col,
                       .tailRow = t.row,
                       .tailDir = t.dir,
                       .tailMult = 1,
                       .midAnchor = 0});
  }
  return arcs;
}

}  // namespace nw::generator
