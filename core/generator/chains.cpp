#include "core/generator/chains.h"

namespace nw::generator {

void addChains(const analysis::AnalysisRecord&, std::vector<BeatSlot>&, std::vector<int>&, const DifficultyPreset&,
               const Settings&) {}

void addSweeps(const analysis::AnalysisRecord&, std::vector<BeatSlot>&, std::vector<int>&, const DifficultyPreset&,
               const Settings&, Mulberry32&) {}

}  // namespace nw::generator
