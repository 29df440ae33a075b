#include "core/generator/map_stats.h"

#include <algorithm>

namespace nw::generator {

MapStats computeMapStats(const analysis::AnalysisRecord& a, const std::vector<Note>& notes,
                         const std::vector<BeatSlot>& slots) {
  MapStats st;
  const double active = std::max(1.0, a.actEnd - a.actStart);
  std::size_t j = 0;
  int doubleNotes = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // A note exactly 4 s earlier still counts inside the window.
    while (notes[i].t - notes[j].t > 4) ++j;
    st.peakNps = std::max(st.peakNps, static_cast<double>(i - j + 1) / 4);
    if (notes[i].slot >= 0) {
      const BeatSlot& s = slots[notes[i].slot];
      ++st.leads[static_cast<int>(s.lead)];
      if (s.isDouble) ++doubleNotes;
    }
  }
  st.notes = static_cast<int>(notes.size());
  st.nps = st.notes / active;
  st.doubles = doubleNotes / 2.0;
  return st;
}

MapStats importedMapStats(const std::vector<Note>& notes) {
  MapStats s;
  s.notes = static_cast<int>(notes.size());
  if (notes.empty()) return s;
  s.nps = s.notes / std::max(1.0, notes.back().t - notes.front().t);
  std::size_t j = 0;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    while (notes[i].t - notes[j].t > 4) ++j;
    s.peakNps = std::max(s.peakNps, static_cast<double>(i - j + 1) / 4);
  }
  for (const Note& n : notes) s.doubles += n.isDouble ? 0.5 : 0;
  return s;
}

}  // namespace nw::generator
