#include "core/generator/boxing.h"

namespace nw::generator {

std::vector<Note> placeBoxing(const analysis::AnalysisRecord&, std::vector<BeatSlot>&, const std::vector<int>&,
                              const DifficultyPreset&, Mulberry32&, const Settings&) {
  return {};
}

}  // namespace nw::generator
