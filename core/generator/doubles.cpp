#include "core/generator/doubles.h"

namespace nw::generator {

void addImpacts(const analysis::AnalysisRecord&, std::vector<BeatSlot>&, std::vector<int>&, const DifficultyPreset&,
                const Settings&) {}

void addDoubles(const analysis::AnalysisRecord&, std::vector<BeatSlot>&, std::vector<int>&, const DifficultyPreset&,
                const Settings&) {}

}  // namespace nw::generator
