// The generator's driver: one Analysis record and the Generation options in, one Map record
// per requested difficulty out.
//
// Per difficulty, in order: automatic focus (once per record), beat slots, up to five rounds of
// scoring, bar grouping and note selection while the lead gains move, chains, impacts, doubles,
// sweeps, placement (saber or boxing), the punch transform, walls with position repair, the
// lightshow and the stats. Each difficulty has its own two random sources seeded from the seed
// and its rank. The difficulties form a ladder: each is made after the one below it and never
// has fewer notes than it (a short one is made again with a raised density), so a difficulty's
// map is the same whichever others are asked for with it.
#pragma once

#include <string>
#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"
#include "core/generator/options.h"
#include "core/generator/scoring.h"

namespace nw::generator {

// Writes the automatic focus into the record's sections, once: where an analysis meets the
// generator, so that every generation after reads it from the record.
void prepareForGeneration(analysis::AnalysisRecord& a);

// Maps for the named difficulties, in the order of the list (a repeated name is made once).
// The record is only read; one that was not prepared is prepared on a copy.
// Throws UnknownDifficulty before generating anything when a name is not a preset.
// A record without sections or with fewer than two beats gives maps without notes.
std::vector<MapRecord> generateMaps(const analysis::AnalysisRecord& a, const std::vector<std::string>& names,
                                    const GenerationOptions& options);

MapRecord generateDifficulty(const analysis::AnalysisRecord& a, const std::string& name,
                             const GenerationOptions& options);

// One round of lead following: raises the gain of a section's lead group while it gets too
// small a share of the section's notes. True when a gain changed.
bool adjustLeadGains(const analysis::AnalysisRecord& a, const std::vector<BeatSlot>& slots,
                     const std::vector<int>& selected, LeadGains& gains);

}  // namespace nw::generator
