// The summary of a finished map: note count, notes per second over the span of its notes (as
// for a map made elsewhere), the busiest 4 s window (half-open: a note exactly 4 s later belongs
// to the next window), notes led per layer and double hits (each pair of notes counted once, so
// always a whole number).
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"

namespace nw::generator {

MapStats computeMapStats(const analysis::AnalysisRecord& a, const std::vector<Note>& notes,
                         const std::vector<BeatSlot>& slots);

// The summary of a map made elsewhere, which has no slots and so no leads: notes over the span
// from the first to the last note (at least 1 s), the busiest 4 s window, and the double hits.
MapStats importedMapStats(const std::vector<Note>& notes);
// The same, with the map's bombs, arcs and chains counted.
MapStats importedMapStats(const MapRecord& map);

// The song time the level's lead-in is worked out from: the earliest note over the maps (a map
// without notes counts as 99 s, and so does no map at all), less 0.05 s so that the first note
// is not cut at the very start of the audio.
double leadTimeOf(const std::vector<MapRecord>& maps);

}  // namespace nw::generator
