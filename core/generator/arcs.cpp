#include "core/generator/arcs.h"

#include <algorithm>
#include <cmath>

#include "core/generator/measures.h"
#include "core/generator/rules.h"

namespace nw::generator {

namespace {

// One arc for this many notes at most: mappers use a few per hundred notes.
constexpr double kNotesPerArc = 20;
// The glide: from one beat to four between head and tail.
constexpr double kMinBeats = 1;
constexpr double kMaxBeats = 4;
// Nothing in the song's last seconds.
constexpr double kOutro = 2;

bool sustained(Layer l) { return l == Layer::Vocals || l == Layer::Melody || l == Layer::Bass; }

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
    // Both ends are single notes of the hand: no stack, no double partner to reach over.
    bool clear = true;
    for (std::size_t k = h + 1; k < i && clear; ++k) clear = notes[k].t - head.t < 1e-4 || tail.t - notes[k].t < 1e-4;
    for (std::size_t k = h; k-- > 0 && head.t - notes[k].t < 1e-4;) clear = false;
    for (std::size_t k = i + 1; k < notes.size() && notes[k].t - tail.t < 1e-4; ++k) clear = false;
    if (!clear) continue;
    for (const Wall& w : walls)
      if (w.t < tail.t + wallClearance && w.t + w.dur > head.t - wallClearance) clear = false;
    const int c0 = std::min(head.col, tail.col), c1 = std::max(head.col, tail.col);
    const int r0 = std::min(head.row, tail.row), r1 = std::max(head.row, tail.row);
    for (const Bomb& b : bombs)
      if (b.t >= head.t && b.t <= tail.t && b.col >= c0 && b.col <= c1 && b.row >= r0 && b.row <= r1) clear = false;
    if (!clear) continue;
    double score = gap / P;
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
