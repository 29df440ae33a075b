// The lightshow of a map.
// Not built yet: no events.
#pragma once

#include <vector>

#include "core/analysis/record.h"
#include "core/generator/map_record.h"

namespace nw::generator {

std::vector<Event> buildLightshow(const analysis::AnalysisRecord& a, const std::vector<Note>& notes,
                                  const std::vector<BeatSlot>& slots);

}  // namespace nw::generator
