#include "core/generator/map_stats.h"

#include <algorithm>
#include <cmath>

namespace nw::generator {

namespace {

// The busiest window of 4 s, half-open: a note exactly 4 s after the window's first note starts
// the next window. A closed window counts one note too many whenever 4 s is a whole number of
// beats. Times converted from beats carry rounding, hence the tolerance.
constexpr double kPeakWindow = 4;
constexpr double kSameInstant = 1e-6;

double peakOf(const std::vector<Note>& notes) {
  double peak = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    while (notes[i].t - notes[j].t > kPeakWindow - kSameInstant) ++j;
    peak = std::max(peak, static_cast<double>(i - j + 1) / kPeakWindow);
  }
  return peak;
}

// Notes over the span from the first to the last note, at least 1 s: the rate a level zip still
// tells, so the page, `map` and `check` show one figure for one map.
double notesPerSecond(const std::vector<Note>& notes) {
  if (notes.empty()) return 0;
  return static_cast<double>(notes.size()) / std::max(1.0, notes.back().t - notes.front().t);
}

// Double hits, each counted once: two neighbouring notes of both hands at one instant, both
// marked double.
template <typename IsDouble>
int doubleHits(const std::vector<Note>& notes, IsDouble isDouble) {
  // Notes of a double lie this close (the import's own limit for marking them).
  constexpr double kPair = 0.001;
  int hits = 0;
  for (std::size_t i = 0; i + 1 < notes.size(); ++i) {
    const Note& a = notes[i];
    const Note& b = notes[i + 1];
    if (isDouble(a) && isDouble(b) && a.hand != b.hand && std::fabs(b.t - a.t) < kPair) {
      ++hits;
      ++i;
    }
  }
  return hits;
}

}  // namespace

MapStats computeMapStats(const analysis::AnalysisRecord&, const std::vector<Note>& notes,
                         const std::vector<BeatSlot>& slots) {
  MapStats st;
  for (const Note& n : notes)
    if (n.slot >= 0) ++st.leads[static_cast<int>(slots[n.slot].lead)];
  st.notes = static_cast<int>(notes.size());
  st.nps = notesPerSecond(notes);
  st.peakNps = peakOf(notes);
  st.doubles = doubleHits(notes, [&](const Note& n) { return n.slot >= 0 ? slots[n.slot].isDouble : n.isDouble; });
  return st;
}

MapStats importedMapStats(const std::vector<Note>& notes) {
  MapStats s;
  s.notes = static_cast<int>(notes.size());
  if (notes.empty()) return s;
  s.nps = notesPerSecond(notes);
  s.peakNps = peakOf(notes);
  s.doubles = doubleHits(notes, [](const Note& n) { return n.isDouble; });
  return s;
}

MapStats importedMapStats(const MapRecord& map) {
  MapStats s = importedMapStats(map.notes);
  s.bombs = static_cast<int>(map.bombs.size());
  s.arcs = static_cast<int>(map.arcs.size());
  s.chains = static_cast<int>(map.chains.size());
  return s;
}

double leadTimeOf(const std::vector<MapRecord>& maps) {
  constexpr double kNoNote = 99;
  double first = kNoNote;
  for (const MapRecord& m : maps)
    for (const Note& n : m.notes) first = std::min(first, n.t);
  return first - 0.05;
}

}  // namespace nw::generator
